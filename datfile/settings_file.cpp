#include "datfile/settings_file.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "datfile/text.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultText = "Default";  // what the platform returns for a missing key

}  // namespace

bool IsUtf16(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)) return true;
  // Without a mark: text in UTF-16 has a NUL byte in most pairs, on the same side; 8-bit text
  // has next to none.
  std::size_t pairs = 0, nul_second = 0, nul_first = 0;
  for (std::size_t i = 0; i + 1 < bytes.size() && pairs < 256; i += 2, ++pairs) {
    nul_second += (at(i) != 0 && at(i + 1) == 0) ? 1 : 0;
    nul_first += (at(i) == 0 && at(i + 1) != 0) ? 1 : 0;
  }
  return 4 * nul_second >= 3 * pairs || 4 * nul_first >= 3 * pairs;
}

Result<SettingsFile> LoadSettingsFile(const fs::path& file, platform::FileSystem& system) {
  Result<FileBytes> read = ReadWholeFile(file, system);
  if (!read) return Unexpected(std::move(read).error());
  if (IsUtf16(read->bytes)) return Unexpected(IoError{MakeError(FileError::kUtf16), "read", file});
  // The document's own memory: its index of lines comes on top of the bytes.
  try {
    return SettingsFile{ProfileDocument(std::move(read->bytes)), read->id};
  } catch (const std::bad_alloc&) {
    return Unexpected(IoError{MakeError(FileError::kNotEnoughMemory), "read", file});
  } catch (const std::length_error&) {
    return Unexpected(IoError{MakeError(FileError::kTooLarge), "read", file});
  }
}

std::string ReadSettingResult(std::optional<std::string> whole) {
  // As the platform function would fill a buffer of kReadBufferSize: the default text for a
  // missing key, a longer value cut short; then "Default" becomes empty and spaces go.
  if (!whole) return {};  // the default text, made empty
  std::string& text = *whole;  // cut and trimmed where it stands
  // Cut short into a string of its own, so that a long value's memory goes now.
  if (text.size() > kReadBufferSize - 1) text = text.substr(0, kReadBufferSize - 1);
  if (text == kDefaultText) return {};
  const std::string_view trimmed = TrimSpaces(text);
  const auto start = static_cast<std::size_t>(trimmed.data() - text.data());
  text.resize(start + trimmed.size());
  text.erase(0, start);
  return std::move(text);
}

std::string ReadSetting(std::string_view section, std::string_view key,
                        const ProfileDocument& document) {
  return ReadSettingResult(document.Get(section, key));
}

std::string ReadSetting(std::string_view section, std::string_view key, const fs::path& file,
                        platform::FileSystem& system) {
  const Result<SettingsFile> loaded = LoadSettingsFile(file, system);
  if (!loaded) return {};
  return ReadSetting(section, key, loaded->document);
}

ProfileDocument::Change WriteSetting(std::string_view section, std::string_view key,
                                     const std::optional<std::string>& value,
                                     ProfileDocument& document) {
  std::optional<std::string_view> new_value;
  if (value) new_value = *value;
  return document.Set(section, key, new_value);
}

std::vector<KeyDifference> CompareSettings(const ProfileDocument& expected,
                                           const ProfileDocument& actual) {
  std::vector<KeyDifference> differences;
  expected.ForEachKey([&](std::string_view section, std::string_view key, std::string_view value) {
    std::optional<std::string> found = actual.Get(section, key);
    if (found != value) {
      differences.push_back({std::string(section), std::string(key), std::string(value), std::move(found)});
    }
  });
  actual.ForEachKey([&](std::string_view section, std::string_view key, std::string_view value) {
    if (!expected.Get(section, key)) {
      differences.push_back({std::string(section), std::string(key), std::nullopt, std::string(value)});
    }
  });
  return differences;
}

}  // namespace dat
