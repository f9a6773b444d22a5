// The file-system calls on Windows: CreateFileW/ReadFile/WriteFile/FlushFileBuffers/
// CreateHardLinkW/MoveFileExW, errors from GetLastError() in the system category.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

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

std::string ToUtf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

}  // namespace

std::error_code Inspect(const fs::path& path, bool follow_links, Entry& entry) {
  entry = Entry{};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return IsMissing(::GetLastError()) ? std::error_code() : LastError();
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
  return {};
}

std::error_code ProbeWrite(const fs::path& path) {
  // As an in-place write would need it: its ACL, a sharing lock.
  Handle probe(::CreateFileW(path.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return probe.valid() ? std::error_code() : LastError();
}

// Whether files may be made in the folder shows when the new file is created.
std::error_code ProbeFolderWrite(const fs::path& /*folder*/) { return {}; }

std::error_code ReadFile(const fs::path& path, const std::function<bool(const Entry&)>& wanted,
                         std::uint64_t limit, Entry& entry, std::string& bytes) {
  entry = Entry{};
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    entry.type = Entry::Type::kFolder;
    wanted(entry);
    return {};
  }
  Handle file(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return LastError();
  // Devices (CON, NUL, COM1), pipes and sockets are told apart before anything is read from
  // them, which could block.
  if (::GetFileType(file.get()) == FILE_TYPE_DISK) {
    entry.type = Entry::Type::kRegular;
    DescribeOpenFile(file.get(), entry);
  } else {
    entry.type = Entry::Type::kOther;
  }
  if (!wanted(entry)) return {};
  std::string data;
  data.reserve(static_cast<std::size_t>(entry.size < limit ? entry.size : limit) + 1);
  char buffer[65536];
  while (data.size() <= limit) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return LastError();
    if (got == 0) break;
    data.append(buffer, got);
  }
  if (data.size() > limit + 1) data.resize(static_cast<std::size_t>(limit) + 1);
  bytes = std::move(data);
  return {};
}

std::error_code WriteNewFile(const fs::path& /*folder*/, const fs::path& temporary,
                             std::string_view bytes, const std::optional<std::uint32_t>& keep,
                             Flush /*flush*/, NewFile& file, Step& failed) {
  // Windows has no cheap way to flush a whole volume (it needs administrator rights), so every
  // file is flushed as it is written. The file is bound to its handle from its creation on: it
  // goes when the handle closes, also when the process dies before it is put in place.
  failed = Step::kCreate;
  Handle handle(::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!handle.valid()) return LastError();
  failed = Step::kWrite;
  if (!WriteAll(handle.get(), bytes)) return LastError();  // the handle closes: the file goes
  failed = Step::kFlush;
  if (!::FlushFileBuffers(handle.get())) return LastError();
  failed = Step::kKeep;
  if (!KeepAttributes(handle.get(),
                      keep ? (*keep & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) : 0)) {
    return LastError();
  }
  file.handle = reinterpret_cast<std::intptr_t>(handle.release());
  file.name = temporary;
  return {};
}

std::error_code PlaceNewFile(NewFile& file, const fs::path& target, const fs::path& spare,
                             Flush /*flush*/) {
  // The open file gets a second name, a hard link: the target's when it is free, else the spare
  // one, renamed over the target at once (so that a link there is replaced, not followed). Its
  // handle closes last, and its temporary name goes with it.
  const Handle handle(reinterpret_cast<HANDLE>(std::exchange(file.handle, -1)));
  const fs::path temporary = std::exchange(file.name, {});
  if (::CreateHardLinkW(target.c_str(), temporary.c_str(), nullptr)) {
    ::FlushFileBuffers(handle.get());  // the new name, as a rename's write-through would
    return {};
  }
  const bool taken = IsAlreadyThere(LastError());
  if (taken && ::CreateHardLinkW(spare.c_str(), temporary.c_str(), nullptr)) {
    if (Replace(spare, target)) return {};
    const std::error_code error = LastError();
    ::DeleteFileW(spare.c_str());
    return error;
  }
  if (taken && IsAlreadyThere(LastError())) return LastError();  // the spare name is taken too
  // Any other failure to make a link is taken for a file system without hard links.
  return PlaceCopy(handle.get(), spare, target);
}

void DiscardNewFile(NewFile& file) noexcept {
  if (file.open()) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(file.handle, -1)));
  file.name.clear();  // it went with its handle
}

std::error_code FlushFileSystem(const fs::path& /*folder*/) { return {}; }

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
  if (code.category() == std::system_category()) return IsMissing(static_cast<DWORD>(code.value()));
  return code == std::errc::no_such_file_or_directory;
}

bool IsAlreadyThere(const std::error_code& code) {
  return code.category() == std::system_category() &&
         (code.value() == ERROR_FILE_EXISTS || code.value() == ERROR_ALREADY_EXISTS);
}

}  // namespace dat::platform
