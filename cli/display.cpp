/*
 * Turns text into what a terminal can show. DisplayText walks the bytes one UTF-8 sequence at a
 * time: it keeps each well-formed sequence and escapes a control byte, or any byte that starts no
 * well-formed sequence, then goes on from the next byte. DisplayPath runs a path's text through
 * it. AppendName and AppendValue hand a dat file's text to AppendShownText, the value in double
 * quotes.
 */
#include "cli/display.h"

#include "datfile/file_io.h"

namespace dat {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  // Lead bytes 0x80 to 0xC1 (continuations and overlong two-byte forms) and 0xF5 and above get 0.
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  // These reject overlong three- and four-byte forms, surrogates (0xED 0xA0 and up) and anything
  // past U+10FFFF (0xF4 0x90 and up).
  if (length == 3 && ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) >= 0xA0))) return 0;
  if (length == 4 && ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) >= 0x90))) return 0;
  return length;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string DisplayPath(const std::filesystem::path& path) { return DisplayText(PathText(path)); }

std::string DisplayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(std::string_view(text).substr(i));
    const auto c = static_cast<unsigned char>(text[i]);
    // For example, a truncated "\xE2\x82" gives 0 twice, once for each byte, so both bytes are
    // escaped.
    if (length == 0 || (length == 1 && IsControl(c))) {
      AppendEscapedByte(out, c);
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

void AppendName(std::string& out, std::string_view text, const CodePage& page) {
  AppendShownText(out, text, page);
}

void AppendValue(std::string& out, std::string_view text, const CodePage& page) {
  out += '"';
  AppendShownText(out, text, page, Quotes::kEscaped);
  out += '"';
}

}  // namespace dat
