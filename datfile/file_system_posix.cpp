// The file-system calls on POSIX systems: open/read/write/fsync/linkat/rename, errors from errno.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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

// Makes the latest change of names in `folder` durable. Some file systems cannot flush a folder
// at all, and the change cannot be undone anyway: a failure is not reported.
void FlushFolder(const fs::path& folder) {
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace

std::error_code Inspect(const fs::path& path, bool follow_links, Entry& entry) {
  struct stat status {};
  entry = Entry{};
  if ((follow_links ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
    return errno == ENOENT ? std::error_code() : Errno();
  }
  entry = EntryOf(status);
  return {};
}

std::error_code ProbeWrite(const fs::path& path) {
  return ::access(path.c_str(), W_OK) == 0 ? std::error_code() : Errno();
}

std::error_code ProbeFolderWrite(const fs::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? std::error_code() : Errno();
}

std::error_code ReadFile(const fs::path& path, const std::function<bool(const Entry&)>& wanted,
                         std::uint64_t limit, Entry& entry, std::string& bytes) {
  // Non-blocking, so that opening a FIFO or a device cannot hang; what it is, is told by the
  // opened file, so that a name swapped in between cannot slip past the caller's check.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return Errno();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return Errno();
  entry = EntryOf(status);
  if (!wanted(entry)) return {};
  std::string data;
  data.resize(static_cast<std::size_t>(std::min(entry.size, limit)) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      if (data.size() > limit) break;  // one byte more than the limit tells enough
      data.resize(std::min<std::size_t>(static_cast<std::size_t>(limit) + 1, data.size() + 65536));
    }
    const ssize_t got = ::read(file.get(), data.data() + filled, data.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Errno();
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  data.resize(filled);
  bytes = std::move(data);
  return {};
}

std::error_code WriteNewFile(const fs::path& folder, const fs::path& temporary,
                             std::string_view bytes, const std::optional<std::uint32_t>& keep,
                             Flush flush, NewFile& file, Step& failed) {
  failed = Step::kCreate;
  // Unnamed first (the mode is masked by the umask as for any new file); a file system without
  // unnamed files says so at once, and the file gets its temporary name instead.
  int fd = -1;
  if (CanNameUnnamedFiles()) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Errno();
  }
  fs::path name;
  if (fd < 0) {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return Errno();
    name = temporary;
  }
  Descriptor descriptor(fd);
  bool done = !keep || ::fchmod(fd, static_cast<mode_t>(*keep)) == 0;
  if (!done) failed = Step::kKeep;
  if (done && !(done = WriteAll(fd, bytes))) failed = Step::kWrite;
  if (done && flush == Flush::kEach && !(done = ::fsync(fd) == 0)) failed = Step::kFlush;
  if (!done) {
    const std::error_code error = Errno();
    descriptor.Close();
    if (!name.empty()) ::unlink(name.c_str());
    return error;
  }
  file.handle = descriptor.release();
  file.name = std::move(name);
  return {};
}

std::error_code PlaceNewFile(NewFile& file, const fs::path& target, const fs::path& spare,
                             Flush flush) {
  const int fd = static_cast<int>(file.handle);
  bool placed = false;
  if (file.name.empty()) {
    // A name for the unnamed file: the target's when it is free, else the spare one, renamed
    // over the target at once (so that a link there is replaced, not followed).
    const std::string fd_path = FdPath(fd);
    placed = ::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!placed && errno == EEXIST &&
        ::linkat(AT_FDCWD, fd_path.c_str(), AT_FDCWD, spare.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.name = spare;
      placed = ::rename(spare.c_str(), target.c_str()) == 0;
    }
  } else {
    // A named file is closed first: the close reports a failed delayed write (NFS).
    file.handle = -1;
    placed = ::close(fd) == 0 && ::rename(file.name.c_str(), target.c_str()) == 0;
  }
  const std::error_code error = placed ? std::error_code() : Errno();
  if (placed) file.name.clear();
  DiscardNewFile(file);
  if (placed && flush == Flush::kEach) FlushFolder(FolderOf(target));
  return error;
}

void DiscardNewFile(NewFile& file) noexcept {
  if (file.open()) ::close(static_cast<int>(std::exchange(file.handle, -1)));
  if (!file.name.empty()) ::unlink(file.name.c_str());
  file.name.clear();
}

std::error_code FlushFileSystem(const fs::path& folder) {
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0 || ::syncfs(directory.get()) != 0) return Errno();
  return {};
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

bool IsAlreadyThere(const std::error_code& code) { return code == std::errc::file_exists; }

}  // namespace dat::platform
