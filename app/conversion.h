#pragma once
// Converting one dat file into its copy: the work of the desktop programs' conversion pass, and
// of each file of the batch converter.
//
// PrepareCopy reads the chosen file once (a regular file, never blocking on a special one, at
// most kMaxFileSize, not UTF-16), refuses a file that cannot be converted (see Refusal),
// converts the copy in memory (its macro tables read, every entry renumbered, the tables
// and version stamps stored back), and writes it beside its copy path; the Replacement it gives
// back puts the copy in place. So a copy appears whole or not at all, and after any failure a
// file already at the copy path is exactly as it was.
//
// The run's inputs are never written: a copy path that holds one of them (the same file through
// a link or under another name) is refused. The copy replaces the directory entry at its path,
// never a file that a link there points to.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datfile/declarations.h"
#include "datfile/file_io.h"

namespace dat {

// A macro line that could not be converted, as the copy holds it.
// How the box and the report tell an unconverted line that was too long to read whole.
inline constexpr std::string_view kTooLongNote = " (longer than 254 characters)";

struct UnconvertedLine {
  std::string key;
  std::string line;
  bool too_long = false;  // longer than a line read can carry (kept as the file has it);
                          // otherwise not a valid macro line (stored back as it was loaded)
  // Where the copy's line is not the file's: the load changed its letters, or dropped the blanks
  // after it or the quotes around it.
  bool upper_cased = false;
  bool quotes_or_blanks_dropped = false;
};

// Why a file that could be read is not converted.
enum class Refusal {
  kNone,
  kConvertedFor8053,  // its "Converted" value marks it as converted for use with Version 8.053
  kConvertedCopy,     // its "Converted" value is the stamp this conversion writes: a copy already
  kNotADatFile,       // it has neither a [Version] nor a [Macros] section
};

// What became of one chosen file.
struct FileConversion {
  std::filesystem::path chosen;
  std::filesystem::path copy;
  std::optional<IoError> error;    // set when the copy was not (or, in a dry run, would not be) made
  Refusal refusal = Refusal::kNone;
  bool replaces_existing = false;  // something was at the copy path when the copy was prepared
  int renumbered = 0;              // entries that came back from the renumbering
  std::vector<KeyChange> changes;  // every key the copy changes, in the order it was written
  std::vector<UnconvertedLine> unconverted;  // in table order
  // Macro keys whose value the reading rule made empty ("Default"), which the copy holds empty.
  std::vector<std::string> emptied;
  // The copy holds macro lines in the old firmware's codes (kept when `unconverted` is let go).
  bool partly_converted = false;
  // The copy was (or, in a dry run, would be) made.
  bool ok() const { return !error && refusal == Refusal::kNone; }
  // ... and every macro line in it is in the new firmware's codes.
  bool complete() const { return ok() && !partly_converted; }
};

// Converts a dat file's document in place into its copy, in one walk: its macro tables read,
// every entry renumbered, the tables and version stamps stored back; its text is read in `page`.
// Fills `file`'s renumbered, changes, unconverted lines and emptied keys.
void ConvertDocument(ProfileDocument& document, FileConversion& file, const CodePage& page,
                     const std::function<void()>& process_pending_events = {});

// Why the document cannot be converted (Refusal::kNone when it can): the number text of its
// "Converted" value is kConvertedMark or kVersionStamp, or it has neither section.
Refusal RefusalOf(const ProfileDocument& document);
// Why the file cannot be converted, as RefusalOf reads it (Refusal::kNone when it cannot be read:
// the conversion tells why).
Refusal RefusalOf(const std::filesystem::path& file);
inline constexpr std::string_view kConvertedMark = "8053";

// The files a run converts, by identity, so that none of them is ever written. Each input's
// identity is taken here, once, as the run begins.
class RunInputs {
 public:
  RunInputs() = default;
  explicit RunInputs(const std::vector<std::filesystem::path>& inputs);
  // Takes the identity of what is at `input` now (what a link there leads to) and returns its
  // facts. A folder is no input (the files in it are); nothing there is noted by none.
  std::optional<FileFacts> Add(const std::filesystem::path& input);
  // The input that `id` is, if any.
  const std::filesystem::path* Find(const FileId& id) const;

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::filesystem::path> inputs_;
};

// What PrepareCopy does with the converted copy.
enum class Preparation {
  kWrite,   // writes it beside its copy path
  kDryRun,  // makes every check of a write, and writes nothing
  kCheck,   // gives it to the caller (`converted`), with no check of the copy path
};

// Converts `file.chosen` into the copy for `file.copy` (see above), filling `file`; with
// Preparation::kWrite, returns the copy written beside its path, to be put in place. Out of
// memory fails the file alone. `process_pending_events` runs once before each macro key.
std::optional<Replacement> PrepareCopy(FileConversion& file, const RunInputs& inputs,
                                       Preparation preparation, Flush flush, const CodePage& page,
                                       ProfileDocument* converted = nullptr,
                                       const std::function<void()>& process_pending_events = {});

}  // namespace dat
