#pragma once
// A settings-format ("profile") file held in memory as its exact bytes, with the reading and
// writing rules of the Windows profile functions. Set() splices: it changes only the line of its
// key (or adds one line, or a section header and one line); every other byte stays as it was.
//
// Format rules (reading): lines end at CR LF, LF or CR; leading space/tab/VT of a line is ignored;
// "[name]" starts a section (name up to the first "]", trimmed; a missing "]" still makes a
// header); a line starting with ";" is a comment; "key=value" splits at the first "="; key and
// value are trimmed of space/tab/VT; one pair of identical outer quotes (" or ') is removed from
// the value; lines before the first header and lines without "=" are not keys. Section and key
// names match case-insensitively (ASCII), after trimming spaces (only U+0020) from the names asked
// for. The first of duplicate sections and the first of duplicate keys are the ones found and
// written.
//
// Writing: a changed key keeps every byte of its line before the value (indentation, the key's
// spelling, the blanks around "=") and its own line ending (none for an unterminated last line);
// the blanks after "=" give way to a new value that begins with blanks of its own, so a value is
// always written exactly and writing the same value twice leaves the same line;
// a new key goes after the section's last key line (before trailing comments, blank lines and
// lines without "="), or right after the header of a section without keys; a new section goes at
// the end of the file, after a line break if the file lacks a final one. A new key's line takes
// the line ending of the line it follows; a new section and a line that follows an unterminated
// last line take the file's line ending (the first one in the file; CR LF for a file without any),
// and an unterminated line that a new line must follow gets one first. Names are written with their spaces (U+0020)
// trimmed; names and values are written verbatim otherwise (no quoting, no escaping).
// An absent value removes the key's line with its ending (the section header stays); removing a
// missing key, or a key of a missing section, changes nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dat {

class ProfileDocument {
 public:
  ProfileDocument() = default;
  explicit ProfileDocument(std::string bytes);
  // Copies and moves carry the bytes only; the copy reads them afresh when first asked.
  ProfileDocument(const ProfileDocument& other);
  ProfileDocument(ProfileDocument&& other);
  ProfileDocument& operator=(const ProfileDocument& other);
  ProfileDocument& operator=(ProfileDocument&& other);
  ~ProfileDocument() = default;

  const std::string& bytes() const;

  // The key's value after the format rules (trimmed, outer quotes removed), whole (not cut to any
  // buffer); nullopt when the section or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Sets the key to `value`, or removes it when `value` is nullopt.
  void Set(std::string_view section, std::string_view key,
           const std::optional<std::string_view>& value);

 private:
  enum class LineKind { kNothing, kHeader, kComment, kKey };
  // One line with its ending. Its bytes are a view into text_ until the line is changed, then its
  // own string; offsets are relative to the line's start.
  struct Line {
    LineKind kind = LineKind::kNothing;
    std::size_t content_size = 0;   // without the line ending
    std::size_t size = 0;           // with the line ending
    std::size_t name_offset = 0;    // section name of a header, key name of a key line
    std::size_t name_size = 0;
    std::size_t equals_offset = 0;  // key line: its first "="
    std::size_t value_offset = 0;   // key line: first byte after "=" and the blanks after it
    std::string_view original;
    std::string own;
    bool owned = false;
    std::string_view text() const { return owned ? std::string_view(own) : original; }
    std::string_view name() const { return text().substr(name_offset, name_size); }
    std::string_view ending() const { return text().substr(content_size); }
  };
  // Where a section and a key are, as indices into lines_.
  struct Place;

  static Line ReadLine(std::string_view text, std::size_t begin);
  // A line made of `text` (one line with its ending), owning its bytes.
  static Line OwnedLine(std::string text);
  void Index() const;
  Place Find(std::string_view section, std::string_view key) const;
  // The ending new lines take where no neighbour gives one: the file's first, or CR LF.
  std::string FileEnding() const;
  // Puts `text` in place of line `index` (or before it, when `insert`) in the bytes and reads the
  // whole file afresh: for changes that make, split or join lines.
  void ReplaceAndReread(std::size_t index, std::string_view text, bool insert = false);
  void Reset();

  // The keys of one section: each name (ASCII lower case) with its first line, and the section's
  // last key line.
  struct SectionKeys {
    std::unordered_map<std::string, std::size_t> first_line;
    bool has_key = false;
    std::size_t last_key = 0;
  };
  const SectionKeys& KeysOf(std::size_t header) const;
  // Forgets the name look-ups; they are rebuilt when next needed (lines were added or removed).
  void ForgetLookups() const;

  // The document's bytes; rebuilt from lines_ when a change has made them stale.
  mutable std::string bytes_;
  mutable bool bytes_stale_ = false;
  // Every line of the document, parsed once and kept in step with each change, so that a run of
  // reads and writes neither parses nor moves the whole file again for each key. Unchanged lines
  // view text_, the bytes as they were when the lines were read.
  mutable std::string text_;
  mutable std::vector<Line> lines_;
  mutable bool indexed_ = false;
  // Name look-ups over lines_: the first header of each section name (ASCII lower case), and the
  // keys of the sections asked for so far, by their header line.
  mutable bool sections_known_ = false;
  mutable std::unordered_map<std::string, std::size_t> sections_;
  mutable std::unordered_map<std::size_t, SectionKeys> keys_;
};

// True when `bytes` start with the UTF-16LE byte-order mark FF FE. Windows reads and writes such
// a file as UTF-16; this project refuses it instead of treating it as 8-bit text.
bool StartsWithUtf16LeBom(std::string_view bytes);

}  // namespace dat
