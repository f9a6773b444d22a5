#pragma once
// The platform's file-system calls, as facts: what an entry is, and what each call said (errno in
// the generic category on Linux, GetLastError() in the system category on Windows). One
// implementation file per platform (file_system_posix.cpp, file_system_win32.cpp), chosen by
// CMake. What may be read or replaced, and the words of every failure, are file_io.cpp's.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "datfile/file_io.h"

namespace dat::platform {

// What a directory entry is and holds.
struct Entry {
  enum class Type { kMissing, kRegular, kFolder, kLink, kOther } type = Type::kMissing;
  FileId id;
  std::uint64_t size = 0;
  // What a regular file's successor keeps: its permission bits less set-user-id and set-group-id
  // (Linux), or its attributes (Windows).
  std::uint32_t keep = 0;
  // No write permission bit at all (Linux), the read-only attribute (Windows).
  bool write_protected = false;
};

// The entry at `path` (a symbolic link itself), or with `follow_links` what a link there leads
// to. A missing entry is Type::kMissing, not an error.
std::error_code Inspect(const std::filesystem::path& path, bool follow_links, Entry& entry);

// Whether this user may open the file `path` for writing, and make files in `folder`.
std::error_code ProbeWrite(const std::filesystem::path& path);
std::error_code ProbeFolderWrite(const std::filesystem::path& folder);

// Opens `path` for reading without ever blocking (a FIFO, a device) and tells what was opened in
// `entry`; when `wanted(entry)`, reads it whole into `bytes`, but never more than `limit` + 1
// bytes (a file may grow while it is read).
std::error_code ReadFile(const std::filesystem::path& path,
                         const std::function<bool(const Entry&)>& wanted, std::uint64_t limit,
                         Entry& entry, std::string& bytes);

// A new file written beside its target and still open: unnamed where the system allows (Linux,
// O_TMPFILE), else under its temporary name (on Windows marked for deletion when its handle
// closes), so that nothing is left of it when the process dies before it is put in place.
struct NewFile {
  std::intptr_t handle = -1;
  std::filesystem::path name;  // empty while it has none
  bool open() const { return handle != -1; }
};

// The steps of writing and placing a new file, to tell which one failed.
enum class Step { kCreate, kKeep, kWrite, kFlush, kClose, kPlace };

// Creates a file in `folder` holding `bytes`, with the kept permissions or attributes `keep`
// (the defaults when nullopt), flushed to disk on its own with Flush::kEach. Where it cannot be unnamed it is
// created exclusively as `temporary`. Nothing is left after a failure.
std::error_code WriteNewFile(const std::filesystem::path& folder,
                             const std::filesystem::path& temporary, std::string_view bytes,
                             const std::optional<std::uint32_t>& keep, Flush flush, NewFile& file,
                             Step& failed);
// Gives `file` the name `target`, replacing the directory entry there (a link is replaced, never
// followed); `spare` is a free temporary name it may take on the way. With Flush::kEach, makes
// the new name durable. After a failure nothing is left of `file`.
std::error_code PlaceNewFile(NewFile& file, const std::filesystem::path& target,
                             const std::filesystem::path& spare, Flush flush);
// Closes `file` and removes it.
void DiscardNewFile(NewFile& file) noexcept;

// Writes every change made so far on the file system that holds `folder` to disk.
std::error_code FlushFileSystem(const std::filesystem::path& folder);

// A number that differs between processes and calls, for temporary names.
std::uint64_t UniqueNumber();
std::string DescribeSystemError(const std::error_code& code);
bool IsNotFound(const std::error_code& code);
bool IsAlreadyThere(const std::error_code& code);

}  // namespace dat::platform
