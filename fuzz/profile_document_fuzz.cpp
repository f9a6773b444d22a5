// Fuzz target: the settings-file layer (ProfileDocument) on any bytes, with a run of Sets.
//
// The input, in FuzzedDataProvider's terms: a count byte (1 to 4 changes), then for each change a
// flags byte and a pick byte (these come from the end of the input), and a section name, a key
// name and a value (random-length strings from the front: text up to a lone backslash, "\\" for
// a backslash); what is left is the document's bytes. The flags choose removal instead of a
// write, names taken from a key line of the document (so existing keys are changed too),
// case-flipped names and names padded with spaces.
//
// Checked against a small model of the format, written from the reading rules alone:
//   - reading any bytes never crashes, and Get finds what the model finds;
//   - a Set changes exactly what the writing rules say (exact bytes);
//   - after a Set, Get of the key gives the value written, when the names and the value can be
//     read back at all (no CR/LF, no blanks at either end, no pair of outer quotes, names that
//     make a key line or a header);
//   - no byte outside the changed line moves: the changed line is located in the new bytes by
//     the model, and the bytes before its start and after its end are the old ones;
//   - every other key keeps its value;
//   - after each change the document reads exactly as one made afresh from its bytes.
// A UTF-8 byte-order mark at the very start is no part of the first line.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datfile/profile_document.h"

namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

struct Case {
  std::string old_bytes;
  std::string section;
  std::string key;
  std::optional<std::string> value;
};

[[noreturn]] void Fail(const char* what, const Case& c, std::string_view detail = {}) {
  std::fprintf(
      stderr,
      "ProfileDocument: %s\n  document: [%s]\n  section:  [%s]\n  key:      [%s]\n"
      "  value:    %s\n  detail:   [%s]\n",
      what, Printable(c.old_bytes).c_str(), Printable(c.section).c_str(), Printable(c.key).c_str(),
      c.value ? ("[" + Printable(*c.value) + "]").c_str() : "(remove)", Printable(detail).c_str());
  std::abort();
}

// ---- The model: the reading rules ------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

enum class Kind { kOther, kHeader, kComment, kKey };

struct ModelLine {
  std::size_t begin = 0, content_end = 0, end = 0;
  Kind kind = Kind::kOther;
  std::string name;
  std::size_t equals = 0;       // key line: the first "="
  std::size_t value_begin = 0;  // key line: after "=" and the blanks that follow
  std::string value;            // key line: the value after the reading rules
};

// A UTF-8 byte-order mark at the very start: an encoding mark, no part of the first line.
std::size_t MarkSize(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0; }

std::vector<ModelLine> Parse(std::string_view text) {
  std::vector<ModelLine> lines;
  std::size_t pos = MarkSize(text);
  while (pos < text.size()) {
    ModelLine line;
    line.begin = pos;
    std::size_t stop = pos;
    while (stop < text.size() && !IsLineBreak(text[stop])) ++stop;
    line.content_end = stop;
    line.end = stop;
    if (stop < text.size()) {
      line.end = stop + 1;
      if (text[stop] == '\r' && stop + 1 < text.size() && text[stop + 1] == '\n')
        line.end = stop + 2;
    }
    const std::string_view content = text.substr(pos, stop - pos);
    const std::string_view stripped = TrimBlanks(content);
    const std::size_t first = content.find_first_not_of(" \t\v");
    if (stripped.empty()) {
      // blank line
    } else if (stripped.front() == '[') {
      line.kind = Kind::kHeader;
      std::string_view inner = content.substr(first + 1);
      inner = inner.substr(0, inner.find(']'));
      line.name = std::string(TrimBlanks(inner));
    } else if (stripped.front() == ';') {
      line.kind = Kind::kComment;
    } else if (const std::size_t eq = content.find('='); eq != kNone) {
      line.kind = Kind::kKey;
      line.name = std::string(TrimBlanks(content.substr(0, eq)));
      line.equals = pos + eq;
      std::size_t vb = eq + 1;
      while (vb < content.size() && IsBlank(content[vb])) ++vb;
      line.value_begin = pos + vb;
      std::string_view value = TrimBlanks(content.substr(eq + 1));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      line.value = std::string(value);
    }
    lines.push_back(std::move(line));
    pos = lines.back().end;
  }
  return lines;
}

// Where a key is, by the model: the first section of that name, and in it the first key line
// of that name. Indices into the lines; -1 when absent.
struct Place {
  int header = -1;
  int last_key = -1;
  int key = -1;
};

Place Locate(const std::vector<ModelLine>& lines, std::string_view section, std::string_view key) {
  section = TrimSpaces(section);
  key = TrimSpaces(key);
  Place place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ModelLine& line = lines[i];
    if (line.kind == Kind::kHeader) {
      if (place.header >= 0) break;
      if (SameName(line.name, section)) place.header = static_cast<int>(i);
      continue;
    }
    if (place.header < 0 || line.kind != Kind::kKey) continue;
    place.last_key = static_cast<int>(i);
    if (place.key < 0 && SameName(line.name, key)) place.key = static_cast<int>(i);
  }
  return place;
}

std::optional<std::string> ModelGet(const std::vector<ModelLine>& lines, std::string_view section,
                                    std::string_view key) {
  const Place place = Locate(lines, section, key);
  if (place.key < 0) return std::nullopt;
  return lines[static_cast<std::size_t>(place.key)].value;
}

std::string LineEndingOf(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') return "\n";
    if (text[i] == '\r') return (i + 1 < text.size() && text[i + 1] == '\n') ? "\r\n" : "\r";
  }
  return "\r\n";
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != kNone; }

// A name that Set writes as a header "[name]" and that reads back as itself.
bool ReadableSectionName(std::string_view name) {
  return !HasLineBreak(name) && name.find(']') == kNone && TrimBlanks(name) == name;
}

// A name that Set writes at the start of a key line "name=value" and that reads back as itself.
bool ReadableKeyName(std::string_view name) {
  if (HasLineBreak(name) || name.find('=') != kNone || TrimBlanks(name) != name) return false;
  return name.empty() || (name.front() != '[' && name.front() != ';');
}

// A value that a key line gives back unchanged.
bool ReadableValue(std::string_view value) {
  if (HasLineBreak(value) || TrimBlanks(value) != value) return false;
  return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front());
}

std::string FlipCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return s;
}

// One Set on `document`, with every check. `c` holds the names and value as drawn.
// Returns the case as made (the names it picked and changed).
Case SetAndCheck(dat::ProfileDocument& document, Case c, std::uint8_t flags, std::uint8_t pick) {
  c.old_bytes = document.bytes();

  const std::vector<ModelLine> old_lines = Parse(c.old_bytes);
  std::vector<std::pair<std::string, std::string>> names;  // (section, key) of every key line
  {
    const std::string* section = nullptr;
    for (const ModelLine& line : old_lines) {
      if (line.kind == Kind::kHeader) section = &line.name;
      if (line.kind == Kind::kKey && section != nullptr && names.size() < 64) {
        names.emplace_back(*section, line.name);
      }
    }
  }
  if ((flags & 2) != 0 && !names.empty()) {
    c.section = names[pick % names.size()].first;
    c.key = names[pick % names.size()].second;
  }
  if ((flags & 4) != 0) {
    c.section = FlipCase(c.section);
    c.key = FlipCase(c.key);
  }
  if ((flags & 8) != 0) {
    c.section = "  " + c.section + " ";
    c.key = " " + c.key + "  ";
  }

  // Reading.
  std::vector<std::optional<std::string>> before;
  for (const auto& [section, key] : names) {
    before.push_back(document.Get(section, key));
    if (before.back() != ModelGet(old_lines, section, key))
      Fail("Get differs from the model", c, key);
  }
  if (document.Get(c.section, c.key) != ModelGet(old_lines, c.section, c.key)) {
    Fail("Get of the asked names differs from the model", c);
  }

  // Writing.
  const std::optional<std::string_view> new_value =
      c.value ? std::optional<std::string_view>(*c.value) : std::nullopt;
  const std::optional<std::string> got_before = document.Get(c.section, c.key);
  const dat::ProfileDocument::Change change = document.Set(c.section, c.key, new_value);
  if (change.before != got_before) Fail("Set tells another value before than Get", c);
  if (change.after != document.Get(c.section, c.key)) Fail("Set tells another value after than Get", c);
  const std::string& now = document.bytes();

  // The exact bytes by the writing rules, and the insertion point of a new line.
  const std::string_view old = c.old_bytes;
  const std::string_view section = TrimSpaces(c.section);
  const std::string_view key = TrimSpaces(c.key);
  const Place place = Locate(old_lines, section, key);
  // New lines take the file's first line ending, except a new key after a terminated line, which
  // takes that line's own ending.
  std::string ending = LineEndingOf(old);
  std::string expected;
  std::size_t insert_at = kNone;  // where a new key line goes in the old bytes
  std::string added_before;       // what comes between the old bytes and the new key line
  if (place.key >= 0) {
    const ModelLine& line = old_lines[static_cast<std::size_t>(place.key)];
    if (c.value) {
      const std::size_t from =
          (!c.value->empty() && IsBlank(c.value->front())) ? line.equals + 1 : line.value_begin;
      expected =
          std::string(old.substr(0, from)) + *c.value + std::string(old.substr(line.content_end));
    } else {
      expected = std::string(old.substr(0, line.begin)) + std::string(old.substr(line.end));
    }
  } else if (!c.value) {
    expected = c.old_bytes;
  } else if (place.header >= 0) {
    const ModelLine& after =
        old_lines[static_cast<std::size_t>(place.last_key >= 0 ? place.last_key : place.header)];
    insert_at = after.end;
    if (after.end == after.content_end) {
      added_before = ending;
    } else {
      ending = std::string(old.substr(after.content_end, after.end - after.content_end));
    }
  } else {
    insert_at = old.size();
    if (old.size() > MarkSize(old) && !IsLineBreak(old.back())) added_before = ending;
    added_before += "[" + std::string(section) + "]" + ending;
  }
  const std::string new_line = c.value ? std::string(key) + "=" + *c.value + ending : std::string();
  if (insert_at != kNone) {
    expected = std::string(old.substr(0, insert_at)) + added_before + new_line +
               std::string(old.substr(insert_at));
  }
  if (now != expected) Fail("bytes differ from the writing rules", c, now);

  const bool readable_names =
      place.key >= 0 ||
      (ReadableKeyName(key) && (place.header >= 0 || ReadableSectionName(section)));
  const bool clean = readable_names && (!c.value || !HasLineBreak(*c.value));
  if (!clean) return c;

  const std::vector<ModelLine> new_lines = Parse(now);
  // The key reads back as written.
  if (c.value && ReadableValue(*c.value) && document.Get(c.section, c.key) != *c.value) {
    Fail("Get after Set gives another value", c, document.Get(c.section, c.key).value_or("(none)"));
  }
  // Nothing outside the changed line moved: locate it in the new bytes.
  if (c.value) {
    const Place changed = Locate(new_lines, section, key);
    if (changed.key < 0) Fail("the written key line cannot be found", c, now);
    const ModelLine& line = new_lines[static_cast<std::size_t>(changed.key)];
    const std::string_view head = std::string_view(now).substr(0, line.begin);
    const std::string_view tail = std::string_view(now).substr(line.end);
    if (place.key >= 0) {
      const ModelLine& was = old_lines[static_cast<std::size_t>(place.key)];
      if (head != old.substr(0, was.begin)) Fail("bytes before the changed line moved", c, now);
      if (tail != old.substr(was.end)) Fail("bytes after the changed line moved", c, now);
      if (std::string_view(now).substr(line.content_end, line.end - line.content_end) !=
          old.substr(was.content_end, was.end - was.content_end)) {
        Fail("the changed line lost its own line ending", c, now);
      }
      if (std::string_view(now).substr(line.begin, was.equals + 1 - was.begin) !=
          old.substr(was.begin, was.equals + 1 - was.begin)) {
        Fail("the changed line lost its bytes before the value", c, now);
      }
    } else {
      if (head != std::string(old.substr(0, insert_at)) + added_before) {
        Fail("bytes before the new line moved", c, now);
      }
      if (std::string_view(now).substr(line.begin, line.end - line.begin) != new_line) {
        Fail("the new line is not key=value and its line ending", c, now);
      }
      if (tail != old.substr(insert_at)) Fail("bytes after the new line moved", c, now);
    }
  }
  // Every other key keeps its value.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameName(names[i].first, section) && SameName(names[i].second, key)) continue;
    if (document.Get(names[i].first, names[i].second) != before[i]) {
      Fail("another key changed its value", c, names[i].second);
    }
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int operations = 1 + input.ConsumeIntegral<std::uint8_t>() % 4;
  struct Operation {
    std::uint8_t flags, pick;
    Case c;
  };
  std::vector<Operation> ops(static_cast<std::size_t>(operations));
  for (Operation& op : ops) {
    op.flags = input.ConsumeIntegral<std::uint8_t>();
    op.pick = input.ConsumeIntegral<std::uint8_t>();
    op.c.section = input.ConsumeRandomLengthString(64);
    op.c.key = input.ConsumeRandomLengthString(64);
    std::string value = input.ConsumeRandomLengthString(512);
    if ((op.flags & 1) == 0) op.c.value = std::move(value);
  }
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  dat::ProfileDocument document(bytes);
  if (document.bytes() != bytes) {
    Case c;
    c.old_bytes = bytes;
    Fail("the document does not hold its bytes", c);
  }
  // The same changes, one after another with the bytes never asked for in between.
  dat::ProfileDocument unasked(bytes);
  for (const Operation& op : ops) {
    const Case c = SetAndCheck(document, op.c, op.flags, op.pick);
    unasked.Set(c.section, c.key,
                c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    if (unasked.Get(c.section, c.key) != document.Get(c.section, c.key)) {
      Fail("a change among others left to pile up reads otherwise", c);
    }
    // A document changed in place reads as one made afresh from its bytes.
    const std::vector<ModelLine> lines = Parse(document.bytes());
    const std::string* section = nullptr;
    for (const ModelLine& line : lines) {
      if (line.kind == Kind::kHeader) section = &line.name;
      if (line.kind != Kind::kKey || section == nullptr) continue;
      if (document.Get(*section, line.name) != ModelGet(lines, *section, line.name)) {
        Case shown = op.c;
        shown.old_bytes = document.bytes();
        Fail("after a change, Get differs from a fresh reading of the bytes", shown, line.name);
      }
    }
  }
  if (unasked.bytes() != document.bytes()) {
    Case shown;
    shown.old_bytes = bytes;
    Fail("changes left to pile up give other bytes", shown, unasked.bytes());
  }
  return 0;
}
