// The system's code page on Windows: the ANSI code page (GetACP), read through
// MultiByteToWideChar, LCMapStringEx and WideCharToMultiByte.
#include "datfile/code_page_win32.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

namespace dat {
namespace {

// The character of `bytes` (one character), or nullopt when the code page has none for them.
std::optional<wchar_t> CharacterOf(unsigned number, const char* bytes, int size) {
  wchar_t wide[2];
  if (::MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, bytes, size, wide, 2) != 1) {
    return std::nullopt;
  }
  return wide[0];
}

// The bytes of `character` in the code page when it has it exactly (no best fit, no default).
std::string BytesOf(unsigned number, wchar_t character) {
  char bytes[4];
  BOOL used_default = FALSE;
  const int size = ::WideCharToMultiByte(number, WC_NO_BEST_FIT_CHARS, &character, 1, bytes,
                                         sizeof bytes, nullptr, &used_default);
  if (size <= 0 || used_default) return {};
  return std::string(bytes, static_cast<std::size_t>(size));
}

wchar_t UpperOf(wchar_t character) {
  wchar_t upper = character;
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &character, 1, &upper, 1, nullptr,
                      nullptr, 0) != 1) {
    return character;
  }
  return upper;
}

// One character of the code page, `size` bytes at `bytes`: its character, and its upper case as
// bytes of the same length (empty when the code page has no such upper case).
struct Character {
  wchar_t character;
  std::string upper;
};
std::optional<Character> ReadCharacter(unsigned number, const char* bytes, int size) {
  const std::optional<wchar_t> character = CharacterOf(number, bytes, size);
  if (!character) return std::nullopt;
  std::string upper = BytesOf(number, UpperOf(*character));
  if (upper.size() != static_cast<std::size_t>(size)) upper.clear();
  return Character{*character, std::move(upper)};
}

}  // namespace

CodePage CodePageFromSystem(unsigned number) {
  CodePage page;
  page.number = number;
  for (unsigned lead = 0; lead < 256; ++lead) {
    page.lead_bytes[lead] = ::IsDBCSLeadByteEx(number, static_cast<BYTE>(lead)) != 0;
  }
  for (unsigned c = 0; c < 256; ++c) {
    page.upper[c] = static_cast<unsigned char>(c);
    page.characters[c] = CodePage::kNoCharacter;
    if (page.lead_bytes[c]) continue;
    const char byte = static_cast<char>(c);
    if (const std::optional<Character> read = ReadCharacter(number, &byte, 1)) {
      page.characters[c] = read->character;
      if (!read->upper.empty()) page.upper[c] = static_cast<unsigned char>(read->upper[0]);
    }
  }
  if (page.lead_bytes.none()) return page;
  page.pair_characters.assign(65536, CodePage::kNoCharacter);
  page.pair_upper.resize(65536);
  for (unsigned pair = 0; pair < 65536; ++pair) {
    page.pair_upper[pair] = static_cast<std::uint16_t>(pair);
    if (!page.lead_bytes[pair >> 8]) continue;
    const char bytes[2] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
    if (const std::optional<Character> read = ReadCharacter(number, bytes, 2)) {
      page.pair_characters[pair] = read->character;
      page.trail_bytes[pair & 0xFF] = true;
      if (!read->upper.empty()) {
        page.pair_upper[pair] = static_cast<std::uint16_t>(
            (static_cast<unsigned char>(read->upper[0]) << 8) | static_cast<unsigned char>(read->upper[1]));
      }
    }
  }
  return page;
}

const CodePage& SystemCodePage() {
  static const CodePage page = CodePageFromSystem(::GetACP());
  return page;
}

}  // namespace dat
