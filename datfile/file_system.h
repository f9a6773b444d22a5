#pragma once
// The platform primitives that file_io.cpp builds reading and replacing on: one implementation
// file per platform (file_system_posix.cpp, file_system_win32.cpp), chosen by CMake. Each fills
// `error` with the system's reason when it fails.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "datfile/file_io.h"

namespace dat::platform {

// What a directory entry is (a symbolic link is not followed).
struct Entry {
  enum class Type { kMissing, kRegular, kFolder, kLink, kOther } type = Type::kMissing;
  FileId id;
  // What a regular file's successor keeps: its permission bits (Linux) or attributes (Windows).
  std::uint32_t keep = 0;
};
bool Inspect(const std::filesystem::path& path, Entry& entry, IoError& error);
// The identity of what `path` leads to, links followed.
std::optional<FileId> IdentityFollowingLinks(const std::filesystem::path& path);

// Whether this user may write the regular file `path` in place, and whether files may be made
// in `folder`.
bool MayWriteFile(const std::filesystem::path& path, const Entry& entry, IoError& error);
bool MayWriteFolder(const std::filesystem::path& folder, IoError& error);

// Opens `path` without blocking, refuses anything but a regular file of at most `limit` bytes
// and reads it whole.
bool ReadRegularFile(const std::filesystem::path& path, std::uint64_t limit, std::string& bytes,
                     FileId& id, IoError& error);

// Creates `path` exclusively with `bytes` and the kept permissions or attributes (`keep`, or
// the defaults when nullopt), flushed to disk when `flush`. Sets `exists` when a file of that
// name is already there.
bool CreateNewFile(const std::filesystem::path& path, std::string_view bytes,
                   const std::optional<std::uint32_t>& keep, bool flush, bool& exists,
                   IoError& error);
// Renames `from` over the directory entry `to`; with `flush`, makes the rename durable.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, bool flush,
                IoError& error);
void RemoveFile(const std::filesystem::path& path) noexcept;
bool FlushFileSystem(const std::filesystem::path& path, IoError& error);

// A number that differs between processes and calls, for temporary names.
std::uint64_t UniqueNumber();
std::string DescribeSystemError(const std::error_code& code);
bool IsNotFound(const std::error_code& code);

}  // namespace dat::platform
