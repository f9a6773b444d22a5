#pragma once
// Whole-file I/O that never tears a file. Paths are native (UTF-8 on Linux, wide on Windows).
// Every failure comes back as an IoError naming the operation, the path and the system's reason.
// One implementation file per platform (file_io_posix.cpp, file_io_win32.cpp), chosen by CMake;
// file_io.cpp holds what both share.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dat {

struct IoError {
  // The system's error, never 0: errno in the generic category on Linux, GetLastError() in the
  // system category on Windows (or a generic errc code where we detect the problem ourselves),
  // or a code of another category such as the refusal of a UTF-16 settings file.
  std::error_code code;
  std::string operation;  // e.g. "read", "create a temporary file beside", "replace"
  std::filesystem::path path;
  // Could not <operation> "<path>": <system reason>.  -- in plain words, for a message box,
  // UTF-8 encoded (the path too, on either platform).
  std::string Message() const;
};

// The system's reason for `code` as a short sentence without a final full stop, UTF-8 encoded
// ("Permission denied", "No space left on device").
std::string DescribeError(const std::error_code& code);

// True when `code` says that the file (or a folder on its path) does not exist.
bool IsFileNotFound(const std::error_code& code);

// Reads the whole file. A missing file, a folder or an unreadable file is an error.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, IoError& error);

// Replaces `path` with `bytes` atomically: writes a temporary file in the same folder, flushes it
// to disk, gives it the permissions of the file it replaces (a new file gets the default ones;
// on Windows: the hidden, system and archive attributes, and the folder's inherited access
// rights), and renames it over `path`. On failure `path` is exactly as it was and no temporary file is left.
// A target that may not be written is refused, as an in-place write would be: a read-only file
// (no write permission bit on Linux, whatever the user; the read-only attribute on Windows), a
// file this user may not write, a folder. On Linux a symbolic link is followed: the file it
// points to is replaced and the link stays.
bool ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           IoError& error);

// ReplaceFileAtomically in two halves, for a caller that replaces many files and makes them
// durable together: PrepareReplacement makes the same checks and writes the temporary file
// (flushing it to disk only when `flush`); FinishReplacement renames it over the target (and
// flushes the folder when `flush`). A caller that does not flush each file calls
// FlushFileSystem() after preparing all of them and again after finishing them. Until it is
// finished, the target is exactly as it was; AbandonReplacement removes the temporary file.
struct PreparedReplacement {
  std::filesystem::path target;     // the file to replace (a symbolic link's target on Linux)
  std::filesystem::path temporary;  // the new content, beside it
};
std::optional<PreparedReplacement> PrepareReplacement(const std::filesystem::path& path,
                                                      std::string_view bytes, bool flush,
                                                      IoError& error);
bool FinishReplacement(const PreparedReplacement& replacement, bool flush, IoError& error);
void AbandonReplacement(const PreparedReplacement& replacement) noexcept;
// Writes every file and folder change made so far on the file system that holds `path` to disk.
bool FlushFileSystem(const std::filesystem::path& path, IoError& error);

// A temporary file beside `target` (same folder, name derived from the target's, unique),
// created exclusively with `bytes` and flushed. Returns its path.
std::optional<std::filesystem::path> CreateTemporaryBeside(const std::filesystem::path& target,
                                                           std::string_view bytes, IoError& error);

// Renames `from` over `to` (replacing a file there) and makes the rename durable. (On Linux the
// folder is flushed after the rename; a failure of that flush is not reported, since the rename
// has then been made.)
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, IoError& error);

// Removes a file, ignoring a file that is already gone.
void RemoveQuietly(const std::filesystem::path& path) noexcept;

}  // namespace dat
