/*
 * Checks, case by case, that ChooserFilter turns a description and a pattern list into the
 * expected filter text: the description without its patterns in parentheses, a space and a tab,
 * then the pattern, with several patterns joined in braces. An empty pattern gives no filter at
 * all.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "platform/fltk/fltk_desktop.h"

namespace dat::fltk {
namespace {

struct FilterCase {
  const char* name;
  std::string description;
  std::string pattern;
  std::string expected;
};

// Cases print as their names (and test names stay the same from run to run).
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class ChooserFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(ChooserFilterTest, BecomesFltkFilter) {
  EXPECT_EQ(ChooserFilter(GetParam().description, GetParam().pattern), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserFilterTest,
    ::testing::Values(
        FilterCase{"TheProgramsFilter", "Orvel Data File (*.dat)", "*.dat",
                   "Orvel Data File \t*.dat"},
        FilterCase{"NoParentheses", "Data", "*.dat", "Data \t*.dat"},
        FilterCase{"InnerParenthesesBecomeBrackets", "Data (old) files", "*.old",
                   "Data [old] files \t*.old"},
        FilterCase{"SeveralPatterns", "Text (*.txt;*.log)", "*.txt; *.log", "Text \t{*.txt,*.log}"},
        FilterCase{"NoPatternNoFilter", "Nothing", "", ""}),
    [](const ::testing::TestParamInfo<FilterCase>& param_info) {
      // Each case's name field becomes its test name, so each name must be a valid identifier and
      // unique among the cases.
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace dat::fltk
