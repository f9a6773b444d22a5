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

fs::path FolderOf(const fs::path& path) {
  return path.parent_path().empty() ? fs::path(".") : path.parent_path();
}

// The checks of a replacement; `keep` receives what a replaced regular file's successor keeps.
bool Check(const fs::path& path, std::optional<std::uint32_t>& keep, IoError& error) {
  platform::Entry entry;
  if (path.filename().empty()) {
    error = {std::make_error_code(std::errc::invalid_argument), "replace", path};
    return false;
  }
  if (!platform::Inspect(path, entry, error)) return false;
  switch (entry.type) {
    case platform::Entry::Type::kFolder:
      error = {std::make_error_code(std::errc::is_a_directory), "replace", path};
      return false;
    case platform::Entry::Type::kOther:
      error = {MakeError(FileError::kNotRegularFile), "replace", path};
      return false;
    case platform::Entry::Type::kRegular:
      if (!platform::MayWriteFile(path, entry, error)) return false;
      keep = entry.keep;
      break;
    case platform::Entry::Type::kLink:  // the link itself is replaced
    case platform::Entry::Type::kMissing:
      break;
  }
  if (!platform::MayWriteFolder(FolderOf(path), error)) {
    error.operation = "create a temporary file beside";
    error.path = path;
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

bool IsFileNotFound(const std::error_code& code) { return platform::IsNotFound(code); }

std::optional<FileId> IdentityOf(const fs::path& path, bool follow_links) {
  if (follow_links) return platform::IdentityFollowingLinks(path);
  platform::Entry entry;
  IoError ignored;
  if (!platform::Inspect(path, entry, ignored) || entry.type == platform::Entry::Type::kMissing) {
    return std::nullopt;
  }
  return entry.id;
}

bool ReadWholeFile(const fs::path& path, std::string& bytes, IoError& error, FileId* id) {
  FileId found;
  try {
    if (!platform::ReadRegularFile(path, kMaxFileSize, bytes, found, error)) return false;
  } catch (const std::bad_alloc&) {
    bytes.clear();
    bytes.shrink_to_fit();
    error = {MakeError(FileError::kNotEnoughMemory), "read", path};
    return false;
  }
  if (id != nullptr) *id = found;
  return true;
}

bool CheckReplaceable(const fs::path& path, IoError& error) {
  std::optional<std::uint32_t> keep;
  return Check(path, keep, error);
}

Replacement::Replacement(const fs::path& target, std::string_view bytes, bool flush)
    : target_(target) {
  IoError error;
  std::optional<std::uint32_t> keep;
  if (!Check(target, keep, error)) {
    error_ = std::move(error);
    return;
  }
  for (int attempt = 0;; ++attempt) {
    const fs::path temporary = TemporaryName(target);
    bool exists = false;
    if (platform::CreateNewFile(temporary, bytes, keep, flush, exists, error)) {
      temporary_ = temporary;
      return;
    }
    if (!exists || attempt >= 100) {
      error.path = target;
      error_ = std::move(error);
      return;
    }
  }
}

Replacement::~Replacement() { Abandon(); }

Replacement::Replacement(Replacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      error_(std::move(other.error_)) {}

Replacement& Replacement::operator=(Replacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    target_ = std::move(other.target_);
    temporary_ = std::exchange(other.temporary_, {});
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Replacement::Finish(bool flush) {
  if (!ok() || temporary_.empty()) return false;
  IoError error;
  if (!platform::RenameOver(temporary_, target_, flush, error)) {
    error.path = target_;
    error_ = std::move(error);
    Abandon();
    return false;
  }
  temporary_.clear();
  return true;
}

void Replacement::Abandon() noexcept {
  if (temporary_.empty()) return;
  platform::RemoveFile(temporary_);
  temporary_.clear();
}

bool FlushFileSystem(const fs::path& path, IoError& error) {
  return platform::FlushFileSystem(path, error);
}

bool ReplaceFileAtomically(const fs::path& path, std::string_view bytes, IoError& error) {
  Replacement replacement(path, bytes, true);
  if (!replacement.Finish(true)) {
    error = *replacement.error();
    return false;
  }
  return true;
}

}  // namespace dat
