/*
 * Checks WrapText against the rules in text_wrap.h with one named case per rule, measuring widths
 * in characters so that each expected break can be counted by hand.
 */
#include "platform/fltk/text_wrap.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace dat::fltk {
namespace {

// One unit per character (a UTF-8 sequence counts once), so widths are easy to reason about.
double CharacterCount(std::string_view text) {
  double count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

struct WrapCase {
  const char* name;
  std::string text;
  double width;
  std::vector<std::string> lines;
};

// Cases print as their names (and test names stay the same from run to run).
void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class WrapTextTest : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTest, BreaksLikeALabel) {
  const WrapCase& c = GetParam();
  EXPECT_EQ(WrapText(c.text, c.width, CharacterCount), c.lines);
}

// At width 22, "Please wait while your" is exactly 22 characters and the next word would overflow,
// so the six blanks are dropped; at width 40 the first line reaches 35 characters and adding "
// converted" would make 45.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(
        WrapCase{"BlanksAtTheBreakDropped", "Please wait while your      file is converted", 22,
                 {"Please wait while your", "file is converted"}},
        WrapCase{"BlanksInsideALineKept", "Please wait while your      file is converted", 40,
                 {"Please wait while your      file is", "converted"}},
        WrapCase{"FitsExactly", "Veltrax Controllers", 19, {"Veltrax Controllers"}},
        WrapCase{"LeadingBlanksOfAParagraphKept", "  ab cd", 5, {"  ab", "cd"}},
        WrapCase{"NewlinesAndEmptyParagraphs", "ab\n\ncd\r\nef", 10, {"ab", "", "cd", "ef"}},
        WrapCase{"EmptyText", "", 10, {""}},
        WrapCase{"LongWordBrokenBetweenCharacters", "abcdefgh", 3, {"abc", "def", "gh"}},
        WrapCase{"LongWordAfterAShortOne", "a bcdefg", 3, {"a", "bcd", "efg"}},
        WrapCase{"Utf8SequencesStayWhole", "\u00A9\u00E9\u00E9 x", 2,
                 {"\u00A9\u00E9", "\u00E9", "x"}},
        WrapCase{"AtLeastOneCharacterPerLine", "ab", 0, {"a", "b"}},
        WrapCase{"TrailingBlanksDoNotMakeALine", "ab   ", 2, {"ab"}}),
    [](const ::testing::TestParamInfo<WrapCase>& param_info) {
      // Each case's name becomes its test's suffix, so names must be unique and valid test
      // identifiers.
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace dat::fltk
