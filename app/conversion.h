#pragma once
// Converting one dat file into its copy: the work of the desktop programs' conversion pass, and
// of each file of the batch converter.
//
// The chosen file is read once (a regular file, never blocking on a special one, at most
// kMaxFileSize, not UTF-16), refused when it cannot be converted (see Refusal), converted in
// memory (its macro tables read, every entry renumbered, the tables and version stamps stored
// back), compared with what is at its copy path, and written beside that path; the Replacement
// puts the copy in place. So a copy appears whole or not at all, a copy corrected by hand is
// never written over unasked, and after any failure a file already at the copy path is exactly
// as it was.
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
#include "app/run.h"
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

// The run's own reasons for not making a copy, beside the file layer's (see MakeError).
enum class RunError {
  kIsAnInput = 1,  // the copy's path holds a file that the run reads
  kCopyPathTaken,  // another file of the run has the same copy path
  kInterrupted,    // the run was interrupted before the copy was put in place
};
std::error_code MakeError(RunError error);

// Why a file that could be read is not converted.
enum class Refusal {
  kNone,
  kConvertedFor8053,  // its "Converted" value marks it as converted for use with Version 8.053
  kConvertedCopy,     // its "Converted" value is the stamp this conversion writes: a copy already
  kNotADatFile,       // it has neither a [Version] nor a [Macros] section
};

// A refusal in words, the same in every program: a word or two for a count of reasons, and the
// reason as said after "is" ("\"notes.dat\" is not a dat file: ...").
struct RefusalWords {
  std::string_view word;
  std::string_view reason;
};
RefusalWords WordsOf(Refusal refusal);

// A count and its noun: Count(1, "copy", "copies") is "1 copy", Count(2, ...) "2 copies".
std::string Count(std::size_t n, std::string_view one, std::string_view many);

// What the conversion of a file's document found.
struct ConversionFacts {
  int renumbered = 0;              // entries that came back from the renumbering
  std::vector<KeyChange> changes;  // every key the copy changes, in the order it was written
  std::vector<UnconvertedLine> unconverted;  // in table order
  // Macro keys whose value the reading rule made empty ("Default"), which the copy holds empty.
  std::vector<std::string> emptied;
  // The copy holds macro lines in the old firmware's codes (kept when `unconverted` is let go).
  bool partly_converted = false;
};

// What became of one chosen file: its outcome, assembled from what each step found.
struct FileConversion : ConversionFacts {
  std::filesystem::path chosen;
  std::filesystem::path copy;
  std::optional<IoError> error;    // set when the copy was not (or, in a dry run, would not be) made
  Refusal refusal = Refusal::kNone;
  bool converted = false;  // read and converted in memory (it claims its copy path)
  ExistingCopy existing = ExistingCopy::kNone;  // what was at the copy path (once decided:
                                                // kReplaced when the copy replaces it)
  // The copy at the copy path is (or, in a dry run, would be) the copy made now.
  bool ok() const {
    return !error && refusal == Refusal::kNone && existing != ExistingCopy::kDiffers;
  }
  // ... and every macro line in it is in the new firmware's codes.
  bool complete() const { return ok() && !partly_converted; }
  // Something was (or would be) written over.
  bool replaces_existing() const { return existing == ExistingCopy::kReplaced; }
};

// Converts a dat file's document in place into its copy, in one walk: its macro tables read,
// every entry renumbered, the tables and version stamps stored back; its text is read in `page`.
ConversionFacts ConvertDocument(ProfileDocument& document, const CodePage& page,
                                const std::function<void()>& process_pending_events = {});

// Why the document cannot be converted (Refusal::kNone when it can): the number text of its
// "Converted" value is kConvertedMark or kVersionStamp, or it has neither section.
Refusal RefusalOf(const ProfileDocument& document);
// Why the file cannot be converted, as RefusalOf reads it (Refusal::kNone when it cannot be read:
// the conversion tells why).
Refusal RefusalOf(const std::filesystem::path& file, platform::FileSystem& system);
inline constexpr std::string_view kConvertedMark = "8053";

// The copy made in memory from a chosen file: its document, and the identity of the file it was
// read from.
struct CopyInMemory {
  ProfileDocument document;
  FileId id;
};

// A chosen file read and converted in memory: refused (Refusal, nothing else set), or its copy
// and what its conversion found.
struct Converted {
  Refusal refusal = Refusal::kNone;
  std::optional<CopyInMemory> copy;
  ConversionFacts facts;
};

// The steps of the conversion of one file, each giving what it found.
//
// Reads `chosen` and refuses it (Refusal; a copy already made is converted when `take_copies`,
// as a check does), else converts it in memory. Out of memory fails the file alone.
// `process_pending_events` runs once before each macro key.
Result<Converted> ConvertInMemory(const std::filesystem::path& chosen, const CodePage& page,
                                  platform::FileSystem& system, bool take_copies = false,
                                  const std::function<void()>& process_pending_events = {});

// What is at `copy_path`, the path of `copy` (read from `chosen`), before the copy is written. It
// must hold no file given to `run` that is never written (nor the file the copy was read from,
// `copy.id`), nor lead to one through a link: else a failure. A file there is compared with the
// copy's bytes; one that cannot be read fails the file, as it may be a copy corrected by hand.
Result<ExistingCopy> LookAtCopyPath(const std::filesystem::path& copy_path,
                                    const std::filesystem::path& chosen, const CopyInMemory& copy,
                                    const Run& run, platform::FileSystem& system);

// Writes the copy beside `copy_path`, to be put in place (Replacement::Finish).
Result<Replacement> WriteBeside(const std::filesystem::path& copy_path, const CopyInMemory& copy,
                                Flush flush, platform::FileSystem& system);

// How far PrepareCopy goes.
enum class Preparing {
  kLook,     // reads, converts and looks at the copy path; writes nothing
  kDryRun,   // ... and makes the checks of writing the copy, writing nothing
  kWrite,    // ... and writes the copy beside its path
};

// One file of a run, up to its copy written beside its path: the steps above, its outcome in
// `file` (`file.chosen` and `file.copy` say which file; the rest is what the steps found), the
// copy path decided by ActionFor. The copy to put in place, when there is one.
struct RunSettings {
  const Run& run;
  bool replace_differing = false;
  Flush flush = Flush::kEach;
  const CodePage& page;
  platform::FileSystem& system;
};
std::optional<Replacement> PrepareCopy(FileConversion& file, const RunSettings& settings, Preparing how,
                                       const std::function<void()>& process_pending_events = {});

// A copy that PrepareCopy wrote beside its path, and the file whose copy it is.
struct CopyToPlace {
  FileConversion& file;
  std::optional<Replacement>& copy;
};

// Puts a group of copies written beside their paths in place, in the order given. With
// Flush::kTogether, one flush of each file system brings their bytes to the disk before any gets
// its name, and one more their names. A copy fails (its file gets the error, the copy goes) when
// a flush of its folder fails, when it cannot be put in place, or when `stopped`, asked before
// each copy, says the run was interrupted.
void PlaceTogether(const std::vector<CopyToPlace>& copies, Flush flush, platform::FileSystem& system,
                   const std::function<bool()>& stopped = {});

// The run's own failure of an input whose copy path an earlier one claimed (Run::Claim).
IoError CopyPathTakenError(const std::filesystem::path& copy_path, const std::filesystem::path& owner);

}  // namespace dat
