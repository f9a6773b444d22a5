// The file-system calls on POSIX systems: open/read/write/fsync/linkat/rename/flock, errors from
// errno.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "datfile/file_system.h"

namespace dat::platform {
namespace {

namespace fs = std::filesystem;

std::error_code Errno() { return {errno, std::generic_category()}; }

// Closes a file descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool Close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

Entry EntryOf(const struct stat& status) {
  Entry entry;
  entry.id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  entry.size = static_cast<std::uint64_t>(status.st_size);
  if (S_ISREG(status.st_mode)) {
    entry.type = Entry::Type::kRegular;
  } else if (S_ISDIR(status.st_mode)) {
    entry.type = Entry::Type::kFolder;
  } else if (S_ISLNK(status.st_mode)) {
    entry.type = Entry::Type::kLink;
  } else {
    entry.type = Entry::Type::kOther;
  }
  entry.keep = status.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
  entry.write_protected = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return entry;
}

// The path by which another name can be linked to an open file that has none.
std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether a file without a name can later be given one: /proc is mounted.
bool CanNameUnnamedFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// Whether the open file and the entry at `path` are one file.
bool IsNamed(int fd, const fs::path& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Whether a failure to give an open file a mode says that its file system keeps no permissions of
// its own: one that cannot change a mode at all, or FAT and exFAT, whose mount options give every
// file its mode and which refuse another (EPERM).
bool KeepsNoPermissions(int fd, int error) {
  if (error == ENOSYS || error == EOPNOTSUPP) return true;
  struct statfs system {};
  return error == EPERM && ::fstatfs(fd, &system) == 0 &&
         (system.f_type == MSDOS_SUPER_MAGIC || system.f_type == EXFAT_SUPER_MAGIC);
}

std::intptr_t HandleOf(int fd) { return fd; }
int FdOf(std::intptr_t handle) { return static_cast<int>(handle); }

// Gives the unnamed `file` the name `target` when it is free, else the name `spare`, renamed over
// the target at once (so that a link there is replaced, not followed).
bool LinkInPlace(NewFile& file, const fs::path& target, const fs::path& spare) {
  const std::string fd_path = FdPath(FdOf(file.handle));
  if (::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST ||
      ::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, spare.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return false;
  }
  file.name = spare;
  return ::rename(spare.c_str(), target.c_str()) == 0;
}

// Renames the named `file` over `target`, closed first: the close reports a failed delayed write
// (NFS).
bool RenameInPlace(NewFile& file, const fs::path& target) {
  return ::close(FdOf(std::exchange(file.handle, -1))) == 0 &&
         ::rename(file.name.c_str(), target.c_str()) == 0;
}

class PosixFileSystem final : public FileSystem {
 public:
  Fact<Entry> Inspect(const fs::path& path, bool follow_links) override {
    struct stat status {};
    if ((follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
      if (errno == ENOENT) return Entry{};
      return Unexpected(Errno());
    }
    return EntryOf(status);
  }

  Fact<> ProbeWrite(const fs::path& path) override {
    if (::access(path.c_str(), W_OK) != 0) return Unexpected(Errno());
    return {};
  }

  Fact<> ProbeFolderWrite(const fs::path& folder) override {
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return Unexpected(Errno());
    return {};
  }

  Fact<OpenedFile> OpenToRead(const fs::path& path) override {
    // Non-blocking, so that opening a FIFO or a device cannot hang; what it is, is told by the
    // opened file, so that a name swapped in between cannot slip past the caller's check.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return Unexpected(Errno());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return Unexpected(Errno());
    return OpenedFile{HandleOf(file.release()), EntryOf(status)};
  }

  Fact<std::size_t> Read(std::intptr_t handle, char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t got = ::read(FdOf(handle), buffer, size);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return Unexpected(Errno());
    }
  }

  void Close(std::intptr_t handle) noexcept override { ::close(FdOf(handle)); }

  Fact<NewFile> Create(const fs::path& temporary) override {
    // The mode is masked by the umask as for any new file. A file system without unnamed files
    // says so at once.
    const auto unsupported = [] { return Unexpected(std::make_error_code(std::errc::not_supported)); };
    if (!CanNameUnnamedFiles()) return unsupported();
    const int fd = ::open(temporary.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return NewFile{HandleOf(fd), {}};
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return unsupported();
    return Unexpected(Errno());
  }

  Fact<NewFile> CreateNamed(const fs::path& temporary) override {
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (file.get() < 0) return Unexpected(Errno());
    // Held under an exclusive lock while it is open. A process that removes the files no one
    // holds may have taken the lock first, in the instant since the creation: then the name is
    // being removed, or already gone, and another one is to be taken. (Where the file system has
    // no locks, no process can take one to remove the file either.)
    const bool taken = ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (taken || !IsNamed(file.get(), temporary)) {
      return Unexpected(std::make_error_code(std::errc::file_exists));
    }
    return NewFile{HandleOf(file.release()), temporary, true};
  }

  Fact<std::vector<fs::path>> List(const fs::path& folder) override {
    std::vector<fs::path> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      names.push_back(it->path().filename());
    }
    if (error) return Unexpected(error);
    return names;
  }

  Fact<bool> RemoveUnheld(const fs::path& path) override {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return Unexpected(Errno());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return Unexpected(Errno());
    if (!S_ISREG(status.st_mode)) return false;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return false;  // held
      return Unexpected(Errno());
    }
    // Still that name's file (not put in place in the instant before the lock), and held by this
    // process while its name goes.
    if (!IsNamed(file.get(), path)) return false;
    if (::unlink(path.c_str()) != 0) return Unexpected(Errno());
    return true;
  }

  Fact<> Keep(const NewFile& file, std::uint32_t keep) override {
    const int fd = FdOf(file.handle);
    if (::fchmod(fd, static_cast<mode_t>(keep)) != 0 && !KeepsNoPermissions(fd, errno)) {
      return Unexpected(Errno());
    }
    return {};
  }

  Fact<> Write(const NewFile& file, std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(FdOf(file.handle), bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return Unexpected(Errno());
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  Fact<> FlushFile(const NewFile& file) override {
    if (::fsync(FdOf(file.handle)) != 0) return Unexpected(Errno());
    return {};
  }

  Fact<> Place(NewFile& file, const fs::path& target, const fs::path& spare) override {
    // A named file stays held, by a second descriptor, until it has its new name or is gone.
    const Descriptor held(file.name.empty() ? -1 : ::dup(FdOf(file.handle)));
    const bool placed = file.name.empty() ? LinkInPlace(file, target, spare) : RenameInPlace(file, target);
    // A call that failed set errno; should it not have, the failure is still one.
    const std::error_code error =
        placed ? std::error_code() : (errno != 0 ? Errno() : std::make_error_code(std::errc::io_error));
    if (placed) file.name.clear();
    Discard(file);
    if (!placed) return Unexpected(error);
    return {};
  }

  void Discard(NewFile& file) noexcept override {
    // Its name goes while the file is still held.
    if (!file.name.empty()) ::unlink(file.name.c_str());
    file.name.clear();
    if (file.handle != -1) ::close(FdOf(std::exchange(file.handle, -1)));
  }

  // Some file systems cannot flush a folder at all, and the change cannot be undone anyway: a
  // failure is not reported.
  void FlushNames(const fs::path& folder) noexcept override {
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0) ::fsync(directory.get());
  }

  bool FlushesFileSystems() const override { return true; }

  Fact<> FlushFileSystem(const fs::path& folder) override {
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::syncfs(directory.get()) != 0) return Unexpected(Errno());
    return {};
  }
};

}  // namespace

FileSystem& System() {
  static PosixFileSystem system;
  return system;
}

std::string DescribeSystemError(const std::error_code& code) { return code.message(); }

bool IsNotFound(const std::error_code& code) {
  return code == std::errc::no_such_file_or_directory;
}

bool IsAlreadyThere(const std::error_code& code) { return code == std::errc::file_exists; }

bool IsUnsupported(const std::error_code& code) {
  return code == std::errc::not_supported || code == std::errc::operation_not_supported;
}

}  // namespace dat::platform
