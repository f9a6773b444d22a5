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

// What was at the copy path, and what became of it.
enum class ExistingCopy {
  kNone,      // nothing: the copy is new
  kUpToDate,  // a file with the very bytes of the copy made now: nothing is written
  kDiffers,   // a file with other bytes (corrected by hand, or made from an older file): kept
              // unless its replacement was asked for
  kReplaced,  // a file with other bytes, replaced as asked; or something that is no file to
              // compare (a link, which is replaced and never followed)
};

// What became of one chosen file.
struct FileConversion {
  std::filesystem::path chosen;
  std::filesystem::path copy;
  std::optional<IoError> error;    // set when the copy was not (or, in a dry run, would not be) made
  Refusal refusal = Refusal::kNone;
  ExistingCopy existing = ExistingCopy::kNone;
  int renumbered = 0;              // entries that came back from the renumbering
  std::vector<KeyChange> changes;  // every key the copy changes, in the order it was written
  std::vector<UnconvertedLine> unconverted;  // in table order
  // Macro keys whose value the reading rule made empty ("Default"), which the copy holds empty.
  std::vector<std::string> emptied;
  // The copy holds macro lines in the old firmware's codes (kept when `unconverted` is let go).
  bool partly_converted = false;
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
  // Notes `input` as the file of identity `id` (what a link at it leads to, taken as the run
  // begins). The constructor takes each identity itself: a folder is no input (the files in it
  // are); a path with nothing there is noted by none.
  void Add(const std::filesystem::path& input, const FileId& id);
  // The input that `id` is, if any.
  const std::filesystem::path* Find(const FileId& id) const;

 private:
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::filesystem::path> inputs_;
};

// What a file given to a run is to the run.
struct GivenRole {
  enum Kind {
    kInput,      // a file to convert (or a path that names none: reading it tells why)
    kSameFile,   // the same file as an earlier one (another spelling, a link): converted once
    kOwnCopy,    // the copy of another file given: that file's copy replaces it, as for any copy
  } kind = kInput;
  std::size_t of = 0;  // the index of that other file
};
// The roles of the files given to a run, by identity (what a link leads to), in the order given;
// `inputs` gets the identity of every kInput file, none of which is ever written. A file is a
// copy given with its own original when it is what that original's copy path holds and its name
// is a copy's (it ends in "_converted.dat", in any letter case); a copy path that holds another
// input under another name stays an input, refused when the copy is written.
std::vector<GivenRole> SortGiven(const std::vector<std::filesystem::path>& files, RunInputs& inputs);

// The copy made in memory from a chosen file: its document, and the identity of the file it was
// read from.
struct CopyInMemory {
  ProfileDocument document;
  FileId id;
};

// The conversion of one file, step by step; each step fills `file` with what it learnt and gives
// its result, or nullopt / a failure when the file goes no further (`file.refusal` or
// `file.error` then says why).
//
// Reads `file.chosen` and refuses it (Refusal; a copy already made is taken when `take_copies`,
// as a check does), else converts it in memory, filling its renumbering facts. Out of memory fails
// the file alone. `process_pending_events` runs once before each macro key.
std::optional<CopyInMemory> ConvertInMemory(FileConversion& file, const CodePage& page,
                                            bool take_copies = false,
                                            const std::function<void()>& process_pending_events = {});

// Looks at `file.copy` before the copy is written, and tells whether the copy is to be written.
// The copy path must hold no input of the run (neither the file the copy was read from,
// `copy.id`, nor any other): else `file.error`. A file there is compared with the copy's bytes
// unless `replace_differing` (`file.existing`): one up to date is not written over, nor is one
// that differs; one that cannot be read fails the file, as it may be a copy corrected by hand.
bool LookAtCopyPath(FileConversion& file, const CopyInMemory& copy, const RunInputs& inputs,
                    bool replace_differing);

// Writes the copy beside its path, to be put in place (Replacement::Finish).
std::optional<Replacement> WriteBeside(FileConversion& file, const CopyInMemory& copy, Flush flush);

// The checks of writing the copy, writing nothing (a dry run).
void CheckWritable(FileConversion& file);

// The steps of a desktop's conversion, or of a batch file's, up to the copy written beside its
// path (nullopt when nothing is to be written: `file` says why).
std::optional<Replacement> PrepareCopy(FileConversion& file, const RunInputs& inputs,
                                       bool replace_differing, Flush flush, const CodePage& page,
                                       const std::function<void()>& process_pending_events = {});

}  // namespace dat
