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
// Cost: the bytes are parsed once, when the document is made. A Get or a Set then costs the same
// whatever the size of the file, with one exception: a write that would change which section the
// lines around it belong to (a name or value that makes a new line which reads as a header, or
// that begins with a line break) and a removal that joins a lone CR to the LF after it make the
// document parse its bytes afresh. bytes() joins the lines, in time linear in the size.
// Documents are limited to 4 GiB and lines to 256 MiB (std::length_error beyond).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dat {

class ProfileDocument {
 public:
  ProfileDocument() = default;
  explicit ProfileDocument(std::string bytes);

  // The document's bytes, every change made.
  std::string bytes() const;

  // The key's value after the format rules (trimmed, outer quotes removed), whole (not cut to any
  // buffer); nullopt when the section or the key is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;

  // Calls `visit` for each key that Get finds, in the document's order (the first section of
  // each name, and in it the first key of each name), with the value that Get gives.
  void ForEachKey(const std::function<void(std::string_view section, std::string_view key,
                                           std::string_view value)>& visit) const;

  // Sets the key to `value`, or removes it when `value` is nullopt.
  void Set(std::string_view section, std::string_view key,
           const std::optional<std::string_view>& value);

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;
  enum class Kind : std::uint8_t {
    kOther,   // lines that are neither headers nor keys: blank lines, comments, others
    kHeader,  // "[name]"
    kKey,     // "name=value" inside a section
    kGone,    // removed: no longer linked into the document
  };
  // A line of the document (or a run of kOther lines) with its ending, linked to its neighbours
  // in the document's order. A changed line keeps its number and its place in the index; only
  // its bytes move.
  struct Line {
    static constexpr std::uint32_t kMaxSize = (1u << 28) - 1;
    std::uint32_t begin = 0;  // its bytes: store_[begin, begin + size)
    std::uint32_t size : 28 = 0;
    Kind kind : 2 = Kind::kOther;
    bool indexed : 1 = false;     // the first line of its name: the one the index finds
    bool duplicated : 1 = false;  // a later line of its section has the same name
    std::uint32_t section = kNone;  // its section's number, in the file's order (kNone before the first)
    std::uint32_t prev = kNone;
    std::uint32_t next = kNone;
  };

  std::string_view TextOf(std::uint32_t line) const;
  std::uint32_t Store(std::string_view text);
  // Reads store_ from `begin` to its end into lines linked at the end of the document.
  void ReadFrom(std::uint32_t begin);
  std::uint32_t LinkAfter(std::uint32_t after, std::uint32_t begin, std::uint32_t size, Kind kind,
                          std::uint32_t section);
  void ChangeText(std::uint32_t line, std::string_view text);
  void Remove(std::uint32_t line);
  // Links `text` after `after` as it stands, then reads the whole document afresh: for changes
  // that alter which lines there are around them.
  void InsertAndReparse(std::uint32_t after, std::string_view text);
  void Reparse();
  std::string_view FileEnding() const;

  // The index: header lines by name, key lines by section and name (ASCII case folded), in an
  // open-addressing table of line numbers. Removed lines stay in it as tombstones.
  // A line's number with the hash of its name, which places the slot and tells names apart
  // without reading them.
  struct Slot {
    std::uint32_t line = kNone;  // kNone: an empty slot
    std::uint32_t hash = 0;
  };
  static std::uint32_t HashOf(Kind kind, std::uint32_t section, std::string_view name);
  std::uint32_t Find(Kind kind, std::uint32_t section, std::string_view name) const;
  std::uint32_t Find(Kind kind, std::uint32_t section, std::string_view name,
                     std::uint32_t hash) const;
  // Indexes `line`, whose name is `name`, unless an earlier line of that name has the place.
  void Index(std::uint32_t line, std::string_view name);
  void Index(std::uint32_t line, std::string_view name, std::uint32_t hash);
  void Unindex(std::uint32_t line);
  void AddToSlots(const Slot& slot);

  std::string store_;  // the bytes as read, then the text of every line written since
  std::vector<Line> lines_;
  std::uint32_t first_ = kNone;
  std::uint32_t last_ = kNone;
  std::vector<std::uint32_t> last_keys_;  // by section: its last key line, which a new key follows
  std::vector<Slot> slots_;
  std::size_t used_slots_ = 0;
};

}  // namespace dat
