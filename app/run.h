#pragma once
// One run: the files given to a desktop's pass or to the batch converter, and
// every decision about them, taken here once; each front end only words them.
//
// What each file given is to the run (its role), by identity (what a link leads
// to) and, in a folder whose file system does not tell letter case apart, by
// its name in any letters:
//   kInput         a file to convert (or a path that names none: reading it
//   tells why); kSameFile      the same file as an earlier one (another
//   spelling, a link): converted once; kOwnCopy       the copy of another file
//   given (it is what that file's copy path holds, and
//                  its name ends in "_converted.dat" in any letter case): that
//                  file's copy replaces it, as for any copy.
// Every input's identity is taken as the run begins, so that none of them is
// ever written.
//
// A copy path belongs to the first input, in the order given, that claims it:
// an input claims its copy path once it is read and converted (a file refused
// or failed claims none), and a later input with the same copy path is refused
// (Claim). Copy paths are one when they name one entry of one folder: the
// folder by identity, the name as that folder's file system compares names
// (where that cannot be told, letters folded, so that a clash is refused rather
// than missed).
//
// What the run does with a copy path once the copy is made in memory:
// ActionFor.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "datfile/file_io.h"

namespace dat {

enum class Role : std::uint8_t { kInput, kSameFile, kOwnCopy };

struct RunFile {
  std::filesystem::path path;  // as given
  Role role = Role::kInput;
  std::uint32_t of = 0;  // the index of the file it is the same file as, or the copy of
  std::uint32_t copy_path = kNoCopyPath;  // which copy path of the run is its (an input's)
  static constexpr std::uint32_t kNoCopyPath = UINT32_MAX;  // a path that names no file
};

class Run {
 public:
  Run() = default;
  // The roles of `given`, in the order given, as `system` finds the files now.
  Run(std::vector<std::filesystem::path> given, platform::FileSystem& system);

  const std::vector<RunFile>& files() const { return files_; }
  // The file given of identity `id` that is never written (any but a copy taken
  // as such), if any.
  const std::filesystem::path* InputWithId(const FileId& id) const;
  // Claims the copy path of input `index` for it: null when it is its own now,
  // else the earlier input whose it is. Claims are made in the order given.
  const std::filesystem::path* Claim(std::size_t index);

 private:
  std::vector<RunFile> files_;
  std::vector<std::pair<FileId, std::uint32_t>> inputs_;  // sorted
  std::vector<std::uint32_t> owners_;  // of each copy path, the input that claimed it
};

// Copies are written beside their paths and put in place in groups of at most kFilesAtOnce. A run
// of up to kFlushEachUpTo files makes each copy durable on its own (fsync); a larger one flushes
// each file system once for a group's bytes and once for their names, which costs less than a
// flush a file but waits for whatever else the system has yet to write.
inline constexpr std::size_t kFilesAtOnce = 128;
inline constexpr std::size_t kFlushEachUpTo = 8;
inline Flush FlushFor(std::size_t files) {
  return files <= kFlushEachUpTo ? Flush::kEach : Flush::kTogether;
}

// What is at a copy path, looked at before the copy is written.
enum class ExistingCopy {
  kNone,      // nothing: the copy is new
  kUpToDate,  // a file with the very bytes of the copy made now
  kDiffers,   // a file with other bytes (corrected by hand, or made from an older
              // file)
  kReplaced,  // something that is no file to compare (a link: replaced, never
              // followed); or, once decided, a file that differs, replaced as
              // asked
};

// What becomes of a copy path.
enum class Action {
  kWrite,    // nothing there: the copy is written
  kReplace,  // the copy replaces what is there
  kLeave,    // up to date: nothing is written
  kKeep,     // differs, and its replacement was not asked for: kept, nothing
             // written
};
// The one rule: a copy that differs is replaced only when `replace_differing`;
// one up to date is never written over.
Action ActionFor(ExistingCopy there, bool replace_differing);

}  // namespace dat
