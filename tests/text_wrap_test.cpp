#include "app/text_wrap.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace dat {
namespace {

// One unit per character (a UTF-8 sequence or a UTF-16 surrogate pair counts once), so widths
// are easy to reason about.
double CharacterCount(std::string_view text) {
  double count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}
double CharacterCount(std::wstring_view text) {
  double count = 0;
  for (wchar_t c : text) {
    if (c < 0xDC00 || c > 0xDFFF) ++count;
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
  EXPECT_EQ(WrapText(c.text, c.width, [](std::string_view text) { return CharacterCount(text); }), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(
        WrapCase{"OneLineWhenItFits", "one two three", 13, {"one two three"}},
        WrapCase{"WordsAsManyAsFit", "one two three", 12.9, {"one two", "three"}},
        WrapCase{"OneWordALine", "one two three", 6.9, {"one", "two", "three"}},
        WrapCase{"BlanksAtTheBreakDropped", "Please wait while your      file is converted", 22,
                 {"Please wait while your", "file is converted"}},
        WrapCase{"BlanksInsideALineKept", "Please wait while your      file is converted", 40,
                 {"Please wait while your      file is", "converted"}},
        WrapCase{"TwoBlanksInsideKept", "a  b", 4, {"a  b"}},
        WrapCase{"LeadingBlanksOfAParagraphKept", "  ab cd", 5, {"  ab", "cd"}},
        WrapCase{"TrailingBlanksDoNotMakeALine", "ab   ", 2, {"ab"}},
        WrapCase{"EveryKindOfLineBreak", "a\r\nb\nc\rd", 10, {"a", "b", "c", "d"}},
        WrapCase{"LineBreaksFirstAndLast", "\r\nab\r", 10, {"", "ab", ""}},
        WrapCase{"EmptyParagraphsAreEmptyLines", "ab\n\ncd\n", 10, {"ab", "", "cd", ""}},
        WrapCase{"EmptyTextIsOneEmptyLine", "", 10, {""}},
        WrapCase{"LongWordBrokenBetweenCharacters", "abcdefgh", 3, {"abc", "def", "gh"}},
        WrapCase{"LongWordAfterAShortOne", "a bcdefg", 3, {"a", "bcd", "efg"}},
        WrapCase{"LongWordInTheMiddle", "go XP/Vista/Win7/8/8.1/10/11 now", 10,
                 {"go", "XP/Vista/W", "in7/8/8.1/", "10/11 now"}},
        WrapCase{"LeadingBlanksBreakWithTheWord", "  indented", 5, {"  ind", "ented"}},
        WrapCase{"Utf8SequencesStayWhole", "\u00A9\u00E9\u00E9 x", 2,
                 {"\u00A9\u00E9", "\u00E9", "x"}},
        WrapCase{"AtLeastOneCharacterPerLine", "ab cd", 0, {"a", "b", "c", "d"}},
        WrapCase{"BlanksBetweenBrokenWordsDropped", "ab   cd", 1, {"a", "b", "c", "d"}}),
    [](const ::testing::TestParamInfo<WrapCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(WrapText, ReadsNothingPastTheTextGiven) {
  // A text that ends in a carriage return, given as part of a longer one whose next character is
  // a line feed: the return ends the last paragraph on its own.
  const std::string_view longer = "ab\r\ncd";
  EXPECT_EQ(WrapText(longer.substr(0, 3), 10, [](std::string_view text) { return CharacterCount(text); }),
            (std::vector<std::string>{"ab", ""}));
}

TEST(WrapTextWide, Utf16FollowsTheSameRulesAndKeepsSurrogatePairsWhole) {
  const TextWidth<wchar_t> width = [](std::wstring_view text) { return CharacterCount(text); };
  EXPECT_EQ(WrapText(L"Please wait while your      file is converted", 22, width),
            (std::vector<std::wstring>{L"Please wait while your", L"file is converted"}));
  EXPECT_EQ(WrapText(L"\xD83D\xDE00\xD83D\xDE00", 1.5, width),
            (std::vector<std::wstring>{L"\xD83D\xDE00", L"\xD83D\xDE00"}));
  EXPECT_EQ(WrapText(L"\xD83D\xDE00", 0, width), (std::vector<std::wstring>{L"\xD83D\xDE00"}));
  // The first and the last pair: U+10000 and U+10FFFF.
  EXPECT_EQ(WrapText(L"\xD800\xDC00\xDBFF\xDFFF", 0, width),
            (std::vector<std::wstring>{L"\xD800\xDC00", L"\xDBFF\xDFFF"}));
  EXPECT_EQ(WrapText(L"a\r\nb\rc", 10, width), (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

}  // namespace
}  // namespace dat
