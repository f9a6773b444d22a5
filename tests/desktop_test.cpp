// The rules the desktop backends share: the dialog's filter text and the run-time error of a
// failed dialog.
#include "app/desktop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dat {
namespace {

TEST(FileFilter, SplitsAtTheFirstBarAndDropsTheBlanks) {
  const struct {
    std::string_view text;
    std::string description;
    std::string pattern;
  } cases[] = {
      {"Orvel Data File (*.dat) | *.dat", "Orvel Data File (*.dat)", "*.dat"},
      {"Text|*.txt;*.log", "Text", "*.txt;*.log"},
      {"  Donn\xC3\xA9" "es  |\t*.dat ", "Donn\xC3\xA9" "es", "*.dat"},
      {"Data | *.dat | *.txt", "Data", "*.dat | *.txt"},  // the first "|" only
      {"*.dat", "*.dat", "*.dat"},                          // its own description
      {"", "", ""},
      {"   ", "", ""},
  };
  for (const auto& c : cases) {
    const FileFilter filter = ParseFileFilter(c.text);
    EXPECT_EQ(filter.description, c.description) << "[" << c.text << "]";
    EXPECT_EQ(filter.pattern, c.pattern) << "[" << c.text << "]";
  }
}

TEST(FileFilter, PatternsSplitAtSemicolons) {
  const struct {
    std::string_view pattern;
    std::vector<std::string> patterns;
  } cases[] = {
      {"*.dat", {"*.dat"}},
      {"*.txt; *.log", {"*.txt", "*.log"}},
      {" *.a ;; *.b; ", {"*.a", "*.b"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FilterPatterns(c.pattern), c.patterns) << "[" << c.pattern << "]";
  }
}

TEST(DialogFailure, NumberIs32767LessTheCode) {
  const struct {
    unsigned code;
    int number;
  } cases[] = {
      {1, 32766},       // the structure's size is wrong
      {2, 32765},       // the dialog could not be started
      {9, 32758},       // no memory
      {0x3001, 20478},  // subclassing failed
      {0x3003, 20476},  // the file name buffer is too small
      {0xFFFF, 32767},  // the dialog could not be created
      {0x7FFF, 32767},  // the first code that would leave no number: never 0, no error
      {12, 32755},      // the cancel error's own number
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DialogFailureNumber(c.code), c.number) << "code " << c.code;
  }
  EXPECT_EQ(DialogFailureNumber(kDialogCannotStart), 32765);
}

TEST(DismissedAnswer, IsWhatTheLastButtonAnswers) {
  EXPECT_EQ(DismissedAnswer(Buttons::kYesNo), Answer::kNo);
  EXPECT_EQ(DismissedAnswer(Buttons::kRetryCancel), Answer::kCancel);
  EXPECT_EQ(DismissedAnswer(Buttons::kOk), Answer::kOk);
  EXPECT_EQ(DismissedAnswer(Buttons::kYesNoCancel), Answer::kCancel);
}

// Enter answers the first button, but keeps copies corrected by hand where it is asked.
TEST(DefaultAnswer, IsTheFirstButtonButNoWhereCopiesAreAtStake) {
  EXPECT_EQ(DefaultAnswer(Buttons::kYesNo), Answer::kYes);
  EXPECT_EQ(DefaultAnswer(Buttons::kRetryCancel), Answer::kRetry);
  EXPECT_EQ(DefaultAnswer(Buttons::kOk), Answer::kOk);
  EXPECT_EQ(DefaultAnswer(Buttons::kYesNoCancel), Answer::kNo);
}

}  // namespace
}  // namespace dat
