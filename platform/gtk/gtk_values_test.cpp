/*
 * Tests two string functions of the GTK desktop: AnyCasePattern turns each ASCII letter of a
 * filter pattern into a bracket of both cases and keeps every other byte, and CopiedText lays out
 * a box's caption, text and buttons between dashed rules.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/gtk/gtk_desktop.h"
#include "platform/gtk/message_box.h"

namespace dat::gtk {
namespace {

TEST(AnyCasePatternTest, LettersMatchEitherCase) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"*.dat", "*.[dD][aA][tT]"},
      {"*.DaT", "*.[dD][aA][tT]"},
      {"site?_1.*", "[sS][iI][tT][eE]?_1.*"},
      {"*", "*"},
      {"", ""},
      {"\xC3\xA9t\xC3\xA9.dat", "\xC3\xA9[tT]\xC3\xA9.[dD][aA][tT]"},  // UTF-8 bytes kept as they are
  };
  for (const auto& c : cases) EXPECT_EQ(AnyCasePattern(c.pattern), c.expected) << c.pattern;
}

TEST(CopiedTextTest, CaptionTextAndButtonsBetweenRules) {
  const std::string rule = "---------------------------\n";
  // Button labels lose their access-key "_" and each is followed by three spaces, so the button
  // line ends in spaces.
  EXPECT_EQ(CopiedText("Dat File Converter", "Two\nlines", Buttons::kYesNo),
            rule + "Dat File Converter\n" + rule + "Two\nlines\n" + rule + "Yes   No   \n" + rule);
  EXPECT_EQ(CopiedText("C", "t", Buttons::kRetryCancel),
            rule + "C\n" + rule + "t\n" + rule + "Retry   Cancel   \n" + rule);
  // Empty caption and text still take a line each between the rules.
  EXPECT_EQ(CopiedText("", "", Buttons::kOk), rule + "\n" + rule + "\n" + rule + "OK   \n" + rule);
}

}  // namespace
}  // namespace dat::gtk
