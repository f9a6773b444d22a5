#pragma once
// Reading and writing single keys of a settings-format file, with the results callers rely on:
//
// ReadSetting(section, key, file or document):
//   found            -> the value after the format rules, at most 254 characters (the first 254 of
//                       a longer one), with spaces (U+0020 only) trimmed at both ends
//   value "Default"  -> ""  (exactly that spelling; "default" and "DEFAULT" come back unchanged)
//   missing file, section or key, empty value, unreadable file -> ""
//   The file is never changed by a read.
//
// WriteSetting(section, key, value, document):
//   text value   -> the key holds the text (the section and the key are added as needed)
//   empty text   -> the key stays, with an empty value
//   absent value -> the key's line is removed (removing a missing key changes nothing)
//   A document reaches its file whole, through a Replacement (file_io.h).
//
// A file in UTF-16 (either byte-order mark, or none with the NUL bytes of UTF-16 text) is
// refused: reads find nothing, and loading it fails with FileError::kUtf16.
// Files are read as file_io.h reads them: regular files only, never blocking, within a size.
//
// Values and names are bytes (the dat files are Windows-1252 text); paths are native.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datfile/file_io.h"
#include "datfile/profile_document.h"

namespace dat {

inline constexpr std::size_t kReadBufferSize =
    255;  // a value comes back with at most 254 characters

std::string ReadSetting(std::string_view section, std::string_view key,
                        const std::filesystem::path& file, platform::FileSystem& system);
std::string ReadSetting(std::string_view section, std::string_view key,
                        const ProfileDocument& document);

// What ReadSetting returns for a key whose whole value (ProfileDocument::Get) is `whole`: cut to
// the read buffer, "Default" made empty, spaces trimmed at both ends, in that order; "" for
// nullopt.
std::string ReadSettingResult(std::optional<std::string> whole);

// Returns the key's values before and after, as the document reads them.
ProfileDocument::Change WriteSetting(std::string_view section, std::string_view key,
                                     const std::optional<std::string>& value,
                                     ProfileDocument& document);

// A key whose value differs between two documents, as the format reads them: in both with other
// values, or in one only (nullopt on the other side). Names as the first document spells them.
struct KeyDifference {
  std::string section;
  std::string key;
  std::optional<std::string> expected;
  std::optional<std::string> actual;
};
// Every such key, those of `expected` in its order first, then those only in `actual`. Bytes the
// format does not read (spacing, comments, the case of names, the order of keys) never differ.
std::vector<KeyDifference> CompareSettings(const ProfileDocument& expected,
                                           const ProfileDocument& actual);

// True when `bytes` are UTF-16 text (see above).
bool IsUtf16(std::string_view bytes);

// A settings file as loaded: its document, and the identity of the file it was read from.
struct SettingsFile {
  ProfileDocument document;
  FileId id;
};

// Reads the settings file `file`: the bytes as ReadWholeFile reads them, refused when they are
// UTF-16 (FileError::kUtf16), and when the document does not fit in memory.
Result<SettingsFile> LoadSettingsFile(const std::filesystem::path& file, platform::FileSystem& system);

}  // namespace dat
