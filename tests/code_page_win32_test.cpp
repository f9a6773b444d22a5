// The code pages as the system reads them, against the rules of the portable core.
#include "datfile/code_page_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace dat {
namespace {

TEST(CodePageFromSystem, Windows1252IsThePortableTable) {
  const CodePage page = CodePageFromSystem(1252);
  EXPECT_EQ(page.upper, Windows1252().upper);
  EXPECT_TRUE(page.lead_bytes.none());
  for (unsigned c = 0; c < 256; ++c) {
    const std::string byte(1, static_cast<char>(c));
    EXPECT_EQ(ShownText(byte, page), ShownText(byte, Windows1252())) << "byte " << c;
  }
}

TEST(CodePageFromSystem, UpperCasesCyrillicIn1251) {
  const CodePage page = CodePageFromSystem(1251);
  // я -> Я, а -> А, ё -> Ё, ў -> Ў; a-z as everywhere.
  EXPECT_EQ(UpperCase("\xFF\xE0\xB8\xA2 abc", page), "\xDF\xC0\xA8\xA1 ABC");
  EXPECT_EQ(ShownText("\xFF", page), "\xD1\x8F");
}

TEST(CodePageFromSystem, KeepsDoubleBytePairsWhole) {
  const struct {
    unsigned number;
    std::string_view text;
    std::string_view upper;
  } cases[] = {
      // Shift-JIS: ヂ (0x83 0x61, a trail byte "a") and ッ (0x83 0x62) stay as they are; a full-width
      // ａ (0x82 0x81) becomes Ａ (0x82 0x60).
      {932, "\x83\x61 a \x82\x81 \x83\x62", "\x83\x61 A \x82\x60 \x83\x62"},
      {936, "\xB0\x61 b", "\xB0\x61 B"},
      {949, "\xB0\x61 c", "\xB0\x61 C"},
      {950, "\xA4\x61 d", "\xA4\x61 D"},
  };
  for (const auto& c : cases) {
    const CodePage page = CodePageFromSystem(c.number);
    EXPECT_TRUE(page.lead_bytes.any()) << c.number;
    EXPECT_EQ(UpperCase(std::string(c.text), page), c.upper) << c.number;
  }
  // ｱ (one byte), ア (a pair), then a lead byte before a blank, which stands alone.
  EXPECT_EQ(ShownText("\xB1\x83\x41\xE0 a", CodePageFromSystem(932)), "\xEF\xBD\xB1\xE3\x82\xA2\\xE0 a");
  EXPECT_EQ(UpperCase("\xE0" "a\xE0 a", CodePageFromSystem(932)), "\xE0" "a\xE0 A");
  // ア, in Shift-JIS 0x83 0x41.
  EXPECT_EQ(ShownText("\x83\x41", CodePageFromSystem(932)), "\xE3\x82\xA2");
}

}  // namespace
}  // namespace dat
