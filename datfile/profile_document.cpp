#include "datfile/profile_document.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "datfile/text.h"

namespace dat {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

bool HasLineBreak(std::string_view text) {
  return text.find('\n') != kNpos || text.find('\r') != kNpos;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// FNV-1a over the name with ASCII letters folded, started from `seed`.
std::uint32_t NameHash(std::uint32_t seed, std::string_view name) {
  std::uint32_t hash = 2166136261u ^ (seed * 2654435761u);
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(AsciiLower(c));
    hash *= 16777619u;
  }
  return hash;
}

// Where the UTF-8 mark ends, or 0 without one.
std::size_t MarkSize(std::string_view bytes) {
  return bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark ? kUtf8Mark.size() : 0;
}

// One line as the reading rules see it. Offsets are relative to the line's start.
struct LineParts {
  enum Kind { kOther, kHeader, kKey } kind = kOther;
  std::size_t content = 0;  // without the line ending
  std::size_t size = 0;     // with it
  std::size_t name_begin = 0, name_size = 0;  // section name of a header, key name of a key
  std::size_t equals = 0;       // a key's first "="
  std::size_t value_begin = 0;  // a key's first byte after "=" and the blanks after it
};

// The size of the line that starts `text`, with its ending.
std::size_t LineSize(std::string_view text) {
  // The first LF, then a CR before it (two quick searches, never past the line).
  const std::size_t stop = std::min(text.find('\n'), text.substr(0, text.find('\n')).find('\r'));
  if (stop == kNpos) return text.size();
  return stop + (text.substr(stop, 2) == "\r\n" ? 2 : 1);
}

// Reads `text`, one line with its ending (if any).
LineParts ReadLine(std::string_view text) {
  LineParts line;
  line.size = text.size();
  std::size_t stop = text.size();
  if (stop > 0 && text[stop - 1] == '\n') --stop;
  if (stop > 0 && text[stop - 1] == '\r') --stop;
  line.content = stop;

  const std::string_view content = text.substr(0, stop);
  std::size_t first = 0;
  while (first < stop && IsBlank(content[first])) ++first;
  if (first == stop || content[first] == ';') return line;  // blank, or a comment
  auto set_name = [&](std::size_t from, std::size_t to) {
    const std::string_view name = TrimBlanks(content.substr(from, to - from));
    line.name_begin = static_cast<std::size_t>(name.data() - content.data());
    line.name_size = name.size();
  };
  if (content[first] == '[') {
    line.kind = LineParts::kHeader;
    const std::size_t close = content.find(']', first + 1);
    set_name(first + 1, close == kNpos ? stop : close);  // a missing "]" still makes a header
    return line;
  }
  const std::size_t equals = content.find('=', first);
  if (equals == kNpos) return line;  // no "=": not a key
  line.kind = LineParts::kKey;
  set_name(first, equals);
  line.equals = equals;
  line.value_begin = equals + 1;
  while (line.value_begin < stop && IsBlank(content[line.value_begin])) ++line.value_begin;
  return line;
}

std::string_view NameOf(std::string_view line) {
  const LineParts parts = ReadLine(line);
  return line.substr(parts.name_begin, parts.name_size);
}

// The value of a key line after the reading rules: trimmed, one pair of identical outer quotes
// removed.
std::string_view ValueOf(std::string_view line) {
  const LineParts parts = ReadLine(line);
  std::string_view value = TrimBlanks(line.substr(parts.value_begin, parts.content - parts.value_begin));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The line ending that `line` ends with ("" for none).
std::string_view EndingOf(std::string_view line) {
  return line.substr(ReadLine(line).content);
}

// The first line ending in `bytes`, CR LF when there is none.
std::string_view FileEnding(std::string_view bytes) {
  const std::size_t size = LineSize(bytes);
  const std::string_view ending = EndingOf(bytes.substr(0, size));
  return ending.empty() ? "\r\n" : ending;
}

void CheckSize(std::size_t size) {
  if (size >= UINT32_MAX) throw std::length_error("a settings document of 4 GiB or more");
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes) : bytes_(std::move(bytes)) {
  CheckSize(bytes_.size());
  Parse();
}

const std::string& ProfileDocument::bytes() {
  CloseGap();
  return bytes_;
}

void ProfileDocument::Parse() {
  CloseGap();
  lines_.clear();
  index_.clear();
  std::uint32_t headers = 0;
  for (std::size_t at = MarkSize(bytes_); at < bytes_.size();) {
    const std::string_view rest = std::string_view(bytes_).substr(at);
    const std::string_view text = rest.substr(0, LineSize(rest));
    const LineParts parts = ReadLine(text);
    const auto begin = static_cast<std::uint32_t>(at);
    at += text.size();
    const auto end = static_cast<std::uint32_t>(at);
    Line line;
    if (parts.kind == LineParts::kHeader) {
      line = {begin, end, headers++, Kind::kHeader};
    } else if (parts.kind == LineParts::kKey && headers > 0) {
      line = {begin, end, headers - 1, Kind::kKey};
    } else {
      continue;
    }
    // The same hash as HashOf's, from the name this reading has found.
    const std::string_view name = text.substr(parts.name_begin, parts.name_size);
    index_.push_back(
        IndexEntry(NameHash(line.kind == Kind::kHeader ? 0 : line.section + 1, name), lines_.size()));
    lines_.push_back(line);
    NoteName(lines_.size() - 1, parts.name_begin, parts.name_size);
  }
  // By hash, then in the document's order, which the lines were added in. (A stable sort by hash
  // alone: a million lines of one name cost a merge, not a full sort.)
  std::stable_sort(index_.begin(), index_.end(),
                   [](std::uint64_t a, std::uint64_t b) { return a >> 32 < b >> 32; });
  gap_line_ = lines_.size();
}

std::string_view ProfileDocument::TextOf(std::size_t line) const {
  return std::string_view(bytes_).substr(lines_[line].begin, lines_[line].end - lines_[line].begin);
}

std::string_view ProfileDocument::NameOf(std::size_t line) const {
  const Line& l = lines_[line];
  return l.name_at == kFar ? dat::NameOf(TextOf(line)) : TextOf(line).substr(l.name_at, l.name_size);
}

void ProfileDocument::NoteName(std::size_t line, std::size_t name_begin, std::size_t name_size) {
  const bool fits = name_begin < kFar && name_size <= UINT16_MAX;
  lines_[line].name_at = fits ? static_cast<std::uint8_t>(name_begin) : kFar;
  lines_[line].name_size = fits ? static_cast<std::uint16_t>(name_size) : 0;
}

// A header's hash is of its name alone; a key's, of its name and its section.
std::uint32_t ProfileDocument::HashOf(std::size_t line) const {
  const Line& l = lines_[line];
  return NameHash(l.kind == Kind::kHeader ? 0 : l.section + 1, NameOf(line));
}

std::size_t ProfileDocument::Find(Kind kind, std::uint32_t section, std::string_view name) const {
  const std::uint32_t hash = NameHash(kind == Kind::kHeader ? 0 : section + 1, name);
  const std::uint64_t first = IndexEntry(hash, 0), last = IndexEntry(hash, UINT32_MAX);
  for (auto at = std::lower_bound(index_.begin(), index_.end(), first);
       at != index_.end() && *at <= last; ++at) {
    const std::size_t found = LineOf(*at);
    const Line& line = lines_[found];
    if (line.kind == kind && (kind == Kind::kHeader || line.section == section) &&
        SameName(NameOf(found), name)) {
      return found;
    }
  }
  return kNone;
}

std::size_t ProfileDocument::FindKey(std::string_view section, std::string_view key) const {
  const std::optional<Section> found = FindSection(section);
  return found ? found->LineOf(key) : kNone;
}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
  const std::optional<Section> found = FindSection(section);
  return found ? found->Get(key) : std::nullopt;
}

std::optional<ProfileDocument::Section> ProfileDocument::FindSection(std::string_view section) const {
  const std::size_t header = Find(Kind::kHeader, 0, TrimSpaces(section));
  if (header == kNone) return std::nullopt;
  return Section(*this, lines_[header].section);
}

std::size_t ProfileDocument::Section::LineOf(std::string_view key) const {
  return document_->Find(Kind::kKey, number_, TrimSpaces(key));
}

std::optional<std::string> ProfileDocument::Section::Get(std::string_view key) const {
  const std::size_t line = LineOf(key);
  if (line == kNone) return std::nullopt;
  return std::string(ValueOf(document_->TextOf(line)));
}

std::optional<std::string> ProfileDocument::GetAsWritten(std::string_view section,
                                                         std::string_view key) const {
  const std::size_t line = FindKey(section, key);
  if (line == kNone) return std::nullopt;
  const std::string_view text = TextOf(line);
  const LineParts parts = ReadLine(text);
  return std::string(text.substr(parts.value_begin, parts.content - parts.value_begin));
}

void ProfileDocument::ForEachKey(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) const {
  std::string_view section;
  bool first_section = false;  // the first section of its name: the one Get reads
  for (std::size_t line = 0; line < lines_.size(); ++line) {
    const std::string_view name = NameOf(line);
    if (lines_[line].kind == Kind::kHeader) {
      section = name;
      first_section = Find(Kind::kHeader, 0, name) == line;
    } else if (first_section && Find(Kind::kKey, lines_[line].section, name) == line) {
      visit(section, name, ValueOf(TextOf(line)));
    }
  }
}

ProfileDocument::Change ProfileDocument::Set(std::string_view section_name, std::string_view key,
                                             const std::optional<std::string_view>& value) {
  section_name = TrimSpaces(section_name);
  key = TrimSpaces(key);
  const std::size_t header = Find(Kind::kHeader, 0, section_name);
  const std::size_t line = header == kNone ? kNone : Find(Kind::kKey, lines_[header].section, key);
  Change change;
  if (line != kNone) change.before = std::string(ValueOf(TextOf(line)));
  const std::size_t now = Write(header, line, section_name, key, value);
  if (now != kNone) {
    change.after = std::string(ValueOf(TextOf(now)));
  } else {
    change.after = Get(section_name, key);
  }
  return change;
}

std::size_t ProfileDocument::Write(std::size_t header, std::size_t line,
                                   std::string_view section_name, std::string_view key,
                                   const std::optional<std::string_view>& value) {
  if (line != kNone && value && !HasLineBreak(*value)) {
    // Everything before the value (indentation, the key's spelling, blanks around "=") and the
    // line's own ending stay; only the value bytes change. A value that brings its own leading
    // blanks replaces the old ones, so it stands exactly as given and writing it again changes
    // nothing (blanks written before it must not pile up).
    const LineParts parts = ReadLine(TextOf(line));
    const std::size_t from =
        (!value->empty() && IsBlank(value->front())) ? parts.equals + 1 : parts.value_begin;
    ReplaceInLine(line, from, parts.content, *value);
    return line;
  }
  CloseGap();
  if (header == kNone) {
    if (!value) return kNone;  // removing a key of a missing section changes nothing
    // A new section at the end, after a line break if the file lacks a final one.
    const std::string ending(FileEnding(bytes_));
    std::string added;
    if (bytes_.size() > MarkSize(bytes_) && !IsLineBreak(bytes_.back())) added = ending;
    added.append("[").append(section_name).append("]").append(ending);
    added.append(key).append("=").append(*value).append(ending);
    Replace(bytes_.size(), bytes_.size(), added, lines_.size());
    Parse();
    return kNone;
  }

  const std::uint32_t section = lines_[header].section;
  if (line != kNone && !value) {
    // The line goes with its ending. A lone CR before it and an LF after it now read as one
    // CR LF, which joins two lines.
    const Line removed = lines_[line];
    RemoveLine(line);
    Replace(removed.begin, removed.end, {}, line);
    if (removed.begin > 0 && removed.begin < bytes_.size() && bytes_[removed.begin - 1] == '\r' &&
        bytes_[removed.begin] == '\n') {
      Parse();
    }
    return kNone;  // a later key of the same name may now be the one read
  }
  if (line != kNone) {
    // A value with a line break: written as any value, then the lines it makes are read.
    const LineParts parts = ReadLine(TextOf(line));
    const std::size_t begin = lines_[line].begin;
    const std::size_t from =
        begin + ((!value->empty() && IsBlank(value->front())) ? parts.equals + 1 : parts.value_begin);
    Replace(from, begin + parts.content, *value, line + 1);
    Parse();
    return kNone;
  }
  if (!value) return kNone;  // removing a missing key changes nothing

  // After the section's last key line, or after the header of a section without keys. The new
  // line takes the ending of the line it follows, so it cannot run into what already follows
  // that ending (a lone CR followed by an LF would read as one CR LF); an unterminated line gets
  // the file's ending first, and so does the new line.
  std::size_t after = header;
  while (after + 1 < lines_.size() && lines_[after + 1].kind == Kind::kKey) ++after;
  std::string ending(EndingOf(TextOf(after)));
  if (ending.empty()) {
    ending = FileEnding(bytes_);
    Replace(lines_[after].end, lines_[after].end, ending, after + 1);
    lines_[after].end += static_cast<std::uint32_t>(ending.size());
  }
  std::string added;
  added.append(key).append("=").append(*value).append(ending);
  const std::uint32_t at = lines_[after].end;
  Replace(at, at, added, after + 1);
  if (HasLineBreak(key) || HasLineBreak(*value) || ReadLine(added).kind != LineParts::kKey) {
    Parse();  // the new text is no single key line
    return kNone;
  }
  InsertLine(after + 1, Line{at, static_cast<std::uint32_t>(at + added.size()), section, Kind::kKey});
  return kNone;  // its name reads as the key's only where the key holds no "="
}

void ProfileDocument::Replace(std::size_t from, std::size_t to, std::string_view text,
                              std::size_t moved) {
  CheckSize(bytes_.size() - (to - from) + text.size());
  bytes_.replace(from, to - from, text);
  if (text.size() == to - from) return;  // nothing after it moves
  ShiftLines(moved, lines_.size(), text.size() - (to - from));
}

void ProfileDocument::ReplaceInLine(std::size_t line, std::size_t from, std::size_t to,
                                    std::string_view text) {
  MoveGap(line);
  const std::size_t begin = lines_[line].begin;
  const std::size_t end = lines_[line].end;  // where the gap begins
  if (text.size() > (to - from) + gap_size_) {
    // A larger gap: an eighth of the document more, so that a run of changes rarely needs one.
    const std::size_t more = text.size() - (to - from) + bytes_.size() / 8 + 64;
    CheckSize(bytes_.size() + more);
    bytes_.insert(gap_, more, '\0');
    gap_size_ += more;
    ShiftLines(gap_line_, lines_.size(), more);
  }
  // The rest of the line (its ending) moves to where the text ends, which the gap makes room for
  // (or grows by).
  const std::size_t new_end = end - (to - from) + text.size();
  std::memmove(bytes_.data() + begin + from + text.size(), bytes_.data() + begin + to, end - begin - to);
  if (!text.empty()) std::memcpy(bytes_.data() + begin + from, text.data(), text.size());
  gap_size_ = gap_size_ + end - new_end;
  gap_ = new_end;
  lines_[line].end = static_cast<std::uint32_t>(new_end);
}

void ProfileDocument::MoveGap(std::size_t line) {
  const std::size_t next = line == kNone ? lines_.size() : line + 1;  // the first line after it
  if (gap_size_ == 0) {
    gap_ = line == kNone ? bytes_.size() : lines_[line].end;
    gap_line_ = next;
    return;
  }
  // Where the gap goes, counted in the bytes as they read without it.
  const std::size_t place = line == kNone ? bytes_.size() - gap_size_
                                          : lines_[line].end - (line >= gap_line_ ? gap_size_ : 0);
  if (place > gap_) {
    // Forward: the bytes up to `place` move back over the gap, with their lines.
    std::memmove(bytes_.data() + gap_, bytes_.data() + gap_ + gap_size_, place - gap_);
    ShiftLines(gap_line_, next, 0 - gap_size_);
  } else if (place < gap_) {
    // Back: the bytes from `place` on move forward over the gap, with their lines.
    std::memmove(bytes_.data() + place + gap_size_, bytes_.data() + place, gap_ - place);
    ShiftLines(next, gap_line_, gap_size_);
  }
  gap_ = place;
  gap_line_ = next;
}

void ProfileDocument::CloseGap() {
  if (gap_size_ == 0) return;
  MoveGap(kNone);
  bytes_.resize(bytes_.size() - gap_size_);
  gap_size_ = 0;
}

void ProfileDocument::ShiftLines(std::size_t first, std::size_t last, std::size_t by) {
  for (std::size_t line = first; line < last; ++line) {
    lines_[line].begin = static_cast<std::uint32_t>(lines_[line].begin + by);
    lines_[line].end = static_cast<std::uint32_t>(lines_[line].end + by);
  }
}

void ProfileDocument::InsertLine(std::size_t at, const Line& line) {
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), line);
  const LineParts parts = ReadLine(TextOf(at));
  NoteName(at, parts.name_begin, parts.name_size);
  for (std::uint64_t& entry : index_) entry += LineOf(entry) >= at ? 1 : 0;
  const std::uint64_t entry = IndexEntry(HashOf(at), at);
  index_.insert(std::lower_bound(index_.begin(), index_.end(), entry), entry);
}

void ProfileDocument::RemoveLine(std::size_t at) {
  index_.erase(std::lower_bound(index_.begin(), index_.end(), IndexEntry(HashOf(at), at)));
  for (std::uint64_t& entry : index_) entry -= LineOf(entry) > at ? 1 : 0;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace dat
