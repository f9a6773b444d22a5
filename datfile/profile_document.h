#pragma once
// A settings-format ("profile") file held in memory, with the reading and writing rules of the
// Windows profile functions. Set() changes only the line of its key (or adds one line, or a
// section header and one line); every other byte stays as it was.
//
// Format rules (reading): lines end at CR LF, LF or CR; a UTF-8 byte-order mark (EF BB BF) at the
// very start is an encoding mark, not part of the first line (it stays in the bytes); leading
// space/tab/VT of a line is ignored; "[name]" starts a section (name up to the first "]",
// trimmed; a missing "]" still makes a header); a line starting with ";" is a comment;
// "key=value" splits at the first "="; key and value are trimmed of space/tab/VT; one pair of
// identical outer quotes (" or ') is removed from the value; lines before the first header and
// lines without "=" are not keys. Section and key names match case-insensitively (ASCII), after
// trimming spaces (only U+0020) from the names asked for. The first of duplicate sections and the
// first of duplicate keys are the ones found and written.
//
// Writing: a changed key keeps every byte of its line before the value (indentation, the key's
// spelling, the blanks around "=") and its own line ending (none for an unterminated last line);
// the blanks after "=" give way to a new value that begins with blanks of its own, so a value is
// always written exactly and writing the same value twice leaves the same line;
// a new key goes after the section's last key line (before trailing comments, blank lines and
// lines without "="), or right after the header of a section without keys; a new section goes at
// the end of the file, after a line break if the file lacks a final one. A new key's line takes
// the line ending of the line it follows; a new section and a line that follows an unterminated
// last line take the file's line ending (the first one in the file; CR LF for a file without
// any), and an unterminated line that a new line must follow gets one first. Names are written
// with their spaces (U+0020) trimmed; names and values are written verbatim otherwise (no
// quoting, no escaping). An absent value removes the key's line with its ending (the section
// header stays); removing a missing key, or a key of a missing section, changes nothing.
//
// Cost: the document holds its bytes as they now are; its header and key lines (where each is,
// its kind, its section: 16 bytes a line; blank lines, comments and other lines cost nothing);
// and an index of those lines by a hash of their names (8 bytes a line), sorted. Making a
// document reads the bytes once and sorts the index; a Get is a binary search. A Set of an
// existing key's value edits the bytes in place, moving only the bytes between the key changed
// before and its own (a gap of unused bytes follows the line changed last); any other Set moves
// what follows, in time linear in the size. Adding a section, and a
// write that changes which lines there are around its own (a name or value with a line break, a
// new line that reads as no key, a removal that joins a lone CR to an LF), read the whole
// document afresh. So a conversion (about 110 look-ups and writes in two sections, at most one
// new section) costs time linear in the file's size. Budget, for every shape of file that
// bench/large_files.sh makes: the time per MB within 4x the realistic batch's, and peak memory
// at most 4x the file's size + 16 MB.
// Documents are limited to 4 GiB (std::length_error beyond).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dat {

class ProfileDocument {
 public:
  ProfileDocument() = default;
  explicit ProfileDocument(std::string bytes);

  // The document's bytes, every change made: valid until the next Set. (Not const: it puts
  // together what a run of Sets left apart.)
  const std::string& bytes();

  // The key's value after the format rules (trimmed, outer quotes removed), whole (not cut to any
  // buffer); nullopt when the section or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // A section as Get reads it (the first of its name), found once for the look-ups of many of its
  // keys: Get(key) gives what Get(section, key) gives. Valid until the next Set.
  class Section {
   public:
    std::optional<std::string> Get(std::string_view key) const;

   private:
    friend class ProfileDocument;
    Section(const ProfileDocument& document, std::uint32_t number)
        : document_(&document), number_(number) {}
    // The line that Get reads for the key; kNone when there is none.
    std::size_t LineOf(std::string_view key) const;
    const ProfileDocument* document_;
    std::uint32_t number_;  // the number of its header among the headers
  };
  // The section that Get reads for `section`; nullopt when there is none.
  std::optional<Section> FindSection(std::string_view section) const;

  // The same key's value as its line spells it: from the first byte after "=" and the blanks
  // after it to the end of the line, its ending left out (trailing blanks and quotes kept).
  std::optional<std::string> GetAsWritten(std::string_view section, std::string_view key) const;

  // Calls `visit` for each key that Get finds, in the document's order (the first section of
  // each name, and in it the first key of each name), with the value that Get gives.
  void ForEachKey(const std::function<void(std::string_view section, std::string_view key,
                                           std::string_view value)>& visit) const;

  // What a Set did to its key: the values that Get gives for it before and after.
  struct Change {
    std::optional<std::string> before;
    std::optional<std::string> after;
  };

  // Sets the key to `value`, or removes it when `value` is nullopt.
  Change Set(std::string_view section, std::string_view key,
             const std::optional<std::string_view>& value);

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  enum class Kind : std::uint8_t { kHeader, kKey };
  // A header line, or a key line inside a section, in bytes_[begin, end) with its line ending.
  struct Line {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t section = 0;  // the number of its header among the headers, from 0
    Kind kind = Kind::kHeader;
    // Where its name lies, from the line's beginning, in the bytes that are left over anyway;
    // name_at is kFar when it does not fit, and the name is then read from the line.
    std::uint8_t name_at = kFar;
    std::uint16_t name_size = 0;
  };
  static constexpr std::uint8_t kFar = UINT8_MAX;

  // Reads bytes_ afresh into lines_ and index_.
  void Parse();
  std::string_view TextOf(std::size_t line) const;
  std::string_view NameOf(std::size_t line) const;
  // Notes where the name of lines_[line] lies (see Line), from `name_begin` and `name_size`.
  void NoteName(std::size_t line, std::size_t name_begin, std::size_t name_size);
  std::uint32_t HashOf(std::size_t line) const;
  // The first header named `name` (kind kHeader), or the first key line named `name` in section
  // `section`; kNone when there is none.
  std::size_t Find(Kind kind, std::uint32_t section, std::string_view name) const;
  // The line that Get reads for the key; kNone when there is none.
  std::size_t FindKey(std::string_view section, std::string_view key) const;
  // Set's write, given the key's header and line as Find gives them (kNone: none). Returns the
  // line that Get now reads for the key, or kNone when that is to be looked up afresh.
  std::size_t Write(std::size_t header, std::size_t line, std::string_view section_name,
                    std::string_view key, const std::optional<std::string_view>& value);
  // Replaces bytes_[from, to) with `text`; the lines from `moved` on move with the bytes after it.
  // The gap must be closed.
  void Replace(std::size_t from, std::size_t to, std::string_view text, std::size_t moved);
  // Replaces bytes [from, to) of key line `line` (counted from its beginning) with `text`, the gap
  // taking up the difference.
  void ReplaceInLine(std::size_t line, std::size_t from, std::size_t to, std::string_view text);
  // Moves the gap to just after `line` (kNone: to the end of the bytes) and sets gap_line_.
  void MoveGap(std::size_t line);
  // Closes the gap: the bytes are the document's again, in one piece.
  void CloseGap();
  // Moves lines_[first, last) by `by` bytes (modulo 2^N: a move back is a very large `by`).
  void ShiftLines(std::size_t first, std::size_t last, std::size_t by);
  // Adds or removes lines_[at], keeping the index in step (the bytes are the caller's).
  void InsertLine(std::size_t at, const Line& line);
  void RemoveLine(std::size_t at);

  // The document's bytes, except that a run of value changes (a conversion writes a hundred keys
  // in the file's order) leaves a gap of unused bytes in them, right after the line changed
  // last: each change then moves only the bytes between the line changed before and its own,
  // not everything after it. The lines after the gap lie gap_size_ bytes further on. Any other
  // change, a fresh reading and bytes() close the gap first.
  std::string bytes_;
  std::size_t gap_ = 0;       // where the gap begins in bytes_
  std::size_t gap_size_ = 0;  // 0: no gap
  std::size_t gap_line_ = 0;  // the first line after the gap
  std::vector<Line> lines_;  // the header and key lines, in the document's order
  // For every line, the hash of its name (and, for a key, of its section) in the high 32 bits
  // and the line's number in the low ones; sorted, so by hash and, within a hash, in the
  // document's order: a binary search finds a name's lines, the first of duplicates first.
  std::vector<std::uint64_t> index_;
  static std::uint64_t IndexEntry(std::uint32_t hash, std::size_t line) {
    return std::uint64_t{hash} << 32 | line;
  }
  static std::uint32_t LineOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry); }
};

}  // namespace dat
