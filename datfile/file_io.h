#pragma once
// Whole-file I/O that never tears a file and never writes through a link. Paths are native (UTF-8
// on Linux, wide on Windows). Every failure comes back as an IoError naming the operation, the
// path and the reason.
//
// Reading opens only regular files, without ever blocking on a FIFO, socket or device, and
// refuses files larger than kMaxFileSize. Replacing writes the new bytes to a new file in the
// target's folder, flushes it, and gives it the target's name over its directory entry: whatever was
// there (a file, a symbolic link, a hard link to another name) is replaced, and nothing a link
// points to is ever written. Until the rename the target is exactly as it was; after a failure
// no temporary file is left.
//
// The platform's calls beneath are in file_system.h, one implementation file per platform; they
// give facts, and file_io.cpp alone decides what may be read or replaced and words each failure.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "datfile/expected.h"
#include "datfile/file_system.h"

namespace dat {

// Real dat files are tens of kilobytes. A file larger than this is not a dat file, and refusing
// it keeps a conversion's memory (about three times the file) well within any machine's.
inline constexpr std::uint64_t kMaxFileSize = std::uint64_t{256} << 20;

// How the names of the copies end. A replacement's temporary files beside a target of such a
// name are this program's own: the next replacement in their folder removes those that no
// process holds (see Replacement), and never another program's file.
inline constexpr std::string_view kCopySuffix = "_converted.dat";

// Our own reasons for refusing a file, beside the system's.
enum class FileError {
  kNotRegularFile = 1,  // a FIFO, socket, device or pipe
  kTooLarge,            // larger than kMaxFileSize
  kNotEnoughMemory,
  kUtf16,            // a settings file in UTF-16, which this program does not read or write
  kNoSuchFile,       // nothing at the path (the system's not-found, in the same words everywhere)
  kFolder,           // a folder where a file was to be read
};
std::error_code MakeError(FileError error);

// Why an operation on a file failed, in words a user can read (Message()).
struct IoError {
  IoError() = default;
  IoError(std::error_code reason, std::string what, std::filesystem::path where,
          std::string words = {})
      : code(reason), operation(std::move(what)), path(std::move(where)), detail(std::move(words)) {}

  // The reason, never 0: errno in the generic category on Linux, GetLastError() in the system
  // category on Windows, or a FileError.
  std::error_code code;
  std::string operation;  // e.g. "read", "create a temporary file beside", "replace"
  std::filesystem::path path;
  std::string detail;  // when set, said in place of the reason's usual words
  // Could not <operation> "<path>": <reason>.  -- in plain words, UTF-8 encoded.
  std::string Message() const;
};

// What may fail in the file layer gives its result or the IoError that kept it from being made.
template <class T>
using Result = Expected<T, IoError>;

// The reason for `code` as a short sentence without a final full stop, UTF-8 encoded
// ("Permission denied", "No space left on device").
std::string DescribeError(const std::error_code& code);

// True when `code` says that the file (or a folder on its path) does not exist.
bool IsFileNotFound(const std::error_code& code);

// A path as UTF-8 text, for messages (never throws).
std::string PathText(const std::filesystem::path& path);

// What is at a path: its identity, and whether it is a folder.
struct FileFacts {
  FileId id;
  bool folder = false;
};
// The facts of the entry at `path` itself, or (`follow_links`) of what a symbolic link there
// points to. nullopt when there is nothing (a dangling link followed included); a path that
// cannot be looked at (no permission, a loop of links, an I/O error) fails, as "look at".
Result<std::optional<FileFacts>> FactsOf(const std::filesystem::path& path, bool follow_links,
                                         platform::FileSystem& system);

// The folder that holds `path`: its parent, or "." for a bare name.
std::filesystem::path FolderOf(const std::filesystem::path& path);

// The whole of a file as read, and its identity.
struct FileBytes {
  std::string bytes;
  FileId id;
};

// Reads the whole regular file at `path` (see above). A missing file fails with
// FileError::kNoSuchFile (IsFileNotFound() holds), a folder with FileError::kFolder, any other
// kind of file with FileError::kNotRegularFile, a larger one than kMaxFileSize with
// FileError::kTooLarge, and one whose bytes do not fit in memory with FileError::kNotEnoughMemory.
Result<FileBytes> ReadWholeFile(const std::filesystem::path& path,
                                  platform::FileSystem& system);

// Whether `path` names a file that can be read, as far as can be told without reading it; else
// why not, in the words ReadWholeFile fails with: nothing there (a dangling link included), a
// folder, or another kind of file. Any other reason shows when it is read.
Result<void> NamesAFile(const std::filesystem::path& path, platform::FileSystem& system);

// The checks of a replacement, made without writing anything: the target may be replaced when
// it is missing, a symbolic link, or a regular file that may be written (a file without any
// write permission bit on Linux, whatever the user, or with the read-only attribute on Windows,
// is read-only by intent). A folder or a special file is refused, and so is a folder that may
// not be written.
Result<void> CheckReplaceable(const std::filesystem::path& path,
                                platform::FileSystem& system);

// When the bytes of a replacement reach the disk: each on its own before Finish() returns
// (kEach), or those of many replacements at once through FlushFileSystem(), which the caller
// calls before their Finish(). A system that cannot flush a whole file system flushes each.
enum class Flush { kEach, kTogether };

// A replacement under way: the new bytes written beside the target, not yet in place. On Linux
// they are an unnamed file in the target's folder where its file system allows; on Windows a
// hidden temporary file that goes when its handle closes, put in place as a hard link to it
// where the file system has hard links. So a process killed before Finish() leaves nothing
// behind there. Finish() puts them in place; destruction before that removes them. A replaced
// regular file's permissions are kept, without its set-user-id and set-group-id bits (on
// Windows: its hidden, system and archive attributes); where the file system keeps none of its
// own (FAT, exFAT), the copy has the file system's.
//
// Where the file system has no unnamed files (vfat, exFAT on Linux), the new bytes wait in
// memory, and Finish() writes them under a hidden temporary name, flushed, and renames it over
// the target: a process killed meanwhile leaves at most the file it was putting in place (more
// only when more than 64 MB of bytes wait in the process: a replacement beyond that is written
// at once). Such a file is held under a lock while it is open, and the first replacement of a
// process in a folder removes the temporary files there that no process holds: those of
// processes that died.
class Replacement {
 public:
  // Checks the target and writes the new bytes beside it, flushed as `flush` says.
  static Result<Replacement> Write(const std::filesystem::path& target, std::string_view bytes,
                                   Flush flush, platform::FileSystem& system);

  const std::filesystem::path& target() const { return target_; }
  // Puts the new bytes in place at the target's name (its name made durable with Flush::kEach).
  // Once only: afterwards, or after a failure, nothing is left beside the target.
  Result<void> Finish();

 private:
  // The new bytes in a file beside the target (unnamed, or under its temporary name, held), which
  // goes when this goes before it is put in place.
  class Written {
   public:
    Written(platform::FileSystem& system, platform::NewFile file);
    platform::NewFile& file() const { return *file_; }
    platform::FileSystem& system() const { return *file_.get_deleter().system; }
    // Gives the file the target's name; nothing is left of it afterwards, whatever happened.
    platform::Fact<> Place(const std::filesystem::path& target, const std::filesystem::path& spare);

   private:
    struct Discard {
      platform::FileSystem* system;
      void operator()(platform::NewFile* file) const noexcept;
    };
    std::unique_ptr<platform::NewFile, Discard> file_;
  };
  // The new bytes in memory, to be written beside the target and put in place at once, where a
  // file written beside it now would stay if the process died (no unnamed files: FAT, exFAT).
  // They count towards what may wait in the process (kMaxWaiting) until they go.
  class Waiting {
   public:
    // Nothing when more may not wait.
    static std::optional<Waiting> Keep(std::string_view bytes);
    std::string_view bytes() const { return bytes_; }

   private:
    struct GiveBack {
      std::size_t size;
      void operator()(std::atomic<std::size_t>* waiting) const noexcept { *waiting -= size; }
    };
    std::string bytes_;
    std::unique_ptr<std::atomic<std::size_t>, GiveBack> counted_;
  };
  static constexpr std::size_t kMaxWaiting = std::size_t{64} << 20;

  Replacement(platform::FileSystem& system, std::filesystem::path target, Flush flush,
              std::optional<std::uint32_t> keep, std::variant<Written, Waiting> bytes)
      : system_(&system), target_(std::move(target)), flush_(flush), keep_(keep),
        bytes_(std::move(bytes)) {}
  // Creates the new file (`named`: one that stays if the process dies), writes `bytes` to it,
  // flushed as `flush` says.
  static Result<Written> WriteBeside(platform::FileSystem& system, const std::filesystem::path& target,
                                     std::optional<std::uint32_t> keep, std::string_view bytes,
                                     bool named, Flush flush);
  // Gives the new file `written` what it keeps of the target, `bytes`, and the flush.
  static Result<Written> Fill(Written written, const std::filesystem::path& target,
                              std::optional<std::uint32_t> keep, std::string_view bytes, Flush flush);

  platform::FileSystem* system_;
  std::filesystem::path target_;
  Flush flush_;
  std::optional<std::uint32_t> keep_;  // what the new file keeps of the file it replaces
  std::optional<std::variant<Written, Waiting>> bytes_;  // none once put in place or gone
};

// Writes every change made so far on the file system that holds `path` to disk (where the system
// cannot, each copy was flushed on its own, and there is nothing to do).
Result<void> FlushFileSystem(const std::filesystem::path& path,
                               platform::FileSystem& system);

}  // namespace dat
