#include "datfile/profile_document.h"

#include <cstddef>
#include <utility>

namespace dat {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Names asked for lose their spaces (U+0020 only); tab, VT, CR and LF stay and take part in
// matching.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

enum class LineKind { kNothing, kHeader, kComment, kKey };

// One line of the file: [begin, content_end) is its text, [content_end, end) its line ending.
struct Line {
  std::size_t begin = 0;
  std::size_t content_end = 0;
  std::size_t end = 0;
  LineKind kind = LineKind::kNothing;
  std::string_view name;        // section name of a header, key name of a key line
  std::size_t equals = 0;       // key line: where its first "=" is
  std::size_t value_begin = 0;  // key line: first byte after "=" and the blanks that follow it
};

Line ReadLine(std::string_view text, std::size_t begin) {
  Line line;
  line.begin = begin;
  std::size_t stop = text.find_first_of("\r\n", begin);
  if (stop == kNone) stop = text.size();
  line.content_end = stop;
  line.end = stop;
  if (stop < text.size()) {
    line.end = (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? stop + 2
                                                                                        : stop + 1;
  }

  std::size_t first = begin;
  while (first < stop && IsBlank(text[first])) ++first;
  if (first == stop) return line;  // empty or blank-only
  if (text[first] == '[') {
    line.kind = LineKind::kHeader;
    std::size_t close = text.substr(0, stop).find(']', first + 1);
    if (close == kNone) close = stop;  // a missing "]" still makes a header
    line.name = TrimBlanks(text.substr(first + 1, close - first - 1));
    return line;
  }
  if (text[first] == ';') {
    line.kind = LineKind::kComment;
    return line;
  }
  const std::size_t equals = text.substr(0, stop).find('=', first);
  if (equals == kNone) return line;  // no "=": not a key
  line.kind = LineKind::kKey;
  line.name = TrimBlanks(text.substr(first, equals - first));
  line.equals = equals;
  std::size_t value_begin = equals + 1;
  while (value_begin < stop && IsBlank(text[value_begin])) ++value_begin;
  line.value_begin = value_begin;
  return line;
}

// The value of a key line after the reading rules: trimmed, one pair of identical outer quotes
// removed.
std::string_view ValueOf(std::string_view text, const Line& line) {
  std::string_view value =
      TrimBlanks(text.substr(line.value_begin, line.content_end - line.value_begin));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Where a section is: its header line and the last key line before the next header (if any).
struct SectionPlace {
  bool found = false;
  Line header;
  bool has_key = false;
  Line last_key;  // valid when has_key
  bool key_found = false;
  Line key;  // the first line of the key asked for, valid when key_found
};

// Finds the first section named `section` and, in it, the first key line named `key`.
SectionPlace Find(std::string_view text, std::string_view section, std::string_view key) {
  SectionPlace place;
  bool inside = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const Line line = ReadLine(text, pos);
    pos = line.end;
    if (line.kind == LineKind::kHeader) {
      if (inside) break;  // the first matching section is the only one searched
      if (SameName(line.name, section)) {
        inside = true;
        place.found = true;
        place.header = line;
      }
      continue;
    }
    if (!inside || line.kind != LineKind::kKey) continue;
    place.has_key = true;
    place.last_key = line;
    if (!place.key_found && SameName(line.name, key)) {
      place.key_found = true;
      place.key = line;
    }
  }
  return place;
}

// The line ending that new lines take: the first one the file uses, CR LF when it has none.
std::string_view LineEndingOf(std::string_view text) {
  const std::size_t stop = text.find_first_of("\r\n");
  if (stop == kNone) return "\r\n";
  if (text[stop] == '\n') return "\n";
  if (stop + 1 < text.size() && text[stop + 1] == '\n') return "\r\n";
  return "\r";
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes) : bytes_(std::move(bytes)) {}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
  const std::string_view text = bytes_;
  const SectionPlace place = Find(text, TrimSpaces(section), TrimSpaces(key));
  if (!place.key_found) return std::nullopt;
  return std::string(ValueOf(text, place.key));
}

void ProfileDocument::Set(std::string_view section, std::string_view key,
                          const std::optional<std::string_view>& value) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  const SectionPlace place = Find(bytes_, section, key);

  if (place.key_found) {
    const Line& line = place.key;
    if (value) {
      // Everything before the value (indentation, the key's spelling, blanks around "=") and the
      // line's own ending stay; only the value bytes change. A value that brings its own leading
      // blanks replaces the old ones, so it stands exactly as given and writing it again changes
      // nothing (blanks written before it must not pile up).
      const std::size_t from =
          (!value->empty() && IsBlank(value->front())) ? line.equals + 1 : line.value_begin;
      bytes_.replace(from, line.content_end - from, *value);
    } else {
      bytes_.erase(line.begin, line.end - line.begin);
    }
    return;
  }
  if (!value) return;  // removing a missing key changes nothing

  const std::string ending(LineEndingOf(bytes_));
  std::string added;
  if (place.found) {
    // After the section's last key line, or after the header of a section without keys.
    const Line& after = place.has_key ? place.last_key : place.header;
    if (after.end == after.content_end) added += ending;  // an unterminated last line
    added.append(key).append("=").append(*value).append(ending);
    bytes_.insert(after.end, added);
    return;
  }
  if (!bytes_.empty() && bytes_.back() != '\n' && bytes_.back() != '\r') added += ending;
  added.append("[").append(section).append("]").append(ending);
  added.append(key).append("=").append(*value).append(ending);
  bytes_ += added;
}

bool StartsWithUtf16LeBom(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

}  // namespace dat
