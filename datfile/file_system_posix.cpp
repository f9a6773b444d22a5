// The file-system primitives on POSIX systems: open/read/write/fsync/rename, errors from errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "datfile/file_system.h"

namespace dat::platform {
namespace {

namespace fs = std::filesystem;

void Fail(IoError& error, int number, std::string operation, const fs::path& path) {
  error = {std::error_code(number, std::generic_category()), std::move(operation), path};
}

// Closes a file descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool Close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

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

FileId IdOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool Inspect(const fs::path& path, Entry& entry, IoError& error) {
  struct stat status {};
  entry = Entry{};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    Fail(error, errno, "replace", path);
    return false;
  }
  entry.id = IdOf(status);
  if (S_ISREG(status.st_mode)) {
    entry.type = Entry::Type::kRegular;
  } else if (S_ISDIR(status.st_mode)) {
    entry.type = Entry::Type::kFolder;
  } else if (S_ISLNK(status.st_mode)) {
    entry.type = Entry::Type::kLink;
  } else {
    entry.type = Entry::Type::kOther;
  }
  // A successor never inherits the set-user-id and set-group-id bits.
  entry.keep = status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  return true;
}

std::optional<FileId> IdentityFollowingLinks(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return IdOf(status);
}

bool MayWriteFile(const fs::path& path, const Entry& entry, IoError& error) {
  // Root may write anything, but a file without any write permission bit is read-only by intent.
  if ((entry.keep & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    Fail(error, EACCES, "replace", path);
    return false;
  }
  if (::access(path.c_str(), W_OK) != 0) {
    Fail(error, errno, "replace", path);
    return false;
  }
  return true;
}

bool MayWriteFolder(const fs::path& folder, IoError& error) {
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    Fail(error, errno, "write into the folder", folder);
    return false;
  }
  return true;
}

bool ReadRegularFile(const fs::path& path, std::uint64_t limit, std::string& bytes, FileId& id,
                     IoError& error) {
  // Non-blocking, so that opening a FIFO or a device cannot hang; its type is checked on the
  // opened file, so that a name swapped in between cannot slip past the check.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    Fail(error, errno, "read", path);
    return false;
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    Fail(error, errno, "read", path);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    Fail(error, EISDIR, "read", path);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = {MakeError(FileError::kNotRegularFile), "read", path};
    return false;
  }
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    error = {MakeError(FileError::kTooLarge), "read", path};
    return false;
  }
  id = IdOf(status);
  std::string data;
  data.resize(static_cast<std::size_t>(status.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (data.size() >= limit) {
        char probe;
        const ssize_t more = ::read(file.get(), &probe, 1);
        if (more == 0) break;
        if (more < 0 && errno == EINTR) continue;
        if (more < 0) {
          Fail(error, errno, "read", path);
        } else {
          error = {MakeError(FileError::kTooLarge), "read", path};
        }
        return false;
      }
      data.resize(std::min<std::size_t>(static_cast<std::size_t>(limit), data.size() + 65536));
    }
    const ssize_t got = ::read(file.get(), data.data() + filled, data.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      Fail(error, errno, "read", path);
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  data.resize(filled);
  bytes = std::move(data);
  return true;
}

bool CreateNewFile(const fs::path& path, std::string_view bytes,
                   const std::optional<std::uint32_t>& keep, bool flush, bool& exists,
                   IoError& error) {
  exists = false;
  Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.get() < 0) {
    exists = errno == EEXIST;
    Fail(error, errno, "create a temporary file beside", path);
    return false;
  }
  const char* failed = nullptr;
  if (keep && ::fchmod(file.get(), static_cast<mode_t>(*keep)) != 0) {
    failed = "give the permissions of the file it replaces to a temporary file beside";
  }
  if (failed == nullptr && !WriteAll(file.get(), bytes)) failed = "write a temporary file beside";
  if (failed == nullptr && flush && ::fsync(file.get()) != 0) failed = "flush a temporary file beside";
  if (failed == nullptr && !file.Close()) failed = "write a temporary file beside";
  if (failed != nullptr) {
    Fail(error, errno, failed, path);
    file.Close();
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool RenameOver(const fs::path& from, const fs::path& to, bool flush, IoError& error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    Fail(error, errno, "replace", to);
    return false;
  }
  if (flush) {
    // Makes the rename durable. A failure here comes after the rename, which cannot be undone,
    // and some file systems cannot flush a folder at all; so it is not reported.
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
  }
  return true;
}

void RemoveFile(const fs::path& path) noexcept { ::unlink(path.c_str()); }

bool FlushFileSystem(const fs::path& path, IoError& error) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0 || ::syncfs(directory.get()) != 0) {
    Fail(error, errno, "flush to disk the files written beside", path);
    return false;
  }
  return true;
}

std::uint64_t UniqueNumber() {
  static std::atomic<std::uint64_t> counter{0};
  static const pid_t pid = ::getpid();
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t mix = (now * 0x9E3779B97F4A7C15ULL) ^
                      (static_cast<std::uint64_t>(pid) << 32) ^
                      (++counter * 0xBF58476D1CE4E5B9ULL);
  return mix ^ (mix >> 32);
}

std::string DescribeSystemError(const std::error_code& code) { return code.message(); }

bool IsNotFound(const std::error_code& code) {
  return code == std::errc::no_such_file_or_directory;
}

}  // namespace dat::platform
