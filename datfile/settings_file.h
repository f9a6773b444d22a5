#pragma once
// Reading and writing single keys of a settings-format file, with the results callers rely on:
//
// ReadSetting(section, key, file):
//   found            -> the value after the format rules, at most 254 characters (the first 254 of
//                       a longer one), with spaces (U+0020 only) trimmed at both ends
//   value "Default"  -> ""  (exactly that spelling; "default" and "DEFAULT" come back unchanged)
//   missing file, section or key, empty value, unreadable file -> ""
//   The file is never changed by a read.
//
// WriteSetting(section, key, value, file):
//   text value   -> the key holds the text (the file, the section and the key are added as needed)
//   empty text   -> the key stays, with an empty value
//   absent value -> the key's line is removed (removing a missing key changes nothing)
//   Every write replaces the file atomically; a write that cannot be made leaves the file exactly
//   as it was. The result says whether the write was made and, if not, why. A write that would
//   not change the file's bytes (the key already holds the text, removing a missing key) does
//   not touch the file and succeeds; in particular it creates no file.
//
// A file that starts with the UTF-16LE mark FF FE is refused: reads find nothing (ReadSettingWhole
// reports Utf16FileError()) and writes fail with that error, leaving the file as it was.
//
// Values and names are bytes (the dat files are Windows-1252 text); paths are native.
//
// While a SettingsCache is open for a file, reads and writes of that file work on the cache's
// in-memory copy instead of the disk, with the same results; Commit() stores it in one atomic
// write. The file is recognised by its absolute path with symbolic links resolved.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "datfile/file_io.h"

namespace dat {

inline constexpr std::size_t kReadBufferSize =
    255;  // a value comes back with at most 254 characters

struct SettingsStatus {
  std::optional<IoError> error;  // empty when the operation was made
  bool ok() const { return !error.has_value(); }
};

std::string ReadSetting(std::string_view section, std::string_view key,
                        const std::filesystem::path& file);

// The key's whole value after the format rules only (trimmed of space/tab/VT, outer quotes
// removed; not cut to the read buffer, "Default" not made empty, no further trimming); nullopt
// when the key, its section or the file is missing or the file cannot be read. `status`
// receives a read failure other than a missing file (cleared otherwise).
std::optional<std::string> ReadSettingWhole(std::string_view section, std::string_view key,
                                            const std::filesystem::path& file,
                                            SettingsStatus* status = nullptr);

// What ReadSetting returns for a key whose whole value (ReadSettingWhole) is `whole`: cut to the
// read buffer, "Default" made empty, spaces trimmed at both ends, in that order; "" for nullopt.
// ReadSetting(s, k, f) == ReadSettingResult(ReadSettingWhole(s, k, f)).
std::string ReadSettingResult(const std::optional<std::string>& whole);

SettingsStatus WriteSetting(std::string_view section, std::string_view key,
                            const std::optional<std::string>& value,
                            const std::filesystem::path& file);

// The error code of a refused UTF-16 file (see above); its message says so in plain words.
std::error_code Utf16FileError();

// An in-memory working copy of one settings file (see above). Opening reads the file (a missing
// file starts empty). When it cannot be read (or is UTF-16), open_status() says why, reads of the
// file find nothing and writes and Commit() fail with that error. Only one cache may be open per
// file at a time: opening a second one throws std::logic_error. Closing without Commit()
// discards every change; changes made to the file on disk while the cache is open are not seen
// and are overwritten by Commit(). Use from one thread.
class SettingsCache {
 public:
  explicit SettingsCache(const std::filesystem::path& file);
  // A working copy of `file` that starts from `initial_bytes` instead of the file's content (the
  // file is not read and need not exist); Commit() always writes it.
  SettingsCache(const std::filesystem::path& file, std::string initial_bytes);
  ~SettingsCache();
  SettingsCache(const SettingsCache&) = delete;
  SettingsCache& operator=(const SettingsCache&) = delete;

  // The error met when the file was read (other than a missing file), if any.
  const SettingsStatus& open_status() const;
  // Stores the working copy into the file with one atomic write, when it differs from what the
  // file held (a missing file that nothing was written to stays missing). The cache stays open.
  SettingsStatus Commit();
  // The working copy's bytes, for a caller that stores them itself.
  const std::string& working_bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dat
