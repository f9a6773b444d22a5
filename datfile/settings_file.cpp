#include "datfile/settings_file.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "datfile/profile_document.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultText = "Default";  // what the platform returns for a missing key

class SettingsFormatCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "dat-settings-file"; }
  std::string message(int) const override {
    return "The file is in UTF-16, which this program does not support";
  }
};

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The working copy of one file while a SettingsCache is open for it.
struct CacheState {
  fs::path file;
  // The file's path made absolute and normal, to recognise other spellings of it; worked out
  // only when a path that is not spelt as `file` is looked up.
  mutable std::optional<fs::path> key;
  const fs::path& Key() const;
  ProfileDocument document;
  std::string stored;  // the bytes the file holds (as read or last committed); "" when missing
  bool always_write = false;  // started from given bytes: Commit() writes even without a change
  SettingsStatus open_status;
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<CacheState*>& Registry() {
  static std::vector<CacheState*> open;
  return open;
}

fs::path CacheKey(const fs::path& file) {
  std::error_code code;
  fs::path key = fs::weakly_canonical(file, code);
  if (!code) return key;
  key = fs::absolute(file, code);
  return (code ? file : key).lexically_normal();
}

const fs::path& CacheState::Key() const {
  if (!key) key = CacheKey(file);
  return *key;
}

// The open cache of `file`: one opened with the same spelling, else one whose resolved path is
// the same.
CacheState* FindCacheLocked(const fs::path& file) {
  for (CacheState* state : Registry()) {
    if (state->file.native() == file.native()) return state;
  }
  if (Registry().empty()) return nullptr;
  const fs::path key = CacheKey(file);
  for (CacheState* state : Registry()) {
    if (state->Key() == key) return state;
  }
  return nullptr;
}

CacheState* FindCache(const fs::path& file) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (Registry().empty()) return nullptr;
  return FindCacheLocked(file);
}

// Reads `file` for a settings document: a missing file reads as empty; a UTF-16 file is refused.
// A failure is reported as one of `operation`.
std::optional<IoError> LoadBytes(const fs::path& file, std::string_view operation,
                                 std::string& bytes) {
  IoError error;
  if (!ReadWholeFile(file, bytes, error)) {
    bytes.clear();
    if (IsFileNotFound(error.code)) return std::nullopt;
    error.operation = std::string(operation);
    return error;
  }
  if (StartsWithUtf16LeBom(bytes)) return IoError{Utf16FileError(), std::string(operation), file};
  return std::nullopt;
}

// The key's value after the format rules, whole; nullopt when it, its section or the file is
// missing or the file cannot be read (then `error` says why).
std::optional<std::string> LookUp(std::string_view section, std::string_view key,
                                  const fs::path& file, std::optional<IoError>& error) {
  if (CacheState* cache = FindCache(file)) {
    if (cache->open_status.error) {
      error = cache->open_status.error;
      return std::nullopt;
    }
    return cache->document.Get(section, key);
  }
  std::string bytes;
  error = LoadBytes(file, "read", bytes);
  if (error) return std::nullopt;
  return ProfileDocument(std::move(bytes)).Get(section, key);
}

// Enters a cache in the list of open ones; throws when its file already has one.
void RegisterCache(CacheState& state) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (FindCacheLocked(state.file) != nullptr) {
    const std::u8string name = state.Key().u8string();
    throw std::logic_error("a settings cache is already open for " +
                           std::string(name.begin(), name.end()));
  }
  Registry().push_back(&state);
}

}  // namespace

std::error_code Utf16FileError() {
  static const SettingsFormatCategory category;
  return {1, category};
}

std::string ReadSettingResult(const std::optional<std::string>& whole) {
  // As the platform function would fill a buffer of kReadBufferSize: the default text for a
  // missing key, a longer value cut short; then "Default" becomes empty and spaces go.
  std::string_view text = whole ? std::string_view(*whole) : kDefaultText;
  text = text.substr(0, kReadBufferSize - 1);
  if (text == kDefaultText) return {};
  return std::string(TrimSpaces(text));
}

std::string ReadSetting(std::string_view section, std::string_view key, const fs::path& file) {
  std::optional<IoError> error;
  return ReadSettingResult(LookUp(section, key, file, error));
}

std::optional<std::string> ReadSettingWhole(std::string_view section, std::string_view key,
                                            const fs::path& file, SettingsStatus* status) {
  std::optional<IoError> error;
  std::optional<std::string> value = LookUp(section, key, file, error);
  if (status != nullptr) status->error = std::move(error);
  return value;
}

SettingsStatus WriteSetting(std::string_view section, std::string_view key,
                            const std::optional<std::string>& value, const fs::path& file) {
  std::optional<std::string_view> new_value;
  if (value) new_value = *value;

  if (CacheState* cache = FindCache(file)) {
    if (cache->open_status.error) return cache->open_status;
    cache->document.Set(section, key, new_value);
    return {};
  }

  SettingsStatus status;
  std::string bytes;
  status.error = LoadBytes(file, "change", bytes);
  if (!status.ok()) return status;
  ProfileDocument document(bytes);
  document.Set(section, key, new_value);
  if (document.bytes() == bytes) return status;  // already so: nothing to write (no file to create)
  IoError error;
  if (!ReplaceFileAtomically(file, document.bytes(), error)) status.error = std::move(error);
  return status;
}

struct SettingsCache::Impl {
  CacheState state;
};

SettingsCache::SettingsCache(const fs::path& file) : impl_(std::make_unique<Impl>()) {
  CacheState& state = impl_->state;
  state.file = file;
  state.open_status.error = LoadBytes(file, "read", state.stored);
  state.document = ProfileDocument(state.stored);
  RegisterCache(state);
}

SettingsCache::SettingsCache(const fs::path& file, std::string initial_bytes)
    : impl_(std::make_unique<Impl>()) {
  CacheState& state = impl_->state;
  state.file = file;
  if (StartsWithUtf16LeBom(initial_bytes)) {
    state.open_status.error = IoError{Utf16FileError(), "read", file};
  }
  state.document = ProfileDocument(std::move(initial_bytes));
  state.always_write = true;
  RegisterCache(state);
}

SettingsCache::~SettingsCache() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::vector<CacheState*>& open = Registry();
  open.erase(std::remove(open.begin(), open.end(), &impl_->state), open.end());
}

const SettingsStatus& SettingsCache::open_status() const { return impl_->state.open_status; }

const std::string& SettingsCache::working_bytes() const { return impl_->state.document.bytes(); }

SettingsStatus SettingsCache::Commit() {
  CacheState& state = impl_->state;
  if (!state.open_status.ok()) return state.open_status;
  if (!state.always_write && state.document.bytes() == state.stored) return {};
  IoError error;
  if (!ReplaceFileAtomically(state.file, state.document.bytes(), error)) return {std::move(error)};
  state.stored = state.document.bytes();
  return {};
}

}  // namespace dat
