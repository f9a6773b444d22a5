#include "datfile/file_io.h"

#include <cstdio>
#include <exception>
#include <new>
#include <utility>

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
      case FileError::kIsAnInput:
        return "It is a file that is being converted";
      case FileError::kCopyPathTaken:
        return "Another file of this run has the same copy";
      case FileError::kInterrupted:
        return "The run was interrupted";
      case FileError::kNoSuchFile:
        return "There is no such file";
      case FileError::kFolder:
        return "It is a folder";
    }
    return "Unknown error";
  }
};

// A name for a temporary file beside `target`: hidden, derived from the target's name, and
// different on every call (it is still created exclusively, and another name tried on a clash).
fs::path TemporaryName(const fs::path& target) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp",
                static_cast<unsigned>(platform::UniqueNumber() & 0xFFFFFFFFu));
  fs::path::string_type name = target.filename().native();
  if (name.size() > 200) name.resize(200);  // keep the whole name below 255 units
  fs::path temporary = target.parent_path() / fs::path(".");
  temporary += fs::path(name);
  temporary += fs::path(suffix);
  return temporary;
}

// The words of each step of writing and placing a new file.
const char* Operation(platform::Step step) {
  switch (step) {
    case platform::Step::kCreate:
      return "create a temporary file beside";
    case platform::Step::kKeep:
      return "give the permissions of the file it replaces to a temporary file beside";
    case platform::Step::kWrite:
    case platform::Step::kClose:
      return "write a temporary file beside";
    case platform::Step::kFlush:
      return "flush a temporary file beside";
    case platform::Step::kPlace:
      break;
  }
  return "replace";
}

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

// A failure to open for reading: nothing there is said in our words on every system.
IoError ReadFailure(const fs::path& path, const std::error_code& code) {
  return {platform::IsNotFound(code) ? MakeError(FileError::kNoSuchFile) : code, "read", path};
}

// The checks of a replacement; `keep` receives what a replaced regular file's successor keeps.
// Whether files may be made in the folder is probed only when asked (`probe_folder`): a
// replacement learns it, in the same words, when it creates its file there.
bool Check(const fs::path& path, bool probe_folder, std::optional<std::uint32_t>& keep,
           IoError& error) {
  platform::Entry entry;
  if (path.filename().empty()) {
    error = {std::make_error_code(std::errc::invalid_argument), "replace", path};
    return false;
  }
  if (const std::error_code code = platform::Inspect(path, false, entry)) {
    error = {code, "replace", path};
    return false;
  }
  switch (entry.type) {
    case platform::Entry::Type::kFolder:
      error = {std::make_error_code(std::errc::is_a_directory), "replace", path};
      return false;
    case platform::Entry::Type::kOther:
      error = {MakeError(FileError::kNotRegularFile), "replace", path};
      return false;
    case platform::Entry::Type::kRegular: {
      // Root may write anything, but a file marked read-only is read-only by intent.
      const std::error_code code = entry.write_protected
                                       ? std::make_error_code(std::errc::permission_denied)
                                       : platform::ProbeWrite(path);
      if (code) {
        error = {code, "replace", path};
        return false;
      }
      keep = entry.keep;
      break;
    }
    case platform::Entry::Type::kLink:  // the link itself is replaced
    case platform::Entry::Type::kMissing:
      break;
  }
  if (!probe_folder) return true;
  if (const std::error_code code = platform::ProbeFolderWrite(FolderOf(path))) {
    error = {code, "create a temporary file beside", path};
    return false;
  }
  return true;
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
  std::string text = code.category() == MakeError(FileError::kTooLarge).category()
                         ? code.message()
                         : platform::DescribeSystemError(code);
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
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

std::optional<FileId> IdentityOf(const fs::path& path, bool follow_links, bool* folder) {
  platform::Entry entry;
  const bool failed = static_cast<bool>(platform::Inspect(path, follow_links, entry));
  if (folder != nullptr) *folder = !failed && entry.type == platform::Entry::Type::kFolder;
  if (failed || entry.type == platform::Entry::Type::kMissing) return std::nullopt;
  return entry.id;
}

bool ReadWholeFile(const fs::path& path, std::string& bytes, IoError& error, FileId* id) {
  platform::Entry entry;
  std::string data;
  std::optional<IoError> refused;
  const auto wanted = [&](const platform::Entry& opened) {
    refused = Unreadable(path, opened);
    return !refused;
  };
  try {
    if (const std::error_code code = platform::ReadFile(path, wanted, kMaxFileSize, entry, data)) {
      error = ReadFailure(path, code);
      return false;
    }
  } catch (const std::bad_alloc&) {
    error = {MakeError(FileError::kNotEnoughMemory), "read", path};
    return false;
  }
  if (!refused && data.size() > kMaxFileSize) refused = IoError{MakeError(FileError::kTooLarge), "read", path};
  if (refused) {
    error = std::move(*refused);
    return false;
  }
  bytes = std::move(data);
  if (id != nullptr) *id = entry.id;
  return true;
}

std::optional<IoError> NotAFile(const fs::path& path) {
  platform::Entry entry;
  std::string nothing;
  const std::error_code code =
      platform::ReadFile(path, [](const platform::Entry&) { return false; }, 0, entry, nothing);
  if (code) {
    if (platform::IsNotFound(code)) return ReadFailure(path, code);
    return std::nullopt;
  }
  if (entry.type == platform::Entry::Type::kRegular) return std::nullopt;
  return Unreadable(path, entry);
}

bool CheckReplaceable(const fs::path& path, IoError& error) {
  std::optional<std::uint32_t> keep;
  return Check(path, true, keep, error);
}

Replacement::Replacement(const fs::path& target, std::string_view bytes, Flush flush)
    : target_(target) {
  IoError error;
  std::optional<std::uint32_t> keep;
  if (!Check(target, false, keep, error)) {
    error_ = std::move(error);
    return;
  }
  auto file = std::make_unique<platform::NewFile>();
  for (int attempt = 0;; ++attempt) {
    platform::Step failed = platform::Step::kCreate;
    const std::error_code code = platform::WriteNewFile(FolderOf(target), TemporaryName(target),
                                                        bytes, keep, flush, *file, failed);
    if (!code) {
      file_ = std::move(file);
      return;
    }
    if (failed != platform::Step::kCreate || !platform::IsAlreadyThere(code) || attempt >= 100) {
      error_ = IoError{code, Operation(failed), target};
      return;
    }
  }
}

Replacement::~Replacement() { Abandon(); }

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      file_(std::move(other.file_)),
      error_(std::move(other.error_)) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    target_ = std::move(other.target_);
    file_ = std::move(other.file_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Replacement::Finish(Flush flush) {
  if (!ok() || !file_) return false;
  const std::error_code code = platform::PlaceNewFile(*file_, target_, TemporaryName(target_), flush);
  file_.reset();
  if (code) {
    error_ = IoError{code, Operation(platform::Step::kPlace), target_};
    return false;
  }
  return true;
}

void Replacement::Abandon() noexcept {
  if (!file_) return;
  platform::DiscardNewFile(*file_);
  file_.reset();
}

bool FlushFileSystem(const fs::path& path, IoError& error) {
  if (const std::error_code code = platform::FlushFileSystem(FolderOf(path))) {
    error = {code, "flush to disk the files written beside", path};
    return false;
  }
  return true;
}

}  // namespace dat
