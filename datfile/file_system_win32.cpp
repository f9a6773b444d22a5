// The file-system primitives on Windows: CreateFileW/ReadFile/WriteFile/FlushFileBuffers/
// MoveFileExW, errors from GetLastError() in the system category.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "datfile/file_system.h"

namespace dat::platform {
namespace {

namespace fs = std::filesystem;

std::error_code LastError() {
  DWORD number = ::GetLastError();
  if (number == ERROR_SUCCESS) number = ERROR_GEN_FAILURE;  // never report success as the reason
  return {static_cast<int>(number), std::system_category()};
}

void Fail(IoError& error, std::string operation, const fs::path& path) {
  error = {LastError(), std::move(operation), path};
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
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

std::optional<FileId> IdOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens the entry for its identity only (no access to its data); a reparse point (a symbolic
// link, a junction) is opened itself unless `follow_links`.
HANDLE OpenEntry(const fs::path& path, bool follow_links) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                       nullptr);
}

std::string ToUtf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

}  // namespace

bool Inspect(const fs::path& path, Entry& entry, IoError& error) {
  entry = Entry{};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD number = ::GetLastError();
    // A missing file is created; a missing folder is reported when the file is made.
    if (number == ERROR_FILE_NOT_FOUND || number == ERROR_PATH_NOT_FOUND) return true;
    Fail(error, "replace", path);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.type = Entry::Type::kLink;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    entry.type = Entry::Type::kFolder;
  } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
    entry.type = Entry::Type::kOther;
  } else {
    Handle file(OpenEntry(path, false));
    entry.type = file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK
                     ? Entry::Type::kRegular
                     : Entry::Type::kOther;
    if (file.valid()) {
      if (const std::optional<FileId> id = IdOf(file.get())) entry.id = *id;
    }
  }
  entry.keep = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                             FILE_ATTRIBUTE_READONLY);
  return true;
}

std::optional<FileId> IdentityFollowingLinks(const fs::path& path) {
  Handle file(OpenEntry(path, true));
  if (!file.valid()) return std::nullopt;
  return IdOf(file.get());
}

bool MayWriteFile(const fs::path& path, const Entry& entry, IoError& error) {
  if (entry.keep & FILE_ATTRIBUTE_READONLY) {
    error = {std::error_code(ERROR_ACCESS_DENIED, std::system_category()), "replace", path};
    return false;
  }
  // The file must be writable by us, as an in-place write would need (its ACL, a sharing lock).
  Handle probe(::CreateFileW(path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe.valid()) {
    Fail(error, "replace", path);
    return false;
  }
  return true;
}

// Whether files may be made in the folder shows when the temporary file is created.
bool MayWriteFolder(const fs::path& /*folder*/, IoError& /*error*/) { return true; }

bool ReadRegularFile(const fs::path& path, std::uint64_t limit, std::string& bytes, FileId& id,
                     IoError& error) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = {std::make_error_code(std::errc::is_a_directory), "read", path};
    return false;
  }
  Handle file(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    Fail(error, "read", path);
    return false;
  }
  // Devices (CON, NUL, COM1), pipes and sockets are not dat files; they are refused before
  // anything is read from them, which could block.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    error = {MakeError(FileError::kNotRegularFile), "read", path};
    return false;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) {
    Fail(error, "read", path);
    return false;
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > limit) {
    error = {MakeError(FileError::kTooLarge), "read", path};
    return false;
  }
  if (const std::optional<FileId> found = IdOf(file.get())) id = *found;
  std::string data;
  data.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      Fail(error, "read", path);
      return false;
    }
    if (got == 0) break;
    if (data.size() + got > limit) {
      error = {MakeError(FileError::kTooLarge), "read", path};
      return false;
    }
    data.append(buffer, got);
  }
  bytes = std::move(data);
  return true;
}

bool CreateNewFile(const fs::path& path, std::string_view bytes,
                   const std::optional<std::uint32_t>& keep, bool /*flush*/, bool& exists,
                   IoError& error) {
  // Windows has no cheap way to flush a whole volume (it needs administrator rights), so every
  // file is flushed as it is written.
  exists = false;
  Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD number = ::GetLastError();
    exists = number == ERROR_FILE_EXISTS || number == ERROR_ALREADY_EXISTS;
    Fail(error, "create a temporary file beside", path);
    return false;
  }
  const char* failed = nullptr;
  while (failed == nullptr && !bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      failed = "write a temporary file beside";
    } else {
      bytes.remove_prefix(written);
    }
  }
  if (failed == nullptr && !::FlushFileBuffers(file.get())) failed = "flush a temporary file beside";
  if (failed == nullptr && !file.Close()) failed = "write a temporary file beside";
  const DWORD attributes = keep ? (*keep & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) : 0;
  if (failed == nullptr && attributes != 0 && !::SetFileAttributesW(path.c_str(), attributes)) {
    failed = "give the attributes of the file it replaces to a temporary file beside";
  }
  if (failed != nullptr) {
    Fail(error, failed, path);
    file.Close();
    ::DeleteFileW(path.c_str());
    return false;
  }
  return true;
}

bool RenameOver(const fs::path& from, const fs::path& to, bool /*flush*/, IoError& error) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(error, "replace", to);
    return false;
  }
  return true;
}

void RemoveFile(const fs::path& path) noexcept { ::DeleteFileW(path.c_str()); }

bool FlushFileSystem(const fs::path& /*path*/, IoError& /*error*/) { return true; }

std::uint64_t UniqueNumber() {
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t mix =
      (static_cast<std::uint64_t>(::GetTickCount64()) * 0x9E3779B97F4A7C15ULL) ^
      (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
      (++counter * 0xBF58476D1CE4E5B9ULL);
  return mix ^ (mix >> 32);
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
  if (code.category() == std::system_category()) {
    return code.value() == ERROR_FILE_NOT_FOUND || code.value() == ERROR_PATH_NOT_FOUND;
  }
  return code == std::errc::no_such_file_or_directory;
}

}  // namespace dat::platform
