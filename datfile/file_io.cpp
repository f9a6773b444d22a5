#include "datfile/file_io.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "datfile/file_system.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

class FileErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "dat-file"; }
  std::string message(int value) const override {
    switch (static_cast<FileError>(value)) {
      case FileError::kNotRegularFile:
        return "It is not a regular file";
      case FileError::kTooLarge:
        return "It is larger than 256 MB, far larger than any dat file";
      case FileError::kNotEnoughMemory:
        return "Not enough memory";
      case FileError::kUtf16:
        return "The file is in UTF-16, which this program does not support";
      case FileError::kNoSuchFile:
        return "There is no such file";
      case FileError::kFolder:
        return "It is a folder";
    }
    return "Unknown error";
  }
};

// A number that differs between processes and calls, for temporary names.
std::uint64_t UniqueNumber() {
  static const std::uint64_t process = [] {
    try {
      std::random_device device;
      return (std::uint64_t{device()} << 32) ^ device();
    } catch (const std::exception&) {
      return std::uint64_t{0};  // the clock and the count still tell calls apart
    }
  }();
  static std::atomic<std::uint64_t> counter{0};
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t mix =
      (now * 0x9E3779B97F4A7C15ULL) ^ process ^ (++counter * 0xBF58476D1CE4E5B9ULL);
  return mix ^ (mix >> 32);
}

// A name for a temporary file beside `target`, with its folder: hidden, derived from the target's
// name, and different on every call (it is still created exclusively, and another name tried on
// a clash). ".NAME.xxxxxxxx.tmp", x a lower-case hexadecimal digit; a NAME longer than 200 units
// loses units before its last kCopySuffix's worth, so that the whole name stays below 255 and a
// copy's temporary still tells whose it is. IsTemporaryName() tells them.
fs::path TemporaryName(const fs::path& target) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp",
                static_cast<unsigned>(UniqueNumber() & 0xFFFFFFFFu));
  constexpr std::size_t kLongest = 200;
  fs::path::string_type name = target.filename().native();
  if (name.size() > kLongest) {
    name.erase(kLongest - kCopySuffix.size(), name.size() - kLongest);
  }
  fs::path temporary = FolderOf(target) / fs::path(".");
  temporary += fs::path(name);
  temporary += fs::path(suffix);
  return temporary;
}

// Whether `name` (a file name, without its folder) is one that TemporaryName() gives for a copy
// (a target whose name ends in kCopySuffix): only such files are this program's to remove.
bool IsTemporaryName(const fs::path& name) {
  const fs::path::string_type& text = name.native();
  constexpr std::size_t kSuffix = 13;  // ".xxxxxxxx.tmp"
  const fs::path::string_type copy = fs::path(kCopySuffix).native();
  if (text.size() < 1 + copy.size() + kSuffix || text.front() != '.') return false;
  const fs::path::string_type suffix = text.substr(text.size() - kSuffix);
  const auto hex = [](fs::path::value_type c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  return suffix[0] == '.' && std::all_of(suffix.begin() + 1, suffix.begin() + 9, hex) &&
         suffix.substr(9) == fs::path(".tmp").native() &&
         text.compare(text.size() - kSuffix - copy.size(), copy.size(), copy) == 0;
}

// How many temporary names a replacement tries before it gives up: a clash is already unlikely.
constexpr int kTemporaryNameTries = 100;

// Removes from `folder`, the first time this process makes a file there that would stay if it
// died, the temporary files that processes which died while writing them left there: names that
// TemporaryName() gives, of files that no process holds (CreateNamed). Another process's file
// being written is held, and stays. What cannot be removed stays, as it would have.
void RemoveLeftTemporaries(platform::FileSystem& system, const fs::path& folder) {
  static std::mutex mutex;
  static std::set<fs::path> cleared;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!cleared.insert(folder).second) return;
  }
  const platform::Fact<std::vector<fs::path>> names = system.List(folder);
  if (!names) return;
  for (const fs::path& name : *names) {
    if (IsTemporaryName(name)) static_cast<void>(system.RemoveUnheld(folder / name));
  }
}

// Creates the new file of a replacement beside `target` under a temporary name, another on each
// try: one that goes with its handle until it is put in place, or (`named`, where the file
// system has none such) one that would stay if the process died.
platform::Fact<platform::NewFile> CreateBeside(platform::FileSystem& system, const fs::path& target,
                                               bool named) {
  if (named) RemoveLeftTemporaries(system, FolderOf(target));
  for (int attempt = 1;; ++attempt) {
    const fs::path temporary = TemporaryName(target);
    platform::Fact<platform::NewFile> created =
        named ? system.CreateNamed(temporary) : system.Create(temporary);
    if (created || !platform::IsAlreadyThere(created.error()) || attempt == kTemporaryNameTries) {
      return created;
    }
  }
}

// The flush a system can give for `wanted`: where it cannot flush a whole file system, each copy
// is flushed on its own.
Flush Possible(Flush wanted, platform::FileSystem& system) {
  return system.FlushesFileSystems() ? wanted : Flush::kEach;
}

// How many bytes of replacements wait for their Finish() in this process now.
std::atomic<std::size_t> waiting_bytes{0};

// What may be read: a regular file within the size limit. The refusal of anything else.
std::optional<IoError> Unreadable(const fs::path& path, const platform::Entry& entry) {
  switch (entry.type) {
    case platform::Entry::Type::kRegular:
      if (entry.size > kMaxFileSize) return IoError{MakeError(FileError::kTooLarge), "read", path};
      return std::nullopt;
    case platform::Entry::Type::kFolder:
      return IoError{MakeError(FileError::kFolder), "read", path};
    case platform::Entry::Type::kMissing:
      return IoError{MakeError(FileError::kNoSuchFile), "read", path};
    case platform::Entry::Type::kLink:
    case platform::Entry::Type::kOther:
      break;
  }
  return IoError{MakeError(FileError::kNotRegularFile), "read", path};
}

// A failure to open or read: nothing there is said in our words on every system.
IoError ReadFailure(const fs::path& path, const std::error_code& code) {
  return {platform::IsNotFound(code) ? MakeError(FileError::kNoSuchFile) : code, "read", path};
}

// A file opened for reading, closed when it goes out of scope.
class Opened {
 public:
  Opened(platform::FileSystem& system, const platform::OpenedFile& file)
      : system_(system), file_(file) {}
  ~Opened() {
    if (file_.handle != -1) system_.Close(file_.handle);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  const platform::Entry& entry() const { return file_.entry; }
  std::intptr_t handle() const { return file_.handle; }

 private:
  platform::FileSystem& system_;
  platform::OpenedFile file_;
};

// The bytes of an opened regular file, but never more than kMaxFileSize + 1 of them (a file may
// grow while it is read): the one byte more tells that it is too large.
Result<std::string> ReadAll(platform::FileSystem& system, const Opened& file, const fs::path& path) {
  try {
    std::string data(static_cast<std::size_t>(std::min(file.entry().size, kMaxFileSize)) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
      if (filled == data.size()) {
        if (data.size() > kMaxFileSize) break;
        data.resize(std::min<std::size_t>(kMaxFileSize + 1, data.size() + 65536));
      }
      const platform::Fact<std::size_t> got =
          system.Read(file.handle(), data.data() + filled, data.size() - filled);
      if (!got) return Unexpected(ReadFailure(path, got.error()));
      if (*got == 0) break;
      filled += *got;
    }
    if (filled > kMaxFileSize) return Unexpected(IoError{MakeError(FileError::kTooLarge), "read", path});
    data.resize(filled);
    return data;
  } catch (const std::bad_alloc&) {
    return Unexpected(IoError{MakeError(FileError::kNotEnoughMemory), "read", path});
  }
}

// The checks of a replacement; gives what a replaced regular file's successor keeps, when there
// is one. Whether files may be made in the folder is probed only when asked (`probe_folder`): a
// replacement learns it, in the same words, when it creates its file there.
Result<std::optional<std::uint32_t>> Check(platform::FileSystem& system, const fs::path& path,
                                           bool probe_folder) {
  const auto refuse = [&](std::error_code code, const char* operation = "replace") {
    return Unexpected(IoError{code, operation, path});
  };
  if (path.filename().empty()) return refuse(std::make_error_code(std::errc::invalid_argument));
  const platform::Fact<platform::Entry> entry = system.Inspect(path, false);
  if (!entry) return refuse(entry.error());
  std::optional<std::uint32_t> keep;
  switch (entry->type) {
    case platform::Entry::Type::kFolder:
      return refuse(std::make_error_code(std::errc::is_a_directory));
    case platform::Entry::Type::kOther:
      return refuse(MakeError(FileError::kNotRegularFile));
    case platform::Entry::Type::kRegular: {
      // Root may write anything, but a file marked read-only is read-only by intent.
      if (entry->write_protected) return refuse(std::make_error_code(std::errc::permission_denied));
      if (const platform::Fact<> writable = system.ProbeWrite(path); !writable) {
        return refuse(writable.error());
      }
      keep = entry->keep;
      break;
    }
    case platform::Entry::Type::kLink:  // the link itself is replaced
    case platform::Entry::Type::kMissing:
      break;
  }
  if (probe_folder) {
    if (const platform::Fact<> writable = system.ProbeFolderWrite(FolderOf(path)); !writable) {
      return refuse(writable.error(), "create a temporary file beside");
    }
  }
  return keep;
}

}  // namespace

std::error_code MakeError(FileError error) {
  static const FileErrorCategory category;
  return {static_cast<int>(error), category};
}

std::string PathText(const fs::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    return "(a file name that cannot be shown)";  // e.g. an unpaired UTF-16 surrogate
  }
}

std::string IoError::Message() const {
  return "Could not " + operation + " \"" + PathText(path) + "\": " +
         (detail.empty() ? DescribeError(code) : detail) + ".";
}

std::string DescribeError(const std::error_code& code) {
  std::string text = platform::DescribeSystemError(code);
  while (!text.empty() &&
         (text.back() == '.' || text.back() == ' ' || text.back() == '\r' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

bool IsFileNotFound(const std::error_code& code) {
  return code == MakeError(FileError::kNoSuchFile) || platform::IsNotFound(code);
}

fs::path FolderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

Result<std::optional<FileFacts>> FactsOf(const fs::path& path, bool follow_links,
                                         platform::FileSystem& system) {
  const platform::Fact<platform::Entry> entry = system.Inspect(path, follow_links);
  if (!entry) return Unexpected(IoError{entry.error(), "look at", path});
  if (entry->type == platform::Entry::Type::kMissing) return std::optional<FileFacts>();
  return std::optional<FileFacts>(FileFacts{entry->id, entry->type == platform::Entry::Type::kFolder});
}

Result<FileBytes> ReadWholeFile(const fs::path& path, platform::FileSystem& system) {
  const platform::Fact<platform::OpenedFile> opened = system.OpenToRead(path);
  if (!opened) return Unexpected(ReadFailure(path, opened.error()));
  const Opened file(system, *opened);
  if (std::optional<IoError> refused = Unreadable(path, file.entry())) return Unexpected(std::move(*refused));
  Result<std::string> bytes = ReadAll(system, file, path);
  if (!bytes) return Unexpected(std::move(bytes).error());
  return FileBytes{std::move(*bytes), file.entry().id};
}

Result<void> NamesAFile(const fs::path& path, platform::FileSystem& system) {
  const platform::Fact<platform::OpenedFile> opened = system.OpenToRead(path);
  if (!opened) {
    if (platform::IsNotFound(opened.error())) return Unexpected(ReadFailure(path, opened.error()));
    return {};
  }
  const Opened file(system, *opened);
  if (file.entry().type == platform::Entry::Type::kRegular) return {};
  return Unexpected(*Unreadable(path, file.entry()));
}

Result<void> CheckReplaceable(const fs::path& path, platform::FileSystem& system) {
  Result<std::optional<std::uint32_t>> checked = Check(system, path, true);
  if (!checked) return Unexpected(std::move(checked).error());
  return {};
}

Result<Replacement> Replacement::Write(const fs::path& target, std::string_view bytes, Flush flush,
                                       platform::FileSystem& system) {
  const Result<std::optional<std::uint32_t>> keep = Check(system, target, false);
  if (!keep) return Unexpected(keep.error());
  flush = Possible(flush, system);
  platform::Fact<platform::NewFile> created = CreateBeside(system, target, false);
  if (!created && platform::IsUnsupported(created.error())) {
    // No new file here goes with its handle (vfat, exFAT): one written now would stay if the
    // process died before it is put in place. The bytes wait for Finish(), which writes the file
    // and puts it in place at once, so that a process killed meanwhile leaves at most the one it
    // was putting in place; beyond what may wait, the file is written now.
    if (std::optional<Waiting> waiting = Waiting::Keep(bytes)) {
      return Replacement(system, target, flush, *keep, std::move(*waiting));
    }
    created = CreateBeside(system, target, true);
  }
  if (!created) return Unexpected(IoError{created.error(), "create a temporary file beside", target});
  Result<Written> written = Fill(Written(system, std::move(*created)), target, *keep, bytes, flush);
  if (!written) return Unexpected(std::move(written).error());
  return Replacement(system, target, flush, *keep, std::move(*written));
}

Result<Replacement::Written> Replacement::WriteBeside(platform::FileSystem& system,
                                                      const fs::path& target,
                                                      std::optional<std::uint32_t> keep,
                                                      std::string_view bytes, bool named,
                                                      Flush flush) {
  platform::Fact<platform::NewFile> created = CreateBeside(system, target, named);
  if (!created) return Unexpected(IoError{created.error(), "create a temporary file beside", target});
  return Fill(Written(system, std::move(*created)), target, keep, bytes, flush);
}

Result<Replacement::Written> Replacement::Fill(Written written, const fs::path& target,
                                               std::optional<std::uint32_t> keep,
                                               std::string_view bytes, Flush flush) {
  const auto fail = [&](const std::error_code& code, const char* operation) {
    return Unexpected(IoError{code, operation, target});
  };
  platform::FileSystem& system = written.system();
  if (keep) {
    if (const platform::Fact<> kept = system.Keep(written.file(), *keep); !kept) {
      return fail(kept.error(), "give the permissions of the file it replaces to a temporary file beside");
    }
  }
  if (const platform::Fact<> wrote = system.Write(written.file(), bytes); !wrote) {
    return fail(wrote.error(), "write a temporary file beside");
  }
  if (flush == Flush::kEach) {
    if (const platform::Fact<> flushed = system.FlushFile(written.file()); !flushed) {
      return fail(flushed.error(), "flush a temporary file beside");
    }
  }
  return written;
}

Replacement::Written::Written(platform::FileSystem& system, platform::NewFile file)
    : file_(new platform::NewFile(std::move(file)), Discard{&system}) {}

void Replacement::Written::Discard::operator()(platform::NewFile* file) const noexcept {
  system->Discard(*file);
  delete file;
}

platform::Fact<> Replacement::Written::Place(const fs::path& target, const fs::path& spare) {
  // Placed or not, the file is gone from here: Place() leaves nothing of it after a failure.
  const std::unique_ptr<platform::NewFile> file(file_.release());
  return file_.get_deleter().system->Place(*file, target, spare);
}

std::optional<Replacement::Waiting> Replacement::Waiting::Keep(std::string_view bytes) {
  for (std::size_t now = waiting_bytes.load();;) {
    if (bytes.size() > kMaxWaiting - now) return std::nullopt;
    if (waiting_bytes.compare_exchange_weak(now, now + bytes.size())) break;
  }
  Waiting waiting;
  waiting.counted_ = {&waiting_bytes, GiveBack{bytes.size()}};
  try {
    waiting.bytes_.assign(bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return waiting;
}

Result<void> Replacement::Finish() {
  if (!bytes_) return Unexpected(IoError{std::make_error_code(std::errc::invalid_argument), "replace", target_});
  std::variant<Written, Waiting> bytes = std::move(*bytes_);
  bytes_.reset();
  if (const Waiting* waiting = std::get_if<Waiting>(&bytes)) {
    // Written now, and flushed on its own: a flush of the file system before the names came
    // before this file was.
    Result<Written> written = WriteBeside(*system_, target_, keep_, waiting->bytes(), true, Flush::kEach);
    if (!written) return Unexpected(std::move(written).error());
    bytes = std::move(*written);
  }
  const platform::Fact<> placed = std::get<Written>(bytes).Place(target_, TemporaryName(target_));
  if (!placed) return Unexpected(IoError{placed.error(), "replace", target_});
  if (flush_ == Flush::kEach) system_->FlushNames(FolderOf(target_));
  return {};
}

Result<void> FlushFileSystem(const fs::path& path, platform::FileSystem& system) {
  if (Possible(Flush::kTogether, system) == Flush::kEach) return {};  // each copy was, on its own
  if (const platform::Fact<> flushed = system.FlushFileSystem(FolderOf(path)); !flushed) {
    return Unexpected(IoError{flushed.error(), "flush to disk the files written beside", path});
  }
  return {};
}

}  // namespace dat
