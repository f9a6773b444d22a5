// Whole-file I/O on POSIX systems: open/read/write/fsync/rename, errors from errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "datfile/file_io.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

// Records a failure as an errno number in the generic category, with the words of the operation
// that failed and the path the caller will see in the message.
void Fail(IoError& error, int number, std::string operation, const fs::path& path) {
  error.code = std::error_code(number, std::generic_category());
  error.operation = std::move(operation);
  error.path = path;
}

// Reads errno at once, so it must run before any other system call, such as close or unlink, can
// overwrite it.
void FailWithErrno(IoError& error, std::string operation, const fs::path& path) {
  Fail(error, errno, std::move(operation), path);
}

// A name for a temporary file beside `target`: hidden, derived from the target's name, and
// different on every call (the caller still creates it exclusively and retries on a clash).
fs::path TemporaryName(const fs::path& target, unsigned attempt) {
  // Shared by every call in the process, so two calls in the same clock tick still get different
  // names.
  static std::uint64_t counter = 0;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // Time, process id, a per-call count and the attempt are mixed, each multiplied by an odd
  // constant to spread its bits, so that neither a retry nor another process is likely to draw the
  // same name.
  const std::uint64_t mix = (now * 0x9E3779B97F4A7C15ULL) ^
                            (static_cast<std::uint64_t>(getpid()) << 32) ^
                            (++counter * 0xBF58476D1CE4E5B9ULL) ^ attempt;
  char suffix[24];
  // The 64 bits are folded to 32 and printed as eight hex digits: the target /data/notes.dat gives
  // a name such as /data/.notes.dat.1a2b3c4d.tmp.
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(mix ^ (mix >> 32)));
  std::string name = target.filename().native();
  // With the leading dot and the 13-byte suffix, a name cut to 200 bytes comes to 214 bytes.
  if (name.size() > 200) name.resize(200);  // keep the whole name below NAME_MAX (255 bytes)
  return target.parent_path() / ("." + name + suffix);
}

// Loops because write may store fewer bytes than asked. An interrupted call (EINTR) is retried,
// and any other failure leaves errno set for the caller. An empty view writes nothing and
// succeeds.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Creates the temporary file with `bytes`, flushed; with `mode` (else the default permissions).
std::optional<fs::path> CreateTemporary(const fs::path& target, std::string_view bytes,
                                        const std::optional<mode_t>& mode, bool flush,
                                        IoError& error) {
  const std::string operation = "create a temporary file beside";
  // A path with no file name, such as one ending in a slash, can have no name beside it, so it
  // fails with EINVAL before anything is created.
  if (target.filename().empty()) {
    Fail(error, EINVAL, operation, target);
    return std::nullopt;
  }
  int fd = -1;
  fs::path temporary;
  // O_EXCL makes the open fail with EEXIST rather than reuse a file already there. Such a clash
  // draws a new name, for at most 101 opens (attempts 0 to 100), after which EEXIST is reported
  // like any other error. Mode 0666 is narrowed by the umask.
  for (unsigned attempt = 0; fd < 0; ++attempt) {
    temporary = TemporaryName(target, attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
      FailWithErrno(error, operation, target);
      return std::nullopt;
    }
  }
  const char* failed = nullptr;
  // The replaced file's mode is set before any bytes are written, so the content never sits in the
  // new file under other permissions.
  if (mode && ::fchmod(fd, *mode) != 0) {
    failed = "give the permissions of the file it replaces to a temporary file beside";
  }
  if (failed == nullptr && !WriteAll(fd, bytes)) failed = "write a temporary file beside";
  if (failed == nullptr && flush && ::fsync(fd) != 0) failed = "flush a temporary file beside";
  // The error is recorded before close and unlink, so errno still holds the failing call's reason;
  // the half-written temporary is then removed.
  if (failed != nullptr) {
    FailWithErrno(error, failed, target);
    ::close(fd);
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  // close can report a write error only at this point, so its failure is treated as a failed write
  // and the temporary is removed.
  if (::close(fd) != 0) {
    FailWithErrno(error, "write a temporary file beside", target);
    ::unlink(temporary.c_str());
    return std::nullopt;
  }
  // The named file now belongs to the caller, who must rename it into place or remove it.
  return temporary;
}

// Makes a rename in `folder` durable. A failure here comes after the rename, which has been made
// and cannot be undone, and some file systems cannot flush a folder at all; so it is not reported.
void SyncFolder(const fs::path& folder) {
  // A target with no folder in its path, such as notes.dat, has an empty parent, which means the
  // current folder.
  const fs::path name = folder.empty() ? fs::path(".") : folder;
  const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Trims the trailing periods, spaces and newlines so the words fit inside a longer sentence: "No
// such file or directory." becomes "No such file or directory".
std::string DescribeError(const std::error_code& code) {
  std::string text = code.message();
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

bool IsFileNotFound(const std::error_code& code) {
  return code == std::errc::no_such_file_or_directory;
}

bool ReadWholeFile(const fs::path& path, std::string& bytes, IoError& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    FailWithErrno(error, "read", path);
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    FailWithErrno(error, "read", path);
    ::close(fd);
    return false;
  }
  // A folder opens read-only without error, so it is rejected here with EISDIR.
  if (S_ISDIR(status.st_mode)) {
    Fail(error, EISDIR, "read", path);
    ::close(fd);
    return false;
  }
  std::string data;
  // The size only reserves memory. Reading goes on to the end of the file anyway, so a file that
  // reports size 0 or grows while it is read is still read whole.
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    data.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(error, "read", path);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // `bytes` is replaced only on success; on any failure the caller's string is left as it was.
  bytes = std::move(data);
  return true;
}

std::optional<fs::path> CreateTemporaryBeside(const fs::path& target, std::string_view bytes,
                                              IoError& error) {
  // No mode is given, so the file gets 0666 less the umask, and it is always flushed.
  return CreateTemporary(target, bytes, std::nullopt, true, error);
}

namespace {

// Renames `from` over `to`; with `flush`, makes the rename durable by flushing the folder.
bool Rename(const fs::path& from, const fs::path& to, bool flush, IoError& error) {
  // rename replaces an existing `to` in one step, so a reader sees either the old file or the new
  // one. A failure is reported against `to`.
  if (::rename(from.c_str(), to.c_str()) != 0) {
    FailWithErrno(error, "replace", to);
    return false;
  }
  if (flush) SyncFolder(to.parent_path());
  return true;
}

}  // namespace

bool RenameOver(const fs::path& from, const fs::path& to, IoError& error) {
  return Rename(from, to, true, error);
}

// Any failure, a missing file included, is ignored.
void RemoveQuietly(const fs::path& path) noexcept { ::unlink(path.c_str()); }

std::optional<PreparedReplacement> PrepareReplacement(const fs::path& path, std::string_view bytes,
                                                      bool flush, IoError& error) {
  fs::path target = path;
  std::optional<mode_t> mode;
  struct stat status {};
  // lstat looks at the link itself. When `path` is no link or is missing, `target` stays `path`.
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    // Replace the file the link points to and keep the link (a dangling link is an error).
    std::error_code code;
    // canonical follows every link to the final file, so the rename replaces that file and the
    // link keeps pointing at it.
    target = fs::canonical(path, code);
    if (code) {
      error.code = code;
      error.operation = "replace";
      error.path = path;
      return std::nullopt;
    }
  }
  // stat follows links. A missing target (ENOENT) leaves `mode` empty, and the file is then
  // created with the default permissions.
  if (::stat(target.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      Fail(error, EISDIR, "replace", path);
      return std::nullopt;
    }
    // Anything but a regular file, such as a FIFO or a device, is refused with EINVAL.
    if (!S_ISREG(status.st_mode)) {
      Fail(error, EINVAL, "replace", path);
      return std::nullopt;
    }
    // Root may write anything, but a file without any write permission bit is read-only by intent.
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      Fail(error, EACCES, "replace", path);
      return std::nullopt;
    }
    // access checks this user's write permission on the file itself, so a file the user cannot
    // write is refused even where the folder would allow replacing it.
    if (::access(target.c_str(), W_OK) != 0) {
      FailWithErrno(error, "replace", path);
      return std::nullopt;
    }
    // Keeps the permission bits and the set-user-id, set-group-id and sticky bits, and drops the
    // file type: 0100644 gives 0644.
    mode = status.st_mode & 07777;
  } else if (errno != ENOENT) {
    FailWithErrno(error, "replace", path);
    return std::nullopt;
  }

  const std::optional<fs::path> temporary = CreateTemporary(target, bytes, mode, flush, error);
  if (!temporary) {
    // The failure named the resolved target; it is pointed back at the path the caller gave.
    error.path = path;
    return std::nullopt;
  }
  return PreparedReplacement{target, *temporary};
}

bool FinishReplacement(const PreparedReplacement& replacement, bool flush, IoError& error) {
  // On a failed rename the temporary is removed, so nothing is left beside the target.
  if (!Rename(replacement.temporary, replacement.target, flush, error)) {
    RemoveQuietly(replacement.temporary);
    return false;
  }
  return true;
}

void AbandonReplacement(const PreparedReplacement& replacement) noexcept {
  RemoveQuietly(replacement.temporary);
}

bool FlushFileSystem(const fs::path& path, IoError& error) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // syncfs writes out the whole file system that holds the folder, so one call makes every file
  // written there durable. A failed open and a failed syncfs are both reported, with errno from
  // whichever call failed.
  if (fd < 0 || ::syncfs(fd) != 0) {
    FailWithErrno(error, "flush to disk the files written beside", path);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes, IoError& error) {
  // Flushing is on for both steps: the temporary is fsynced before the rename and the folder after
  // it.
  const std::optional<PreparedReplacement> prepared = PrepareReplacement(path, bytes, true, error);
  if (!prepared) return false;
  if (!FinishReplacement(*prepared, true, error)) {
    // A failed rename named the resolved target; the caller's path is restored.
    error.path = path;
    return false;
  }
  return true;
}

}  // namespace dat
