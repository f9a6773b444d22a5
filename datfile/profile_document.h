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
// Cost: the document keeps the bytes it was made from and never edits them. It reads them once
// into a vector of its header and key lines (16 bytes a line; other lines cost nothing), then
// makes an index of those lines (8 bytes a line) at its size: the hash of each line's case-folded name, a key's mixed with its
// section's name, beside the line's number, sorted once. The keys of a section that repeats an
// earlier section's name are left out: no look-up reads them. A key is looked up by one binary
// search for the hash and a comparison of the names there (its own and its section's: half the
// instructions of finding the section first, which a conversion's 200-odd look-ups a file would
// spend); nothing is sorted or built later, so a look-up never changes the document.
// A Set records what it changes (a line's new text, a removal, a key line added after a section's
// last key). bytes() writes the text in one pass: untouched spans copied, each change in its
// place. A write that changes which lines there are otherwise (a new section at the end, a line
// break in a name or value, a new line that reads as no key, a removal next to a lone CR) writes
// the text and reads it afresh. Budget, for every shape that bench/large_files.sh makes: the time
// per MB within 4x the realistic batch's, peak memory at most 4x the file's size + 16 MB.
// Documents are limited to 4 GiB and 2^28 header and key lines (std::length_error beyond).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dat {

class ProfileDocument {
 public:
  ProfileDocument() : ProfileDocument(std::string()) {}
  explicit ProfileDocument(std::string bytes);

  // The document's bytes, every change made.
  std::string bytes() const;

  // The key's value after the format rules (trimmed, outer quotes removed), whole (not cut to any
  // buffer); nullopt when the section or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Whether the document has the section (a header of that name).
  bool HasSection(std::string_view section) const;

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
  Change Set(std::string_view section, std::string_view key, const std::optional<std::string_view>& value);

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // A header line, or a key line inside a section: the line of bytes_ from `begin` on, or the
  // text Set gave it (texts_).
  struct Line {
    std::uint32_t begin = 0;
    std::uint32_t name_begin = 0;  // where its name lies, from the line's beginning
    std::uint32_t name_size = 0;
    std::uint32_t header : 28 = 0;   // the number in lines_ of its section's header (its own)
    std::uint32_t key : 1 = 0;       // a key line (else a header)
    std::uint32_t removed : 1 = 0;   // Set removed it: no look-up finds it, bytes() leaves it out
    std::uint32_t changed : 1 = 0;   // Set gave it a text (texts_)
    std::uint32_t followed : 1 = 0;  // Set added lines after it (added_after_)
  };
  static_assert(sizeof(Line) == 16, "the memory budget counts 16 bytes a line");
  // An entry of the index: the hash of a line's name, in the upper half (a header's by its name, a
  // key's by its section's name and its own), and the line's number, so that sorted the lines of
  // one name come in the document's order.
  using Entry = std::uint64_t;
  static std::uint32_t HeaderHash(std::string_view name);
  static std::uint32_t KeyHash(std::uint32_t section_hash, std::string_view key);
  static constexpr Entry EntryOf(std::uint32_t hash, std::size_t line) {
    return Entry{hash} << 32 | static_cast<std::uint32_t>(line);
  }

  // Reads bytes_ afresh into lines_ and index_; forgets every recorded change.
  void Parse();
  // Writes the text with every change made and reads it afresh.
  void ReadAfresh();
  // Lets the index go before the text is made afresh: Parse makes it again for the new text, so
  // that the old and the new are never held at once.
  void DropIndex();
  // The line as read, with its ending; the line as it is now; its name.
  std::string_view AsRead(std::size_t line) const;
  std::string_view TextOf(std::size_t line) const;
  std::string_view NameOf(std::size_t line) const;
  // Puts an added line into the index, in the index's order.
  void Index(std::size_t line);
  // The first header named `name`; the first key line named `key` in the first section named
  // `section`; kNone when there is none.
  std::size_t FindHeader(std::string_view name) const;
  std::size_t FindKey(std::string_view section, std::string_view key) const;
  // Where Get looks for a key (names trimmed): the header of the section it reads, and the line
  // it reads for the key; kNone for either that is missing.
  struct KeyPlace {
    std::size_t header = kNone;
    std::size_t line = kNone;
  };
  KeyPlace KeyLine(std::string_view section, std::string_view key) const;
  // Adds the key that Set did not find (after the section with header line `header`, or in a
  // new section when that is kNone).
  void AddKey(std::size_t header, std::string_view section_name, std::string_view key,
              std::string_view value);
  // Where the text of `line` is in texts_, or would go.
  std::vector<std::pair<std::size_t, std::string>>::const_iterator FindText(std::size_t line) const;
  // Gives `line` the text `text` (a view of any changed text may then be left dangling).
  void SetText(std::size_t line, std::string text);
  // Where a new key of a section goes: right after `last`, the section's last line in the text
  // (its last key line, or its header), which is the line as read `read` or a line added after
  // it; the new line is recorded as added after `read`.
  struct LastLine {
    std::size_t read;
    std::size_t last;
  };
  LastLine LastLineOf(std::size_t header) const;

  std::string bytes_;  // the bytes as last read
  std::vector<Line> lines_;  // the header and key lines as read, then the key lines Set added
  std::size_t read_lines_ = 0;  // how many of lines_ were read
  std::vector<Entry> index_;
  bool lone_cr_ = false;  // some line of bytes_ ends with a CR alone
  // What Set recorded: the texts of the lines it changed or added; the lines added after a line
  // as read, in order.
  std::vector<std::pair<std::size_t, std::string>> texts_;  // by line
  std::map<std::size_t, std::vector<std::size_t>> added_after_;
};

}  // namespace dat
