#include "datfile/profile_document.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "datfile/text.h"

namespace dat {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view TrimSpaceTabVt(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Names match with ASCII letters folded: the one rule of which names are the same.
bool SameNames(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;  // most names are asked for as they are written
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// A hash that names that match share, for names of one group (`seed`): eight bytes at a time,
// each with its 0x20 bit set (which is all that tells an ASCII letter's cases apart), mixed by a
// multiplication.
std::uint32_t HashName(std::string_view name, std::uint64_t seed) {
  constexpr std::uint64_t kCaseBits = 0x2020202020202020u;
  constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = seed * kMix + name.size();
  auto mix = [&](std::uint64_t word) {
    hash = (hash ^ (word | kCaseBits)) * kMix;
    hash ^= hash >> 32;
  };
  auto word_at = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    return word;
  };
  std::size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) mix(word_at(at));
  if (at < name.size() && name.size() >= 8) {
    mix(word_at(name.size() - 8));  // the last eight bytes, some of them mixed in already
  } else if (at < name.size()) {
    std::uint64_t word = 0;
    for (const char c : name) word = word << 8 | static_cast<unsigned char>(c);
    mix(word);
  }
  return static_cast<std::uint32_t>((hash * kMix) >> 32);
}

// Where the UTF-8 mark ends, or 0 without one.
std::size_t MarkSize(std::string_view bytes) {
  return bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark ? kUtf8Mark.size() : 0;
}

// One line as the reading rules see it, in offsets from the line's start.
struct LineParts {
  enum Kind { kOther, kHeader, kKey } kind = kOther;
  std::size_t content = 0;  // without the line ending
  std::size_t name_begin = 0, name_size = 0;
  std::size_t equals = 0;       // a key's first "="
  std::size_t value_begin = 0;  // after "=" and the blanks after it
};

// The size of the line that starts `text`, with its ending.
std::size_t LineSize(std::string_view text) {
  // The first LF, then a CR before it (two quick searches, never past the line).
  const auto* begin = text.data();
  const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', text.size()));
  const std::size_t lf_at = lf == nullptr ? text.size() : static_cast<std::size_t>(lf - begin);
  const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', lf_at));
  if (cr == nullptr) return lf == nullptr ? text.size() : lf_at + 1;
  const auto cr_at = static_cast<std::size_t>(cr - begin);
  return cr_at + (cr_at + 1 == lf_at ? 2 : 1);
}

// The size of `text`, one line, without its ending.
std::size_t ContentSize(std::string_view text) {
  std::size_t stop = text.size();
  if (stop > 0 && text[stop - 1] == '\n') --stop;
  if (stop > 0 && text[stop - 1] == '\r') --stop;
  return stop;
}

// Reads `text`, one line with its ending (if any).
LineParts ReadLine(std::string_view text) {
  LineParts line;
  const std::size_t stop = ContentSize(text);
  line.content = stop;

  const std::string_view content = text.substr(0, stop);
  std::size_t first = 0;
  while (first < stop && IsBlank(content[first])) ++first;
  if (first == stop || content[first] == ';') return line;  // blank, or a comment
  auto set_name = [&](std::size_t from, std::size_t to) {
    const std::string_view name = TrimSpaceTabVt(content.substr(from, to - from));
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

// A key's value after the reading rules, from what its line holds after "=" up to its ending:
// trimmed, outer quotes removed.
std::string_view ValueIn(std::string_view after_equals) {
  std::string_view value = TrimSpaceTabVt(after_equals);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The value of the key line `line`, read as `parts`.
std::string_view ValueOf(std::string_view line, const LineParts& parts) {
  return ValueIn(line.substr(parts.value_begin, parts.content - parts.value_begin));
}
std::string_view ValueOf(std::string_view line) { return ValueOf(line, ReadLine(line)); }

// The line ending that `line` ends with ("" for none).
std::string_view EndingOf(std::string_view line) { return line.substr(ContentSize(line)); }

// The first line ending in `bytes`, CR LF when there is none.
std::string_view FileEnding(std::string_view bytes) {
  const std::string_view ending = EndingOf(bytes.substr(0, LineSize(bytes)));
  return ending.empty() ? "\r\n" : ending;
}

void CheckSize(std::size_t size) {
  if (size >= UINT32_MAX) throw std::length_error("a settings document of 4 GiB or more");
}

// A line's number must fit where a key line keeps its header's (28 bits): never reached from a
// file, which is at most 256 MiB, two bytes a line at the least.
void CheckLines(std::size_t lines) {
  if (lines >= std::size_t{1} << 28) throw std::length_error("a settings document of 2^28 lines or more");
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes) : bytes_(std::move(bytes)) { Parse(); }

void ProfileDocument::Parse() {
  CheckSize(bytes_.size());
  lines_.clear(), index_.clear(), texts_.clear(), added_after_.clear();
  std::uint32_t header = 0;  // the line of the section's header
  lone_cr_ = false;
  for (std::size_t at = MarkSize(bytes_); at < bytes_.size();) {
    const std::string_view rest = std::string_view(bytes_).substr(at);
    const std::string_view text = rest.substr(0, LineSize(rest));
    const LineParts parts = ReadLine(text);
    lone_cr_ = lone_cr_ || text.back() == '\r';
    const auto begin = static_cast<std::uint32_t>(at);
    at += text.size();
    // Lines before the first header are no keys.
    if (parts.kind == LineParts::kOther || (parts.kind == LineParts::kKey && lines_.empty())) continue;
    CheckLines(lines_.size());
    const bool key = parts.kind == LineParts::kKey;
    if (!key) header = static_cast<std::uint32_t>(lines_.size());
    lines_.push_back(Line{begin, static_cast<std::uint32_t>(parts.name_begin),
                          static_cast<std::uint32_t>(parts.name_size), header, key});
  }
  read_lines_ = lines_.size();
  // The headers first: of headers of one name, only the first one's keys are ever looked up.
  index_.reserve(read_lines_);
  for (std::size_t line = 0; line < read_lines_; ++line) {
    if (!lines_[line].key) index_.push_back(EntryOf(HeaderHash(NameOf(line)), line));
  }
  std::sort(index_.begin(), index_.end());
  std::vector<bool> repeated(read_lines_);  // by line: a header that repeats an earlier one's name
  for (std::size_t at = 0; at < index_.size(); ++at) {
    const auto line = static_cast<std::uint32_t>(index_[at]);
    for (std::size_t earlier = at; earlier-- > 0 && index_[earlier] >> 32 == index_[at] >> 32;) {
      if (SameNames(NameOf(static_cast<std::uint32_t>(index_[earlier])), NameOf(line))) {
        repeated[line] = true;
        break;
      }
    }
  }
  // Then the keys of those sections (each after its header), and the whole index sorted once.
  std::uint32_t section_hash = 0;
  for (std::size_t line = 0; line < read_lines_; ++line) {
    const Line& read = lines_[line];
    if (!read.key) {
      section_hash = HeaderHash(NameOf(line));
    } else if (!repeated[read.header]) {
      index_.push_back(EntryOf(KeyHash(section_hash, NameOf(line)), line));
    }
  }
  std::sort(index_.begin(), index_.end());
}

void ProfileDocument::ReadAfresh() {
  DropIndex();
  bytes_ = bytes();
  Parse();
}

void ProfileDocument::DropIndex() { std::vector<Entry>().swap(index_); }

std::string_view ProfileDocument::AsRead(std::size_t line) const {
  const std::string_view rest = std::string_view(bytes_).substr(lines_[line].begin);
  return rest.substr(0, LineSize(rest));
}

std::string_view ProfileDocument::TextOf(std::size_t line) const {
  return lines_[line].changed ? std::string_view(FindText(line)->second) : AsRead(line);
}

std::string_view ProfileDocument::NameOf(std::size_t line) const {
  // A line as read keeps its name where it was read whatever Set changed after it; an added
  // line's name is in its text.
  const Line& of = lines_[line];
  if (line < read_lines_) return std::string_view(bytes_).substr(of.begin + of.name_begin, of.name_size);
  return std::string_view(FindText(line)->second).substr(of.name_begin, of.name_size);
}

std::vector<std::pair<std::size_t, std::string>>::const_iterator ProfileDocument::FindText(
    std::size_t line) const {
  if (!texts_.empty() && texts_.back().first < line) return texts_.end();
  return std::partition_point(texts_.begin(), texts_.end(), [&](const auto& text) { return text.first < line; });
}

void ProfileDocument::SetText(std::size_t line, std::string text) {
  // Mostly in the order of the lines: then the new text goes at the end.
  const auto at = texts_.begin() + (FindText(line) - texts_.cbegin());
  if (at != texts_.end() && at->first == line) {
    at->second = std::move(text);
  } else {
    texts_.emplace(at, line, std::move(text));
  }
  lines_[line].changed = 1;
}

std::uint32_t ProfileDocument::HeaderHash(std::string_view name) { return HashName(name, 0); }

std::uint32_t ProfileDocument::KeyHash(std::uint32_t section_hash, std::string_view key) {
  return HashName(key, section_hash);
}

void ProfileDocument::Index(std::size_t line) {
  const std::uint32_t section_hash = HeaderHash(NameOf(lines_[line].header));
  const Entry entry = EntryOf(KeyHash(section_hash, NameOf(line)), line);
  index_.insert(std::upper_bound(index_.begin(), index_.end(), entry), entry);
}

std::size_t ProfileDocument::FindHeader(std::string_view name) const {
  const std::uint32_t hash = HeaderHash(name);
  for (auto at = std::lower_bound(index_.begin(), index_.end(), EntryOf(hash, 0));
       at != index_.end() && (*at >> 32) == hash; ++at) {
    const auto line = static_cast<std::uint32_t>(*at);
    if (!lines_[line].key && SameNames(NameOf(line), name)) return line;
  }
  return kNone;
}

std::size_t ProfileDocument::FindKey(std::string_view section, std::string_view key) const {
  const std::uint32_t hash = KeyHash(HeaderHash(section), key);
  for (auto at = std::lower_bound(index_.begin(), index_.end(), EntryOf(hash, 0));
       at != index_.end() && (*at >> 32) == hash; ++at) {
    const auto line = static_cast<std::uint32_t>(*at);
    const Line& found = lines_[line];
    if (found.key && !found.removed && SameNames(NameOf(line), key) &&
        SameNames(NameOf(found.header), section)) {
      return line;
    }
  }
  return kNone;
}

ProfileDocument::KeyPlace ProfileDocument::KeyLine(std::string_view section, std::string_view key) const {
  section = TrimSpaces(section);
  const std::size_t line = FindKey(section, TrimSpaces(key));
  if (line != kNone) return {lines_[line].header, line};
  return {FindHeader(section), kNone};
}

bool ProfileDocument::HasSection(std::string_view section) const {
  return FindHeader(TrimSpaces(section)) != kNone;
}

std::optional<std::string> ProfileDocument::Get(std::string_view section, std::string_view key) const {
  const std::size_t line = KeyLine(section, key).line;
  if (line == kNone) return std::nullopt;
  return std::string(ValueOf(TextOf(line)));
}

std::optional<std::string> ProfileDocument::GetAsWritten(std::string_view section,
                                                         std::string_view key) const {
  const std::size_t line = KeyLine(section, key).line;
  if (line == kNone) return std::nullopt;
  const LineParts parts = ReadLine(TextOf(line));
  return std::string(TextOf(line).substr(parts.value_begin, parts.content - parts.value_begin));
}

void ProfileDocument::ForEachKey(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) const {
  if (!texts_.empty()) {
    ProfileDocument(bytes()).ForEachKey(visit);  // the lines in the order bytes() writes them
    return;
  }
  std::string_view section;
  bool first_section = false;  // the first section of its name: the one Get reads
  for (std::size_t line = 0; line < lines_.size(); ++line) {
    const std::string_view name = NameOf(line);
    if (!lines_[line].key) {
      section = name;
      first_section = FindHeader(name) == line;
    } else if (first_section && FindKey(section, name) == line) {
      visit(section, name, ValueOf(TextOf(line)));
    }
  }
}

ProfileDocument::Change ProfileDocument::Set(std::string_view section_name, std::string_view key,
                                             const std::optional<std::string_view>& value) {
  section_name = TrimSpaces(section_name);
  key = TrimSpaces(key);
  const auto [header, line] = KeyLine(section_name, key);
  Change change;
  if (line != kNone) {
    const std::string_view text = TextOf(line);
    const LineParts parts = ReadLine(text);
    change.before = std::string(ValueOf(text, parts));
    if (value) {
      // Only the value bytes change; a value with leading blanks of its own replaces the old ones.
      // The line then reads as the value does after "=".
      const bool own_blanks = !value->empty() && IsBlank(value->front());
      const std::size_t from = own_blanks ? parts.equals + 1 : parts.value_begin;
      std::string changed;
      changed.reserve(from + value->size() + (text.size() - parts.content));
      changed.append(text.substr(0, from)).append(*value).append(text.substr(parts.content));
      SetText(line, std::move(changed));
      if (value->find('\r') == kNpos && value->find('\n') == kNpos) {
        change.after = std::string(ValueIn(*value));
        return change;
      }
      ReadAfresh();  // the lines it makes are read
    } else {
      // A lone CR before the line and an LF after it would now read as one CR LF.
      lines_[line].removed = 1;
      if (lone_cr_) ReadAfresh();
    }
  } else if (value) {
    AddKey(header, section_name, key, *value);
  }  // removing a missing key, or a key of a missing section, changes nothing
  change.after = Get(section_name, key);  // after a removal, a later key of the name may read
  return change;
}

void ProfileDocument::AddKey(std::size_t header, std::string_view section_name, std::string_view key,
                             std::string_view value) {
  const std::string ending(FileEnding(bytes_));
  if (header == kNone) {
    // A new section at the end (after a line break the text lacks), read with the rest.
    DropIndex();
    std::string text = bytes();
    if (text.size() > MarkSize(text) && text.back() != '\n' && text.back() != '\r') text.append(ending);
    text.append("[").append(section_name).append("]").append(ending);
    text.append(key).append("=").append(value).append(ending);
    bytes_ = std::move(text);
    Parse();
    return;
  }
  // The new line takes the ending of the line it follows (a lone CR then an LF would read as one
  // CR LF); an unterminated line gets the file's ending first, and so does the new line.
  const auto [read, last] = LastLineOf(header);
  std::string last_ending(EndingOf(TextOf(last)));
  if (last_ending.empty()) {
    SetText(last, std::string(TextOf(last)).append(ending));
    last_ending = ending;
  }
  std::string text = std::string(key).append("=").append(value).append(last_ending);
  const LineParts parts = ReadLine(text);
  if (LineSize(text) != text.size() || parts.kind != LineParts::kKey) {
    SetText(last, std::string(TextOf(last)).append(text));  // lines that read as others
    ReadAfresh();
    return;
  }
  const std::size_t added = lines_.size();
  CheckLines(added);
  lines_.push_back(Line{0, static_cast<std::uint32_t>(parts.name_begin),
                        static_cast<std::uint32_t>(parts.name_size), static_cast<std::uint32_t>(header), 1});
  SetText(added, std::move(text));
  added_after_[read].push_back(added);
  lines_[read].followed = 1;
  Index(added);
}

ProfileDocument::LastLine ProfileDocument::LastLineOf(std::size_t header) const {
  // Back from the next header: the first line written, or with a line written after it.
  std::size_t next = header + 1;
  while (next < read_lines_ && lines_[next].key) ++next;
  for (std::size_t line = next; line-- > header;) {
    if (lines_[line].followed) {
      const std::vector<std::size_t>& added = added_after_.at(line);
      for (auto at = added.rbegin(); at != added.rend(); ++at) {
        if (!lines_[*at].removed) return {line, *at};
      }
    }
    if (line == header || !lines_[line].removed) return {line, line};
  }
  return {header, header};
}

std::string ProfileDocument::bytes() const {
  std::string text;
  text.reserve(bytes_.size());
  std::size_t copied = 0;  // bytes_ up to here are written: untouched spans are copied whole
  for (std::size_t line = 0; line < read_lines_; ++line) {
    const Line& read = lines_[line];
    if (!read.removed && !read.changed && !read.followed) continue;
    text.append(bytes_, copied, read.begin - copied);
    if (!read.removed) text.append(TextOf(line));
    if (read.followed) {
      for (const std::size_t added : added_after_.at(line)) {
        if (!lines_[added].removed) text.append(TextOf(added));
      }
    }
    copied = read.begin + AsRead(line).size();
  }
  text.append(bytes_, copied);
  CheckSize(text.size());
  return text;
}

}  // namespace dat
