#include "datfile/code_page.h"

#include <array>
#include <cstdio>

namespace dat {
namespace {

// The characters of 0x80-0x9F in Windows-1252 (0 where it has none).
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

unsigned char UpperCase1252(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    return static_cast<unsigned char>(c - 0x20);
  }
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
  if (c == 0xFF) return 0x9F;
  return c;
}

CodePage MakeWindows1252() {
  CodePage page;
  page.number = 1252;
  for (unsigned c = 0; c < 256; ++c) {
    const char16_t high = c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : 0;
    page.characters[c] = c >= 0x80 && c < 0xA0 ? (high ? high : CodePage::kNoCharacter) : c;
    page.upper[c] = UpperCase1252(static_cast<unsigned char>(c));
  }
  return page;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

// Whether a double-byte character begins at `text[at]`: a lead byte followed by a trail byte.
bool PairAt(std::string_view text, std::size_t at, const CodePage& page) {
  return at + 1 < text.size() && page.lead_bytes[static_cast<unsigned char>(text[at])] &&
         page.trail_bytes[static_cast<unsigned char>(text[at + 1])];
}

// The printable ASCII bytes that are written as they are, without and with quotes escaped.
constexpr std::array<bool, 128> PlainBytes(bool quotes_escaped) {
  std::array<bool, 128> plain{};
  for (unsigned byte = 0x20; byte < 0x7F; ++byte) {
    plain[byte] = !(quotes_escaped && (byte == '"' || byte == '\\'));
  }
  return plain;
}
constexpr std::array<bool, 128> kPlain = PlainBytes(false);
constexpr std::array<bool, 128> kPlainEscaped = PlainBytes(true);

std::size_t PairIndex(std::string_view pair) {
  return static_cast<std::size_t>(static_cast<unsigned char>(pair[0])) * 256 +
         static_cast<unsigned char>(pair[1]);
}

}  // namespace

const CodePage& Windows1252() {
  static const CodePage page = MakeWindows1252();
  return page;
}

std::string UpperCase(std::string text, const CodePage& page) {
  // A single-byte code page has no pairs: a byte is a character (a twentieth of the batch's
  // instructions went to asking, byte by byte).
  if (page.pair_upper.empty()) {
    for (char& c : text) c = static_cast<char>(page.upper[static_cast<unsigned char>(c)]);
    return text;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (PairAt(text, i, page)) {
      const std::uint16_t upper = page.pair_upper[PairIndex(std::string_view(text).substr(i, 2))];
      text[i] = static_cast<char>(upper >> 8);
      text[++i] = static_cast<char>(upper & 0xFF);
    } else {
      text[i] = static_cast<char>(page.upper[static_cast<unsigned char>(text[i])]);
    }
  }
  return text;
}

std::size_t CharactersLength(std::string_view text, const CodePage& page, std::size_t count) {
  std::size_t length = 0;
  for (; count > 0 && length < text.size(); --count) length += PairAt(text, length, page) ? 2 : 1;
  return length;
}

std::string ShownText(std::string_view text, const CodePage& page, Quotes quotes) {
  std::string out;
  out.reserve(text.size() + 8);
  AppendShownText(out, text, page, quotes);
  return out;
}

void AppendShownText(std::string& out, std::string_view text, const CodePage& page, Quotes quotes) {
  // A byte that is its own printable ASCII character, and needs no escape, goes in as it is; a
  // run of them goes in at once. (A lead byte is no character of its own.) Most of a report is
  // such runs: the test is one look-up in `plain` and one in the code page.
  const std::array<bool, 128>& plain = quotes == Quotes::kEscaped ? kPlainEscaped : kPlain;
  const auto stands_for_itself = [&](unsigned char byte) {
    return byte < 128 && plain[byte] && page.characters[byte] == byte;
  };
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at != end;) {
    const char* run = at;
    while (run != end && stands_for_itself(static_cast<unsigned char>(*run))) ++run;
    if (run != at) {
      out.append(at, run);
      at = run;
      continue;
    }
    const auto i = static_cast<std::size_t>(at - text.data());
    const std::size_t length = PairAt(text, i, page) ? 2 : 1;
    const char32_t c = length == 2 ? page.pair_characters[PairIndex(text.substr(i, 2))]
                                   : page.characters[static_cast<unsigned char>(*at)];
    if (c == CodePage::kNoCharacter || IsControl(c)) {
      for (std::size_t k = 0; k < length; ++k) AppendEscapedByte(out, static_cast<unsigned char>(at[k]));
    } else {
      if (quotes == Quotes::kEscaped && (c == '"' || c == '\\')) out += '\\';
      AppendUtf8(out, c);
    }
    at += length;
  }
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace dat
