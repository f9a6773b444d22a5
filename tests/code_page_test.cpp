#include "datfile/code_page.h"

#include <gtest/gtest.h>

namespace dat {
namespace {

// A double-byte code page in miniature: lead byte 0x82, whose pairs 0x82 0x60 and 0x82 0x81 are
// a full-width "A" and "a"; single bytes as in Windows-1252 below 0x80.
CodePage SmallDoubleByte() {
  CodePage page = Windows1252();
  page.number = 932;
  page.lead_bytes[0x82] = true;
  for (unsigned trail = 0x40; trail <= 0xFC; ++trail) page.trail_bytes[trail] = trail != 0x7F;
  page.characters[0x82] = CodePage::kNoCharacter;
  page.pair_characters.assign(65536, CodePage::kNoCharacter);
  page.pair_upper.resize(65536);
  for (unsigned pair = 0; pair < 65536; ++pair) page.pair_upper[pair] = static_cast<std::uint16_t>(pair);
  page.pair_characters[0x8260] = 0xFF21;
  page.pair_characters[0x8281] = 0xFF41;
  page.pair_upper[0x8281] = 0x8260;
  return page;
}

TEST(UpperCase, FollowsWindows1252) {
  const CodePage& page = Windows1252();
  EXPECT_EQ(UpperCase("none 87 stored", page), "NONE 87 STORED");
  // é -> É, ÿ -> Ÿ, š -> Š, œ -> Œ, ž -> Ž; ÷, ß and µ have no capital in the code page.
  EXPECT_EQ(UpperCase("\xE9\xFF\x9A\x9C\x9E", page), "\xC9\x9F\x8A\x8C\x8E");
  EXPECT_EQ(UpperCase("\xF7\xDF\xB5\x80", page), "\xF7\xDF\xB5\x80");
  // The ends of each range: a, z, à and þ have capitals; `, { and ß next to them do not.
  EXPECT_EQ(UpperCase("`az{\xDF\xE0\xFE", page), "`AZ{\xDF\xC0\xDE");
}

TEST(UpperCase, KeepsALeadByteWithItsTrailByte) {
  const CodePage page = SmallDoubleByte();
  // The trail byte 0x61 is "a" only when it stands alone; a pair becomes its upper-case pair.
  EXPECT_EQ(UpperCase("\x82\x61 a \x82\x81 \x82", page), "\x82\x61 A \x82\x60 \x82");
  // A lead byte before a byte that is no trail byte stands alone.
  EXPECT_EQ(UpperCase("\x82 a", page), "\x82 A");
}

TEST(ShownText, DecodesAndEscapes) {
  const struct {
    const char* name;
    std::string_view text;
    Quotes quotes;
    std::string_view shown;
  } cases[] = {
      {"letters of the code page", "abc \xE9 87 \x80\x9F", Quotes::kAsTheyAre,
       "abc \xC3\xA9 87 \xE2\x82\xAC\xC5\xB8"},
      {"control characters", "a\tb\r\n\x01\x7F", Quotes::kAsTheyAre, "a\\tb\\r\\n\\x01\\x7F"},
      {"bytes without a character", "\x81\x8D\x8F\x90\x9D", Quotes::kAsTheyAre,
       "\\x81\\x8D\\x8F\\x90\\x9D"},
      {"quotes as they are", "\"a\\b\"", Quotes::kAsTheyAre, "\"a\\b\""},
      {"quotes escaped", "\"a\\b\"", Quotes::kEscaped, "\\\"a\\\\b\\\""},
      {"a NUL byte", std::string_view("a\0b", 3), Quotes::kAsTheyAre, "a\\x00b"},
      {"the first byte after the controls", "a\xA0" "b", Quotes::kAsTheyAre, "a\xC2\xA0" "b"},
      {"letters beside escaped quotes", "\xE9\"\xE9", Quotes::kEscaped, "\xC3\xA9\\\"\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownText(c.text, Windows1252(), c.quotes), c.shown) << c.name;
  }
}

TEST(ShownText, DecodesPairsWhole) {
  const CodePage page = SmallDoubleByte();
  EXPECT_EQ(ShownText("\x82\x81z", page), "\xEF\xBD\x81z");
  EXPECT_EQ(ShownText("\x82\x61", page), "\\x82\\x61") << "a pair without a character";
  EXPECT_EQ(ShownText("z\x82", page), "z\\x82") << "a lead byte at the end";
  EXPECT_EQ(ShownText(std::string_view("z\x82\x81", 2), page), "z\\x82")
      << "a lead byte at the end of the text given, a trail byte after it outside";
  EXPECT_EQ(ShownText("\x82 87", page), "\\x82 87") << "a lead byte before a blank";
}

TEST(ShownText, AnAsciiByteOfAnotherCharacterIsShownAsThatCharacter) {
  // As in a code page whose byte 0x5C is the yen sign.
  CodePage page = Windows1252();
  page.characters[0x5C] = 0xA5;
  EXPECT_EQ(ShownText("a\\b", page), "a\xC2\xA5" "b");
  EXPECT_EQ(ShownText("a\\b", page, Quotes::kEscaped), "a\xC2\xA5" "b") << "no backslash to escape";
}

TEST(AppendUtf8, WritesEachLengthOfSequence) {
  const struct {
    char32_t character;
    std::string_view utf8;
  } cases[] = {
      {U'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFF21, "\xEF\xBC\xA1"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendUtf8(out, c.character);
    std::string expected = "x";
    expected += c.utf8;
    EXPECT_EQ(out, expected) << std::hex << static_cast<unsigned>(c.character);
  }
}

TEST(CharactersLength, CountsPairsAsOneCharacter) {
  const CodePage page = SmallDoubleByte();
  EXPECT_EQ(CharactersLength("\x82\x81\x82\x81", page, 1), 2u);
  EXPECT_EQ(CharactersLength("a\x82\x81", page, 2), 3u);
  EXPECT_EQ(CharactersLength("abc", page, 5), 3u);
  EXPECT_EQ(CharactersLength("abc", Windows1252(), 0), 0u);
}

}  // namespace
}  // namespace dat
