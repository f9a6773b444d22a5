#pragma once
// The platform's file-system calls, as facts: what an entry is, and what each call did (a failure
// as errno in the generic category on Linux, GetLastError() in the system category on Windows).
// Each call takes what to do and says what happened; none calls back into file_io.cpp, which
// alone decides what may be read or replaced, in which order the calls are made, and the words
// of every failure. The seam is abstract so that the policy can be tested against a recording
// fake (tests/fake_file_system.h); System() is the real one, one implementation file per
// platform (file_system_posix.cpp, file_system_win32.cpp), chosen by CMake.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "datfile/expected.h"

namespace dat {

// What identifies a file whatever name it is reached by (device and inode; volume and file
// index on Windows).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  auto operator<=>(const FileId&) const = default;
};

}  // namespace dat

namespace dat::platform {

// What a call did: its result, or the system's reason for failing.
template <class T = void>
using Fact = Expected<T, std::error_code>;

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

// A file opened for reading, and what it is. `handle` is -1 when the entry is not one that can be
// opened for reading without reading from it (a folder on Windows).
struct OpenedFile {
  std::intptr_t handle = -1;
  Entry entry;
};

// A new file being written beside its target and still open: unnamed (Linux, O_TMPFILE), or under
// its temporary name.
struct NewFile {
  std::intptr_t handle = -1;
  std::filesystem::path name;  // empty while it has none
  // A name that a process killed while it writes leaves behind (not one that goes with its handle).
  bool stays = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entry at `path` (a symbolic link itself), or with `follow_links` what a link there leads
  // to. A missing entry is Type::kMissing, not a failure.
  virtual Fact<Entry> Inspect(const std::filesystem::path& path, bool follow_links) = 0;
  // Whether this user may open the file `path` for writing.
  virtual Fact<> ProbeWrite(const std::filesystem::path& path) = 0;
  // Whether this user may make files in `folder`.
  virtual Fact<> ProbeFolderWrite(const std::filesystem::path& folder) = 0;

  // Opens `path` for reading without ever blocking (a FIFO, a device), and tells what it opened.
  virtual Fact<OpenedFile> OpenToRead(const std::filesystem::path& path) = 0;
  // Reads the next bytes of an opened file into `buffer`, at most `size`; 0 at its end.
  virtual Fact<std::size_t> Read(std::intptr_t handle, char* buffer, std::size_t size) = 0;
  virtual void Close(std::intptr_t handle) noexcept = 0;

  // Creates a new file in the folder of `temporary` (a path that names its folder) that goes when
  // its handle closes, also when the process dies, until it is put in place: on Linux a file
  // without a name, on Windows `temporary` marked from its creation on to go with its handle.
  // Where the file system has no such files (Linux: vfat, exFAT) it fails with an error for which
  // IsUnsupported() holds.
  virtual Fact<NewFile> Create(const std::filesystem::path& temporary) = 0;
  // Creates the new file `temporary` exclusively, a name that stays if the process dies
  // (NewFile::stays), held while it is open: no other process takes it for one left behind
  // (RemoveUnheld). Fails with an error for which IsAlreadyThere() holds when that name is taken,
  // also by another process that is removing it. Linux only.
  virtual Fact<NewFile> CreateNamed(const std::filesystem::path& temporary) = 0;
  // The names of the entries in `folder`.
  virtual Fact<std::vector<std::filesystem::path>> List(const std::filesystem::path& folder) = 0;
  // Removes the regular file `path` when no process holds it as CreateNamed() holds its files;
  // whether it did. Linux only.
  virtual Fact<bool> RemoveUnheld(const std::filesystem::path& path) = 0;
  // Gives the new file the kept permissions or attributes `keep` (Entry::keep of the file it
  // replaces). On a file system that keeps no permissions of its own (FAT, exFAT: the way it
  // was mounted gives every file its mode), a mode it cannot hold is not a failure: the new file
  // has the file system's.
  virtual Fact<> Keep(const NewFile& file, std::uint32_t keep) = 0;
  virtual Fact<> Write(const NewFile& file, std::string_view bytes) = 0;
  // Makes the new file's bytes durable on their own.
  virtual Fact<> FlushFile(const NewFile& file) = 0;
  // Gives the new file the name `target`, replacing the directory entry there (a link is
  // replaced, never followed); `spare` is a free temporary name it may take on the way. Closes
  // it (a named one stays held until it has its new name); after a failure nothing is left of it.
  virtual Fact<> Place(NewFile& file, const std::filesystem::path& target,
                       const std::filesystem::path& spare) = 0;
  // Closes the new file and removes it.
  virtual void Discard(NewFile& file) noexcept = 0;
  // Makes the latest change of names in `folder` durable, as far as the system can.
  virtual void FlushNames(const std::filesystem::path& folder) noexcept = 0;

  // Whether FlushFileSystem() can bring many new files to the disk at once; where it cannot,
  // every new file is flushed on its own.
  virtual bool FlushesFileSystems() const = 0;
  // Writes every change made so far on the file system that holds `folder` to disk.
  virtual Fact<> FlushFileSystem(const std::filesystem::path& folder) = 0;
};

// The system's file system.
FileSystem& System();

// The words of a reason: the system's own for its codes, the category's for any other.
std::string DescribeSystemError(const std::error_code& code);
bool IsNotFound(const std::error_code& code);
bool IsAlreadyThere(const std::error_code& code);
bool IsUnsupported(const std::error_code& code);

}  // namespace dat::platform
