#pragma once
// The 8-bit code page that dat files are written in, and the two rules that read text through
// it: upper-casing (as a macro line is loaded) and decoding for a person to read (in a box, in a
// report). The code page is a fact of the system, told by the platform: Windows-1252 on Linux
// (code_page_posix.cpp), the ANSI code page on Windows (code_page_win32.cpp).
//
// A character is one byte, or, in a double-byte code page (932, 936, 949, 950), a lead byte and
// the trail byte after it; neither rule ever splits such a pair. A lead byte not followed by a
// trail byte (at the end of a text, before a blank) is a character of its own, with no meaning.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dat {

struct CodePage {
  static constexpr char32_t kNoCharacter = 0xFFFFFFFF;

  unsigned number = 0;
  // By byte: its character, kNoCharacter where the code page has none (and for lead bytes).
  std::array<char32_t, 256> characters{};
  // By byte: its upper-case byte; itself when it has none in the code page.
  std::array<unsigned char, 256> upper{};
  // The lead bytes and trail bytes of a double-byte code page (none in a single-byte one).
  std::bitset<256> lead_bytes;
  std::bitset<256> trail_bytes;
  // By pair (lead * 256 + trail): its character (kNoCharacter for none) and its upper-case pair
  // (itself when it has none). Empty for a single-byte code page.
  std::vector<char32_t> pair_characters;
  std::vector<std::uint16_t> pair_upper;
};

// The system's code page, made once.
const CodePage& SystemCodePage();

// Windows-1252: upper case for a-z, the accented letters 0xE0-0xFE (not 0xF7) and the pairs
// 0x9A/0x8A, 0x9C/0x8C, 0x9E/0x8E, 0xFF/0x9F; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are no character.
const CodePage& Windows1252();

// `text` in upper case, character by character; a double-byte character becomes its upper-case
// pair where the code page has one.
std::string UpperCase(std::string text, const CodePage& page);

// How many bytes the first `count` characters of `text` take.
std::size_t CharactersLength(std::string_view text, const CodePage& page, std::size_t count);

// How text of a dat file is shown to a person: UTF-8, with every byte that is not a printable
// character (a control character, C0 or C1, or a byte the code page has no character for)
// escaped as \n, \r, \t or \xNN, so no text can break a line or move the cursor. With
// Quotes::kEscaped a double quote or a backslash is escaped with a backslash as well.
enum class Quotes { kAsTheyAre, kEscaped };
std::string ShownText(std::string_view text, const CodePage& page, Quotes quotes = Quotes::kAsTheyAre);
// The same, added to the end of `out`.
void AppendShownText(std::string& out, std::string_view text, const CodePage& page,
                     Quotes quotes = Quotes::kAsTheyAre);

// The escape of one byte, as ShownText writes it: \n, \r, \t or \xNN.
void AppendEscapedByte(std::string& out, unsigned char byte);
void AppendUtf8(std::string& out, char32_t character);

}  // namespace dat
