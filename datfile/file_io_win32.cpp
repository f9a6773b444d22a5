// Whole-file I/O on Windows: CreateFileW/ReadFile/WriteFile/FlushFileBuffers/MoveFileExW, errors
// from GetLastError() in the system category.
#include <windows.h>

#include <cstdint>
#include <cwchar>

#include "datfile/file_io.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

// Takes a complete error_code, so it serves both Windows codes in the system category and generic
// ones.
void Fail(IoError& error, std::error_code code, std::string operation, const fs::path& path) {
  error.code = code;
  error.operation = std::move(operation);
  error.path = path;
}

void FailWithLastError(IoError& error, std::string operation, const fs::path& path) {
  DWORD number = ::GetLastError();
  if (number == ERROR_SUCCESS) number = ERROR_GEN_FAILURE;  // never report success as the reason
  Fail(error, std::error_code(static_cast<int>(number), std::system_category()),
       std::move(operation), path);
}

// Closes a handle when it goes out of scope.
class Handle {
 public:
  // Takes ownership of `handle`. INVALID_HANDLE_VALUE, which CreateFileW returns on failure, means
  // there is none.
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes at most once: the handle is marked invalid whether CloseHandle succeeded or not, so the
  // destructor never closes it again. Returns whether the close succeeded, and true when there was
  // nothing to close.
  bool Close() {
    if (!valid()) return true;
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

// A name for a temporary file beside `target`, derived from the target's name, different on
// every call (the caller still creates it exclusively and retries on a clash).
fs::path TemporaryName(const fs::path& target, unsigned attempt) {
  // Shared by every call, so two calls within the same tick of the millisecond clock still get
  // different names.
  static std::uint64_t counter = 0;
  // Tick count, process id, a per-call count and the attempt are mixed, each multiplied by an odd
  // constant to spread its bits, so retries and other processes are unlikely to draw the same
  // name.
  const std::uint64_t mix =
      (static_cast<std::uint64_t>(::GetTickCount64()) * 0x9E3779B97F4A7C15ULL) ^
      (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
      (++counter * 0xBF58476D1CE4E5B9ULL) ^ attempt;
  wchar_t suffix[24];
  // The 64 bits are folded to 32 hex digits' worth: the target C:\data\notes.dat gives a name such
  // as C:\data\notes.dat.~1a2b3c4d.tmp. The buffer size is counted in wide characters.
  std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".~%08x.tmp",
                static_cast<unsigned>(mix ^ (mix >> 32)));
  // native() is the wide-character name, so the limit counts characters, and 200 plus the
  // 14-character suffix comes to 214.
  std::wstring name = target.filename().native();
  // Keep the whole name below the 255-character limit of a name in a folder.
  if (name.size() > 200) name.resize(200);
  return target.parent_path() / (name + suffix);
}

// Creates the temporary file with `bytes`, flushed; gives it `attributes` when there are any.
std::optional<fs::path> CreateTemporary(const fs::path& target, std::string_view bytes,
                                        DWORD attributes, IoError& error) {
  const std::string operation = "create a temporary file beside";
  if (target.filename().empty()) {
    Fail(error, std::make_error_code(std::errc::invalid_argument), operation, target);
    return std::nullopt;
  }
  fs::path temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  // CREATE_NEW fails when the name exists, and only that clash retries with a new name, for at
  // most 101 attempts. Share mode 0 keeps others from opening the file while it is written.
  for (unsigned attempt = 0; created == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = TemporaryName(target, attempt);
    created = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
      const DWORD number = ::GetLastError();
      if ((number != ERROR_FILE_EXISTS && number != ERROR_ALREADY_EXISTS) || attempt >= 100) {
        FailWithLastError(error, operation, target);
        return std::nullopt;
      }
    }
  }
  Handle file(created);
  const char* failed = nullptr;
  while (failed == nullptr && !bytes.empty()) {
    // WriteFile takes a DWORD length, so large buffers go in chunks of 1 GiB: 3 GiB takes three
    // writes. A short write resumes after the bytes that were written.
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
      failed = "write a temporary file beside";
    } else {
      bytes.remove_prefix(written);
    }
  }
  // Every temporary is flushed here, whatever flushing the caller asked for.
  if (failed == nullptr && !::FlushFileBuffers(file.get())) {
    failed = "flush a temporary file beside";
  }
  // The handle is closed before the attributes are set by name, and a failed close counts as a
  // failed write.
  if (failed == nullptr && !file.Close()) failed = "write a temporary file beside";
  // An `attributes` of 0 means none to keep, as for a new file, so the temporary keeps
  // FILE_ATTRIBUTE_NORMAL.
  if (failed == nullptr && attributes != 0 &&
      !::SetFileAttributesW(temporary.c_str(), attributes)) {
    failed = "give the attributes of the file it replaces to a temporary file beside";
  }
  // The last error is read before Close and DeleteFileW can change it. Close does nothing when the
  // handle is already closed.
  if (failed != nullptr) {
    FailWithLastError(error, failed, target);
    file.Close();
    ::DeleteFileW(temporary.c_str());
    return std::nullopt;
  }
  return temporary;
}

// Measures first and then converts into a string of that size. `length` counts characters without
// a terminator, so none is added. Returns empty when the conversion fails.
std::string ToUtf8(const wchar_t* text, int length) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
  return result;
}

}  // namespace

std::string DescribeError(const std::error_code& code) {
  std::string text;
  // System-category codes are Windows error numbers, whose words come from FormatMessageW in the
  // default language. The buffer it allocates is freed with LocalFree.
  if (code.category() == std::system_category()) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
        nullptr);
    if (length != 0 && buffer != nullptr) text = ToUtf8(buffer, static_cast<int>(length));
    if (buffer != nullptr) ::LocalFree(buffer);
    // A code the system has no words for still gets text, such as "Windows error 1234".
    if (text.empty()) text = "Windows error " + std::to_string(code.value());
  } else {
    text = code.message();
  }
  // System messages end with ".\r\n", which is trimmed so the words fit inside a longer sentence.
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

bool IsFileNotFound(const std::error_code& code) {
  // Both a missing file and a missing folder on its path count as not found. Generic codes are
  // compared with the ENOENT condition.
  if (code.category() == std::system_category()) {
    return code.value() == ERROR_FILE_NOT_FOUND || code.value() == ERROR_PATH_NOT_FOUND;
  }
  return code == std::errc::no_such_file_or_directory;
}

bool ReadWholeFile(const fs::path& path, std::string& bytes, IoError& error) {
  // Checked first, so a folder is reported as is_a_directory. A missing path fails here with the
  // system's reason.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    FailWithLastError(error, "read", path);
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    Fail(error, std::make_error_code(std::errc::is_a_directory), "read", path);
    return false;
  }
  // Sharing read, write and delete lets other processes keep using the file, and even replace it,
  // while it is read. The handle closes on every return.
  Handle file(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    FailWithLastError(error, "read", path);
    return false;
  }
  std::string data;
  LARGE_INTEGER size{};
  // The size only reserves memory. A failure of GetFileSizeEx is ignored, because reading to the
  // end decides the length.
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    data.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
      FailWithLastError(error, "read", path);
      return false;
    }
    // A successful ReadFile that returns 0 bytes marks the end of the file.
    if (got == 0) break;
    data.append(buffer, got);
  }
  bytes = std::move(data);
  return true;
}

std::optional<fs::path> CreateTemporaryBeside(const fs::path& target, std::string_view bytes,
                                              IoError& error) {
  // With no attributes to copy, the new file keeps normal attributes.
  return CreateTemporary(target, bytes, 0, error);
}

bool RenameOver(const fs::path& from, const fs::path& to, IoError& error) {
  // MOVEFILE_REPLACE_EXISTING lets the temporary replace an existing target.
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move is flushed to disk.
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    FailWithLastError(error, "replace", to);
    return false;
  }
  return true;
}

// Any failure, a missing file included, is ignored.
void RemoveQuietly(const fs::path& path) noexcept { ::DeleteFileW(path.c_str()); }

// Windows has no cheap way to flush a whole volume (it needs administrator rights), so every
// temporary file is flushed as it is written, whatever `flush` says.
std::optional<PreparedReplacement> PrepareReplacement(const fs::path& path, std::string_view bytes,
                                                      bool /*flush*/, IoError& error) {
  DWORD keep = 0;  // the attributes of the file replaced, given to its successor
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      Fail(error, std::make_error_code(std::errc::is_a_directory), "replace", path);
      return std::nullopt;
    }
    // A read-only file is refused with ERROR_ACCESS_DENIED before any temporary is made.
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      Fail(error, std::error_code(ERROR_ACCESS_DENIED, std::system_category()), "replace", path);
      return std::nullopt;
    }
    // The file must be writable by us, as an in-place write would need (its ACL, a sharing lock).
    Handle probe(::CreateFileW(path.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The probe handle closes when it leaves this block, before the temporary is created.
    if (!probe.valid()) {
      FailWithLastError(error, "replace", path);
      return std::nullopt;
    }
    // Read-only is not among the kept attributes. Hidden, system, archive and not-content-indexed
    // carry over, so a hidden file stays hidden.
    keep = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  } else {
    const DWORD number = ::GetLastError();
    // A missing file is created; a missing folder is reported by the creation below.
    if (number != ERROR_FILE_NOT_FOUND && number != ERROR_PATH_NOT_FOUND) {
      Fail(error, std::error_code(static_cast<int>(number), std::system_category()), "replace",
           path);
      return std::nullopt;
    }
  }

  // `path` itself is the target, and no link at it is resolved first.
  const std::optional<fs::path> temporary = CreateTemporary(path, bytes, keep, error);
  if (!temporary) return std::nullopt;
  return PreparedReplacement{path, *temporary};
}

bool FinishReplacement(const PreparedReplacement& replacement, bool /*flush*/, IoError& error) {
  // A failed rename removes the temporary, so nothing is left beside the target.
  if (!RenameOver(replacement.temporary, replacement.target, error)) {
    RemoveQuietly(replacement.temporary);
    return false;
  }
  return true;
}

void AbandonReplacement(const PreparedReplacement& replacement) noexcept {
  RemoveQuietly(replacement.temporary);
}

// Always succeeds: each temporary was already flushed when it was written.
bool FlushFileSystem(const fs::path& /*path*/, IoError& /*error*/) { return true; }

bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes, IoError& error) {
  // The flags passed as true are ignored here, and the error already names `path`, since the
  // target is `path` itself.
  const std::optional<PreparedReplacement> prepared = PrepareReplacement(path, bytes, true, error);
  return prepared && FinishReplacement(*prepared, true, error);
}

}  // namespace dat
