#include "datfile/profile_document.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "datfile/text.h"

namespace dat {
namespace {

constexpr std::size_t kNpos = std::string_view::npos;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Where the first CR or LF at or after `from` is, or npos. (Two vectorised scans: the standard
// find_first_of looks every byte up in its set one call at a time.)
std::size_t FindLineBreak(std::string_view text, std::size_t from) {
  if (from >= text.size()) return kNpos;
  const char* begin = text.data() + from;
  const std::size_t size = text.size() - from;
  const void* lf = std::memchr(begin, '\n', size);
  const std::size_t before_lf = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : size;
  const void* cr = std::memchr(begin, '\r', before_lf);
  if (cr != nullptr) return from + static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
  return lf ? from + before_lf : kNpos;
}

bool HasLineBreak(std::string_view text) { return FindLineBreak(text, 0) != kNpos; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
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

// FNV-1a over the name with ASCII letters folded, seeded with the section for keys.
std::uint64_t NameHash(std::uint64_t seed, std::string_view name) {
  std::uint64_t hash = 14695981039346656037ULL ^ (seed * 0x9E3779B97F4A7C15ULL);
  for (char c : name) {
    hash ^= static_cast<unsigned char>(AsciiLower(c));
    hash *= 1099511628211ULL;
  }
  return hash ^ (hash >> 29);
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

// Reads the line that starts `text`.
LineParts ReadLine(std::string_view text) {
  LineParts line;
  const std::size_t stop = std::min(FindLineBreak(text, 0), text.size());
  line.content = stop;
  line.size = stop;
  if (stop < text.size()) line.size += (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n') ? 2 : 1;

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

std::string_view NameOf(std::string_view text) {
  const LineParts parts = ReadLine(text);
  return text.substr(parts.name_begin, parts.name_size);
}

// The value of a key line after the reading rules: trimmed, one pair of identical outer quotes
// removed.
std::string_view ValueOf(std::string_view text) {
  const LineParts parts = ReadLine(text);
  std::string_view value = TrimBlanks(text.substr(parts.value_begin, parts.content - parts.value_begin));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// The line ending that `text` ends with ("" for none).
std::string_view EndingOf(std::string_view text) {
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") return text.substr(text.size() - 2);
  if (!text.empty() && (text.back() == '\r' || text.back() == '\n')) return text.substr(text.size() - 1);
  return {};
}

}  // namespace

ProfileDocument::ProfileDocument(std::string bytes) : store_(std::move(bytes)) {
  if (store_.size() >= kNone) throw std::length_error("a settings document of 4 GiB or more");
  // Room for every header and key line at once: each has a "[" or an "=", and no more of them
  // than there are lines. (Growing step by step would copy the lines and rebuild the index
  // again and again in a large file.)
  std::size_t keys = 0, headers = 0, breaks = 1;
  for (const char c : store_) {
    keys += c == '=' ? 1 : 0;
    headers += c == '[' ? 1 : 0;
    breaks += (c == '\n' || c == '\r') ? 1 : 0;
  }
  const std::size_t expected = std::min(keys + headers, breaks);
  lines_.reserve(expected + 1);
  last_keys_.reserve(std::min(headers, breaks));
  std::size_t slots = 16;
  while (slots < 2 * expected) slots *= 2;
  slots_.assign(slots, Slot{});
  std::uint32_t begin = 0;
  if (std::string_view(store_).substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    LinkAfter(kNone, 0, static_cast<std::uint32_t>(kUtf8Mark.size()), Kind::kOther, kNone);
    begin = static_cast<std::uint32_t>(kUtf8Mark.size());
  }
  ReadFrom(begin);
}

std::string_view ProfileDocument::TextOf(std::uint32_t line) const {
  return std::string_view(store_).substr(lines_[line].begin, lines_[line].size);
}

std::uint32_t ProfileDocument::Store(std::string_view text) {
  if (store_.size() + text.size() >= kNone) {
    throw std::length_error("a settings document of 4 GiB or more");
  }
  const auto begin = static_cast<std::uint32_t>(store_.size());
  store_.append(text);
  return begin;
}

void ProfileDocument::ReadFrom(std::uint32_t begin) {
  const std::string_view text = store_;
  std::uint32_t section = last_ == kNone ? kNone : lines_[last_].section;
  // Lines are indexed a few at a time, their slots asked of memory first: in a large file each
  // look-up would otherwise wait for memory on its own.
  struct Pending {
    std::uint32_t line;
    std::uint32_t hash;
    std::string_view name;
  };
  std::array<Pending, 16> pending;
  std::size_t waiting = 0;
  auto index_pending = [&] {
    for (std::size_t i = 0; i < waiting; ++i) {
      __builtin_prefetch(&slots_[pending[i].hash & (slots_.size() - 1)]);
    }
    for (std::size_t i = 0; i < waiting; ++i) Index(pending[i].line, pending[i].name, pending[i].hash);
    waiting = 0;
  };
  for (std::size_t pos = begin; pos < text.size();) {
    const LineParts parts = ReadLine(text.substr(pos));
    const auto begin_of_line = static_cast<std::uint32_t>(pos);
    const auto size = static_cast<std::uint32_t>(parts.size);
    pos += parts.size;
    Kind kind = Kind::kOther;
    if (parts.kind == LineParts::kHeader) {
      section = static_cast<std::uint32_t>(last_keys_.size());
      last_keys_.push_back(kNone);
      kind = Kind::kHeader;
    } else if (parts.kind == LineParts::kKey && section != kNone) {
      kind = Kind::kKey;
    } else if (last_ != kNone && lines_[last_].kind == Kind::kOther &&
               lines_[last_].begin + lines_[last_].size == begin_of_line &&
               lines_[last_].size + size <= Line::kMaxSize) {
      lines_[last_].size += size;  // one more line of a run of others
      continue;
    }
    const std::uint32_t number = LinkAfter(last_, begin_of_line, size, kind, section);
    if (kind == Kind::kKey) last_keys_[section] = number;
    if (kind == Kind::kOther) continue;
    const std::string_view name = text.substr(pos - size + parts.name_begin, parts.name_size);
    pending[waiting++] = {number, HashOf(kind, section, name), name};
    if (waiting == pending.size()) index_pending();
  }
  index_pending();
}

std::uint32_t ProfileDocument::LinkAfter(std::uint32_t after, std::uint32_t begin,
                                         std::uint32_t size, Kind kind, std::uint32_t section) {
  if (size > Line::kMaxSize) throw std::length_error("a settings line of 256 MiB or more");
  const auto number = static_cast<std::uint32_t>(lines_.size());
  Line& added = lines_.emplace_back();
  added.begin = begin;
  added.size = size;
  added.kind = kind;
  added.section = section;
  added.prev = after;
  added.next = after == kNone ? first_ : lines_[after].next;
  (added.prev == kNone ? first_ : lines_[added.prev].next) = number;
  (added.next == kNone ? last_ : lines_[added.next].prev) = number;
  return number;
}

void ProfileDocument::ChangeText(std::uint32_t line, std::string_view text) {
  if (text.size() > Line::kMaxSize) throw std::length_error("a settings line of 256 MiB or more");
  const std::uint32_t begin = Store(text);
  lines_[line].begin = begin;
  lines_[line].size = static_cast<std::uint32_t>(text.size());
}

std::string ProfileDocument::bytes() const {
  std::size_t size = 0;
  for (std::uint32_t line = first_; line != kNone; line = lines_[line].next) size += lines_[line].size;
  std::string bytes;
  bytes.reserve(size);
  for (std::uint32_t line = first_; line != kNone; line = lines_[line].next) bytes.append(TextOf(line));
  return bytes;
}

std::string_view ProfileDocument::FileEnding() const {
  for (std::uint32_t line = first_; line != kNone; line = lines_[line].next) {
    const std::string_view text = TextOf(line);
    const std::size_t stop = FindLineBreak(text, 0);
    if (stop != kNpos) return text.substr(stop, ReadLine(text.substr(stop)).size);
  }
  return "\r\n";
}

std::optional<std::string> ProfileDocument::Get(std::string_view section,
                                                std::string_view key) const {
  const std::uint32_t header = Find(Kind::kHeader, kNone, TrimSpaces(section));
  if (header == kNone) return std::nullopt;
  const std::uint32_t line = Find(Kind::kKey, lines_[header].section, TrimSpaces(key));
  if (line == kNone) return std::nullopt;
  return std::string(ValueOf(TextOf(line)));
}

void ProfileDocument::ForEachKey(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) const {
  std::uint32_t header = kNone;
  for (std::uint32_t line = first_; line != kNone; line = lines_[line].next) {
    const Line& key = lines_[line];
    if (key.kind == Kind::kHeader) header = line;
    if (key.kind != Kind::kKey || !key.indexed) continue;
    if (!lines_[header].indexed) continue;  // a later section of the same name
    visit(NameOf(TextOf(header)), NameOf(TextOf(line)), ValueOf(TextOf(line)));
  }
}

void ProfileDocument::Set(std::string_view section_name, std::string_view key,
                          const std::optional<std::string_view>& value) {
  section_name = TrimSpaces(section_name);
  key = TrimSpaces(key);
  const std::uint32_t header = Find(Kind::kHeader, kNone, section_name);

  if (header == kNone) {
    if (!value) return;  // removing a key of a missing section changes nothing
    // A new section at the end, after a line break if the file lacks a final one.
    const std::string ending(FileEnding());
    const bool only_the_mark =
        first_ != kNone && last_ == first_ && lines_[first_].begin == 0 && TextOf(first_) == kUtf8Mark;
    if (last_ != kNone && !only_the_mark && EndingOf(TextOf(last_)).empty()) {
      ChangeText(last_, std::string(TextOf(last_)) + ending);
    }
    std::string added;
    added.append("[").append(section_name).append("]").append(ending);
    added.append(key).append("=").append(*value).append(ending);
    ReadFrom(Store(added));
    return;
  }

  const std::uint32_t section = lines_[header].section;
  const std::uint32_t line = Find(Kind::kKey, section, key);
  if (line != kNone && !value) {
    Remove(line);
    return;
  }
  if (line != kNone) {
    // Everything before the value (indentation, the key's spelling, blanks around "=") and the
    // line's own ending stay; only the value bytes change. A value that brings its own leading
    // blanks replaces the old ones, so it stands exactly as given and writing it again changes
    // nothing (blanks written before it must not pile up).
    const std::string_view old = TextOf(line);
    const LineParts parts = ReadLine(old);
    const std::size_t from =
        (!value->empty() && IsBlank(value->front())) ? parts.equals + 1 : parts.value_begin;
    std::string changed;
    changed.reserve(from + value->size() + (old.size() - parts.content));
    changed.append(old.substr(0, from)).append(*value).append(old.substr(parts.content));
    ChangeText(line, changed);
    if (HasLineBreak(*value)) Reparse();  // the value makes lines of its own
    return;
  }
  if (!value) return;  // removing a missing key changes nothing

  // After the section's last key line, or after the header of a section without keys. The new
  // line takes the ending of the line it follows, so it cannot run into what already follows
  // that ending (a lone CR followed by an LF would read as one CR LF); an unterminated line gets
  // the file's ending first, and so does the new line.
  const std::uint32_t after = last_keys_[section] != kNone ? last_keys_[section] : header;
  std::string_view ending = EndingOf(TextOf(after));
  std::string file_ending;
  if (ending.empty()) {
    file_ending = FileEnding();
    ChangeText(after, std::string(TextOf(after)) + file_ending);
    ending = file_ending;
  }
  std::string added;
  added.append(key).append("=").append(*value).append(ending);
  if (HasLineBreak(key) || HasLineBreak(*value) || ReadLine(added).kind != LineParts::kKey) {
    InsertAndReparse(after, added);
    return;
  }
  const std::uint32_t number =
      LinkAfter(after, Store(added), static_cast<std::uint32_t>(added.size()), Kind::kKey, section);
  last_keys_[section] = number;
  Index(number, NameOf(TextOf(number)));
}

void ProfileDocument::Remove(std::uint32_t line) {
  Line& removed = lines_[line];
  const std::uint32_t prev = removed.prev;
  const std::uint32_t next = removed.next;
  std::uint32_t& last_key = last_keys_[removed.section];
  if (last_key == line) {
    // The section's last key is now the one before it, if any before its header.
    last_key = kNone;
    for (std::uint32_t at = prev; lines_[at].kind != Kind::kHeader; at = lines_[at].prev) {
      if (lines_[at].kind == Kind::kKey) {
        last_key = at;
        break;
      }
    }
  }
  Unindex(line);
  removed.kind = Kind::kGone;
  (prev == kNone ? first_ : lines_[prev].next) = next;
  (next == kNone ? last_ : lines_[next].prev) = prev;
  // A lone CR before the removed line and an LF after it now read as one CR LF.
  if (prev != kNone && next != kNone && EndingOf(TextOf(prev)) == "\r" &&
      TextOf(next).front() == '\n') {
    Reparse();
  }
}

void ProfileDocument::InsertAndReparse(std::uint32_t after, std::string_view text) {
  LinkAfter(after, Store(text), static_cast<std::uint32_t>(text.size()), Kind::kOther, kNone);
  Reparse();
}

void ProfileDocument::Reparse() { *this = ProfileDocument(bytes()); }

std::uint32_t ProfileDocument::HashOf(Kind kind, std::uint32_t section, std::string_view name) {
  const std::uint64_t hash = NameHash(kind == Kind::kHeader ? 0 : std::uint64_t{section} + 1, name);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::uint32_t ProfileDocument::Find(Kind kind, std::uint32_t section, std::string_view name) const {
  return Find(kind, section, name, HashOf(kind, section, name));
}

std::uint32_t ProfileDocument::Find(Kind kind, std::uint32_t section, std::string_view name,
                                    std::uint32_t hash) const {
  if (slots_.empty()) return kNone;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot slot = slots_[at];
    if (slot.line == kNone) return kNone;
    if (slot.hash != hash) continue;
    const Line& candidate = lines_[slot.line];
    if (candidate.kind == kind && (kind == Kind::kHeader || candidate.section == section) &&
        SameName(NameOf(TextOf(slot.line)), name)) {
      return slot.line;
    }
  }
}

void ProfileDocument::Index(std::uint32_t line, std::string_view name) {
  Index(line, name, HashOf(lines_[line].kind, lines_[line].section, name));
}

void ProfileDocument::Index(std::uint32_t line, std::string_view name, std::uint32_t hash) {
  const std::uint32_t first = Find(lines_[line].kind, lines_[line].section, name, hash);
  if (first != kNone) {
    lines_[first].duplicated = true;  // lines are indexed in the document's order
    return;
  }
  lines_[line].indexed = true;
  if (4 * (used_slots_ + 1) > 3 * slots_.size()) {
    // Grow (or clear the tombstones): a table at most three quarters full, half full after.
    std::vector<Slot> old = std::move(slots_);
    std::size_t live = 1;
    for (const Slot& slot : old) {
      live += (slot.line != kNone && lines_[slot.line].kind != Kind::kGone && lines_[slot.line].indexed) ? 1 : 0;
    }
    std::size_t size = 16;
    while (size < 2 * live) size *= 2;
    slots_.assign(size, Slot{});
    used_slots_ = 0;
    for (const Slot& slot : old) {
      if (slot.line != kNone && lines_[slot.line].kind != Kind::kGone && lines_[slot.line].indexed) {
        AddToSlots(slot);
      }
    }
  }
  AddToSlots(Slot{line, hash});
}

void ProfileDocument::AddToSlots(const Slot& slot) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = slot.hash & mask;
  while (slots_[at].line != kNone) at = (at + 1) & mask;
  slots_[at] = slot;
  ++used_slots_;
}

void ProfileDocument::Unindex(std::uint32_t line) {
  Line& removed = lines_[line];
  if (!removed.indexed) return;
  removed.indexed = false;  // its slot stays, as a tombstone, until the table is next rebuilt
  if (!removed.duplicated) return;
  // The next line of the same name in the section is now the first: index it, and note whether
  // yet another one follows.
  const std::string_view name = NameOf(TextOf(line));
  std::uint32_t successor = kNone;
  for (std::uint32_t at = removed.next; at != kNone && lines_[at].kind != Kind::kHeader;
       at = lines_[at].next) {
    if (lines_[at].kind != Kind::kKey || !SameName(NameOf(TextOf(at)), name)) continue;
    if (successor != kNone) {
      lines_[successor].duplicated = true;
      break;
    }
    successor = at;
  }
  if (successor == kNone) return;
  const Kind kind = removed.kind;
  removed.kind = Kind::kGone;  // so that Index() does not find it
  Index(successor, name);
  removed.kind = kind;
}

}  // namespace dat
