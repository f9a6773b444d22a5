// The file-system calls on Windows: CreateFileW/ReadFile/WriteFile/FlushFileBuffers/
// CreateHardLinkW/MoveFileExW, errors from GetLastError() in the system category.
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datfile/file_system.h"

namespace dat::platform {
namespace {

namespace fs = std::filesystem;

std::error_code LastError() {
  DWORD number = ::GetLastError();
  if (number == ERROR_SUCCESS) number = ERROR_GEN_FAILURE;  // never report success as the reason
  return {static_cast<int>(number), std::system_category()};
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (!valid()) return true;
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_READONLY;

// Fills the identity and size of an open file.
void DescribeOpenFile(HANDLE file, Entry& entry) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return;
  entry.id = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  entry.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// Opens the entry for its identity only (no access to its data); a reparse point (a symbolic
// link, a junction) is opened itself unless `follow_links`.
HANDLE OpenEntry(const fs::path& path, bool follow_links) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                       nullptr);
}

bool IsMissing(DWORD number) {
  return number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND;
}

// Marks an open file for deletion when its last handle closes, or unmarks it.
bool DeleteOnClose(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// Gives an open file the kept `attributes` (nothing to do for 0).
bool KeepAttributes(HANDLE file, DWORD attributes) {
  if (attributes == 0) return true;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return false;
  basic.FileAttributes = attributes;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool Replace(const fs::path& from, const fs::path& target) {
  return ::MoveFileExW(from.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Puts the bytes of the open new file `file` in place on a file system without hard links (FAT,
// exFAT), where that file cannot be kept (it goes with its handle): a copy of them as the file
// `spare`, marked for deletion until it is renamed over the target. A process that dies between
// the copy's creation and its mark, or between its unmarking and its rename, leaves it behind.
std::error_code PlaceCopy(HANDLE file, const fs::path& spare, const fs::path& target) {
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !::SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
    return LastError();
  }
  Handle copy(::CreateFileW(spare.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!copy.valid()) return LastError();
  bool done = DeleteOnClose(copy.get(), true);
  char buffer[65536];
  for (DWORD got = 1; done && got != 0;) {
    done = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr) &&
           WriteAll(copy.get(), std::string_view(buffer, got));
  }
  done = done && ::FlushFileBuffers(copy.get()) &&
         KeepAttributes(copy.get(), basic.FileAttributes & kKeptAttributes) &&
         DeleteOnClose(copy.get(), false);
  std::error_code error = done ? std::error_code() : LastError();
  if (!copy.Close() && done) error = LastError();
  if (!error && !Replace(spare, target)) error = LastError();
  if (error) ::DeleteFileW(spare.c_str());
  return error;
}

// The name the system's own calls take for `path`: absolute, with backslashes, under "\\??\\".
std::wstring SystemName(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  std::wstring name = absolute.lexically_normal().make_preferred().native();
  if (name.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + name.substr(4);
  if (name.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + name.substr(2);
  return L"\\??\\" + name;
}

// Gives the open file `file` the name `target` as one more link, over whatever entry is there (a
// file, a link) in one step: the name holds the earlier entry or the new file, never neither,
// and no other name is made on the way.
std::error_code LinkOver(HANDLE file, const fs::path& target) {
  const std::wstring name = SystemName(target);
  const std::size_t size = offsetof(FILE_LINK_INFORMATION, FileName) + name.size() * sizeof(wchar_t);
  std::vector<std::uint64_t> buffer(size / sizeof(std::uint64_t) + 1);  // aligned for the handle
  auto* link = reinterpret_cast<FILE_LINK_INFORMATION*>(buffer.data());
  link->ReplaceIfExists = TRUE;
  link->RootDirectory = nullptr;
  link->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(link->FileName, name.data(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      ::NtSetInformationFile(file, &io, link, static_cast<ULONG>(size), FileLinkInformation);
  if (NT_SUCCESS(status)) return {};
  return {static_cast<int>(::RtlNtStatusToDosError(status)), std::system_category()};
}

std::string ToUtf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

Unexpected<std::error_code> NotSupported() {
  return Unexpected(std::error_code(ERROR_NOT_SUPPORTED, std::system_category()));
}

HANDLE HandleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t HandleValue(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

class Win32FileSystem final : public FileSystem {
 public:
  Fact<Entry> Inspect(const fs::path& path, bool follow_links) override {
    Entry entry;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (IsMissing(::GetLastError())) return entry;
      return Unexpected(LastError());
    }
    Handle file(OpenEntry(path, follow_links));
    if (file.valid()) DescribeOpenFile(file.get(), entry);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow_links) {
      entry.type = Entry::Type::kLink;
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.type = Entry::Type::kFolder;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
      entry.type = Entry::Type::kOther;
    } else {
      entry.type = file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK ? Entry::Type::kRegular
                                                                                : Entry::Type::kOther;
    }
    entry.keep = attributes & kKeptAttributes;
    entry.write_protected = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return entry;
  }

  Fact<> ProbeWrite(const fs::path& path) override {
    // As an in-place write would need it: its ACL, a sharing lock.
    Handle probe(::CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) return Unexpected(LastError());
    return {};
  }

  // Windows cannot tell beforehand whether files may be made in a folder (its ACL decides at the
  // creation): the new file's creation says so, in the same words.
  Fact<> ProbeFolderWrite(const fs::path& /*folder*/) override { return {}; }

  Fact<OpenedFile> OpenToRead(const fs::path& path) override {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      OpenedFile folder;
      folder.entry.type = Entry::Type::kFolder;
      return folder;
    }
    Handle file(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return Unexpected(LastError());
    // Devices (CON, NUL, COM1), pipes and sockets are told apart before anything is read from
    // them, which could block.
    OpenedFile opened;
    if (::GetFileType(file.get()) == FILE_TYPE_DISK) {
      opened.entry.type = Entry::Type::kRegular;
      DescribeOpenFile(file.get(), opened.entry);
    } else {
      opened.entry.type = Entry::Type::kOther;
    }
    opened.handle = HandleValue(file.release());
    return opened;
  }

  Fact<std::size_t> Read(std::intptr_t handle, char* buffer, std::size_t size) override {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(HandleOf(handle), buffer, chunk, &got, nullptr)) return Unexpected(LastError());
    return std::size_t{got};
  }

  void Close(std::intptr_t handle) noexcept override { ::CloseHandle(HandleOf(handle)); }

  Fact<NewFile> Create(const fs::path& temporary) override {
    // The file is bound to its handle from its creation on: it goes when the handle closes, also
    // when the process dies before it is put in place.
    Handle handle(::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!handle.valid()) return Unexpected(LastError());
    return NewFile{HandleValue(handle.release()), temporary};
  }

  // Every new file goes with its handle here: none is ever left behind to be removed.
  Fact<NewFile> CreateNamed(const fs::path& /*temporary*/) override { return NotSupported(); }
  Fact<std::vector<fs::path>> List(const fs::path& /*folder*/) override { return NotSupported(); }
  Fact<bool> RemoveUnheld(const fs::path& /*path*/) override { return NotSupported(); }

  Fact<> Keep(const NewFile& file, std::uint32_t keep) override {
    // Not read-only yet: it is still to be written, and renamed.
    if (!KeepAttributes(HandleOf(file.handle), keep & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
      return Unexpected(LastError());
    }
    return {};
  }

  Fact<> Write(const NewFile& file, std::string_view bytes) override {
    if (!WriteAll(HandleOf(file.handle), bytes)) return Unexpected(LastError());
    return {};
  }

  Fact<> FlushFile(const NewFile& file) override {
    if (!::FlushFileBuffers(HandleOf(file.handle))) return Unexpected(LastError());
    return {};
  }

  Fact<> Place(NewFile& file, const fs::path& target, const fs::path& spare) override {
    // The open file gets a second name, a hard link, made over the entry at the target's name
    // in one step (so that a link there is replaced, not followed). Its handle closes last, and
    // its temporary name goes with it: nothing but the target's name is ever left of it.
    const Handle handle(HandleOf(std::exchange(file.handle, -1)));
    file.name.clear();
    if (!LinkOver(handle.get(), target)) {
      ::FlushFileBuffers(handle.get());  // the new name, as a rename's write-through would
      return {};
    }
    // A failure to make a link is taken for a file system without hard links.
    if (const std::error_code error = PlaceCopy(handle.get(), spare, target)) return Unexpected(error);
    return {};
  }

  void Discard(NewFile& file) noexcept override {
    if (file.handle != -1) ::CloseHandle(HandleOf(std::exchange(file.handle, -1)));
    file.name.clear();  // it went with its handle
  }

  // Nothing to do: Place() writes each new name through as it makes it.
  void FlushNames(const fs::path& /*folder*/) noexcept override {}

  // Flushing a whole volume takes administrator rights: every new file is flushed on its own.
  bool FlushesFileSystems() const override { return false; }
  Fact<> FlushFileSystem(const fs::path& /*folder*/) override { return NotSupported(); }
};

}  // namespace

FileSystem& System() {
  static Win32FileSystem system;
  return system;
}

std::string DescribeSystemError(const std::error_code& code) {
  if (code.category() != std::system_category()) return code.message();
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) text = ToUtf8(buffer, static_cast<int>(length));
  if (buffer != nullptr) ::LocalFree(buffer);
  if (text.empty()) text = "Windows error " + std::to_string(code.value());
  return text;
}

bool IsNotFound(const std::error_code& code) {
  if (code.category() == std::system_category()) return IsMissing(static_cast<DWORD>(code.value()));
  return code == std::errc::no_such_file_or_directory;
}

bool IsAlreadyThere(const std::error_code& code) {
  if (code.category() == std::system_category()) {
    return code.value() == ERROR_FILE_EXISTS || code.value() == ERROR_ALREADY_EXISTS;
  }
  return code == std::errc::file_exists;
}

bool IsUnsupported(const std::error_code& code) {
  if (code.category() == std::system_category()) return code.value() == ERROR_NOT_SUPPORTED;
  return code == std::errc::not_supported;
}

}  // namespace dat::platform
