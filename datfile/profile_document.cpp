#include "datfile/profile_document.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace dat {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Where the first CR or LF at or after `from` is, or npos. (Two vectorised scans: the standard
// find_first_of looks every byte up in its set one call at a time.)
std::size_t FindLineBreak(std::string_view text, std::size_t from) {
  if (from >= text.size()) return kNone;
  const char* begin = text.data() + from;
  const std::size_t size = text.size() - from;
  const void* lf = std::memchr(begin, '\n', size);
  const std::size_t before_lf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size;
  const void* cr = std::memchr(begin, '\r', before_lf);
  if (cr != nullptr) return from + static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
  return lf ? from + before_lf : kNone;
}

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

// Names match without regard to the case of ASCII letters: look-ups use this form.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}


// The value of a key line after the reading rules: trimmed, one pair of identical outer quotes
// removed.
std::string_view ValueOf(std::string_view text, std::size_t value_begin, std::size_t content_end) {
  std::string_view value = TrimBlanks(text.substr(value_begin, content_end - value_begin));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

bool HasLineBreak(std::string_view text) { return FindLineBreak(text, 0) != kNone; }

}  // namespace

struct ProfileDocument::Place {
  bool found = false;
  std::size_t header = 0;
  bool has_key = false;
  std::size_t last_key = 0;  // valid when has_key
  bool key_found = false;
  std::size_t key = 0;  // the first line of the key asked for, valid when key_found
};

ProfileDocument::ProfileDocument(std::string bytes) : bytes_(std::move(bytes)) {}

ProfileDocument::ProfileDocument(const ProfileDocument& other) : bytes_(other.bytes()) {}

ProfileDocument::ProfileDocument(ProfileDocument&& other) : bytes_(other.bytes()) { other.Reset(); }

ProfileDocument& ProfileDocument::operator=(const ProfileDocument& other) {
  if (this != &other) {
    std::string bytes = other.bytes();
    Reset();
    bytes_ = std::move(bytes);
  }
  return *this;
}

ProfileDocument& ProfileDocument::operator=(ProfileDocument&& other) {
  if (this != &other) {
    other.bytes();
    std::string bytes = std::move(other.bytes_);
    other.Reset();
    Reset();
    bytes_ = std::move(bytes);
  }
  return *this;
}

void ProfileDocument::Reset() {
  bytes_.clear();
  bytes_stale_ = false;
  lines_.clear();
  text_.clear();
  indexed_ = false;
  ForgetLookups();
}

const std::string& ProfileDocument::bytes() const {
  if (bytes_stale_) {
    std::size_t size = 0;
    for (const Line& line : lines_) size += line.size;
    bytes_.clear();
    bytes_.reserve(size);
    for (const Line& line : lines_) bytes_.append(line.text());
    bytes_stale_ = false;
  }
  return bytes_;
}

ProfileDocument::Line ProfileDocument::ReadLine(std::string_view text, std::size_t begin) {
  Line line;
  std::size_t stop = FindLineBreak(text, begin);
  if (stop == kNone) stop = text.size();
  line.content_size = stop - begin;
  line.size = line.content_size;
  if (stop < text.size()) {
    const bool crlf = text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n';
    line.size += crlf ? 2 : 1;
  }

  std::size_t first = begin;
  while (first < stop && IsBlank(text[first])) ++first;
  if (first == stop) return line;  // empty or blank-only
  const std::string_view content = text.substr(0, stop);
  auto set_name = [&](std::size_t from, std::size_t to) {
    const std::string_view name = TrimBlanks(text.substr(from, to - from));
    line.name_offset = static_cast<std::size_t>(name.data() - text.data()) - begin;
    line.name_size = name.size();
  };
  if (text[first] == '[') {
    line.kind = LineKind::kHeader;
    std::size_t close = content.find(']', first + 1);
    if (close == kNone) close = stop;  // a missing "]" still makes a header
    set_name(first + 1, close);
    return line;
  }
  if (text[first] == ';') {
    line.kind = LineKind::kComment;
    return line;
  }
  const std::size_t equals = content.find('=', first);
  if (equals == kNone) return line;  // no "=": not a key
  line.kind = LineKind::kKey;
  set_name(first, equals);
  line.equals_offset = equals - begin;
  std::size_t value_begin = equals + 1;
  while (value_begin < stop && IsBlank(text[value_begin])) ++value_begin;
  line.value_offset = value_begin - begin;
  return line;
}

ProfileDocument::Line ProfileDocument::OwnedLine(std::string text) {
  Line line = ReadLine(text, 0);
  line.own = std::move(text);
  line.owned = true;
  return line;
}

void ProfileDocument::Index() const {
  if (indexed_) return;
  ForgetLookups();
  lines_.clear();
  text_ = bytes();
  const std::string_view text = text_;
  for (std::size_t pos = 0; pos < text.size();) {
    Line line = ReadLine(text, pos);
    line.original = text.substr(pos, line.size);
    pos += line.size;
    lines_.push_back(std::move(line));
  }
  indexed_ = true;
}

void ProfileDocument::ForgetLookups() const {
  sections_known_ = false;
  sections_.clear();
  keys_.clear();
}

const ProfileDocument::SectionKeys& ProfileDocument::KeysOf(std::size_t header) const {
  auto [it, added] = keys_.try_emplace(header);
  SectionKeys& keys = it->second;
  if (!added) return keys;
  // The section ends at the next header.
  for (std::size_t i = header + 1; i < lines_.size() && lines_[i].kind != LineKind::kHeader; ++i) {
    if (lines_[i].kind != LineKind::kKey) continue;
    keys.first_line.try_emplace(AsciiLower(lines_[i].name()), i);
    keys.has_key = true;
    keys.last_key = i;
  }
  return keys;
}

// Finds the first section named `section` and, in it, the first key line named `key`.
ProfileDocument::Place ProfileDocument::Find(std::string_view section, std::string_view key) const {
  Index();
  if (!sections_known_) {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].kind != LineKind::kHeader) continue;
      sections_.try_emplace(AsciiLower(lines_[i].name()), i);
    }
    sections_known_ = true;
  }
  Place place;
  const auto section_it = sections_.find(AsciiLower(section));
  if (section_it == sections_.end()) return place;
  place.found = true;
  place.header = section_it->second;
  const SectionKeys& keys = KeysOf(place.header);
  place.has_key = keys.has_key;
  place.last_key = keys.last_key;
  const auto key_it = keys.first_line.find(AsciiLower(key));
  if (key_it != keys.first_line.end()) {
    place.key_found = true;
    place.key = key_it->second;
  }
  return place;
}

std::string ProfileDocument::FileEnding() const {
  for (const Line& line : lines_) {
    if (line.size > line.content_size) return std::string(line.ending());
  }
  return "\r\n";
}

void ProfileDocument::ReplaceAndReread(std::size_t index, std::string_view text, bool insert) {
  std::string joined;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i == index) joined.append(text);
    if (i != index || insert) joined.append(lines_[i].text());
  }
  if (index >= lines_.size()) joined.append(text);
  Reset();
  bytes_ = std::move(joined);
}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
  const Place place = Find(TrimSpaces(section), TrimSpaces(key));
  if (!place.key_found) return std::nullopt;
  const Line& line = lines_[place.key];
  return std::string(ValueOf(line.text(), line.value_offset, line.content_size));
}

void ProfileDocument::Set(std::string_view section, std::string_view key,
                          const std::optional<std::string_view>& value) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  const Place place = Find(section, key);

  if (place.key_found) {
    const Line& line = lines_[place.key];
    if (value) {
      // Everything before the value (indentation, the key's spelling, blanks around "=") and the
      // line's own ending stay; only the value bytes change. A value that brings its own leading
      // blanks replaces the old ones, so it stands exactly as given and writing it again changes
      // nothing (blanks written before it must not pile up).
      const std::string_view old = line.text();
      const std::size_t from =
          (!value->empty() && IsBlank(value->front())) ? line.equals_offset + 1 : line.value_offset;
      std::string changed;
      changed.reserve(old.size() - (line.content_size - from) + value->size());
      changed.append(old.substr(0, from)).append(*value).append(old.substr(line.content_size));
      if (HasLineBreak(*value)) {
        ReplaceAndReread(place.key, changed);  // the value makes lines of its own
        return;
      }
      lines_[place.key] = OwnedLine(std::move(changed));
    } else {
      // A lone CR before the removed line and an LF after it would read as one CR LF: the lines
      // around the removal change, so the file is read afresh.
      const bool joins = place.key > 0 && place.key + 1 < lines_.size() &&
                         lines_[place.key - 1].ending() == "\r" &&
                         lines_[place.key + 1].text().front() == '\n';
      if (joins) {
        ReplaceAndReread(place.key, "");
        return;
      }
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(place.key));
      ForgetLookups();
    }
    bytes_stale_ = true;
    return;
  }
  if (!value) return;  // removing a missing key changes nothing

  std::string added;
  if (place.found) {
    // After the section's last key line, or after the header of a section without keys.
    const std::size_t after_index = place.has_key ? place.last_key : place.header;
    const Line& after = lines_[after_index];
    if (after.size == after.content_size) {
      // An unterminated last line gets the file's ending first, and so does the new line.
      const std::string ending = FileEnding();
      added.append(after.text()).append(ending);
      added.append(key).append("=").append(*value).append(ending);
      ReplaceAndReread(after_index, added);
      return;
    }
    // The new line takes the ending of the line it follows: whatever comes after that ending
    // already stands after it, so the new ending cannot run into it (a lone CR followed by an
    // LF would make one CR LF and swallow a blank line).
    added.append(key).append("=").append(*value).append(after.ending());
    if (HasLineBreak(key) || HasLineBreak(*value)) {
      ReplaceAndReread(after_index + 1, added, true);
      return;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after_index + 1),
                  OwnedLine(std::move(added)));
    ForgetLookups();
    bytes_stale_ = true;
    return;
  }
  const std::string ending = FileEnding();
  const std::string& bytes = this->bytes();
  if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r') added += ending;
  added.append("[").append(section).append("]").append(ending);
  added.append(key).append("=").append(*value).append(ending);
  ReplaceAndReread(lines_.size(), added);
}

bool StartsWithUtf16LeBom(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

}  // namespace dat
