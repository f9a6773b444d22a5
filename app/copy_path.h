#pragma once
// The path of the converted copy: the chosen path less its last four characters, whatever they
// are, then "_converted.dat".
//   /data/Site1.dat -> /data/Site1_converted.dat      /data/SITE1.DAT -> /data/SITE1_converted.dat
//   /data/notes.txt -> /data/notes_converted.dat      /data/macros    -> /data/ma_converted.dat
// Characters are characters, not bytes (UTF-8 on Linux, UTF-16 on Windows). Only the file name
// loses characters: a name of four characters or fewer loses all of them (/data/ab ->
// /data/_converted.dat), so the copy always lies in the chosen file's folder.

#include <filesystem>
#include <string_view>
#include "datfile/file_io.h"  // PathText, for the callers' messages

namespace dat {

std::filesystem::path CopyPathFor(const std::filesystem::path& chosen);

// How the copies' names end.
inline constexpr std::string_view kCopySuffix = "_converted.dat";
// Whether the file name of `path` ends in kCopySuffix, in any letter case: a copy's name.
bool IsCopyName(const std::filesystem::path& path);

// A path as a user would write it in a message: absolute, without "." or ".." steps, in the
// system's own separators (as it stands when the folder it is relative to cannot be told).
//   data/../ro/r.dat (in /home/u)  ->  /home/u/ro/r.dat
// For messages only: the files themselves are reached through the path as given.
std::filesystem::path NormalPath(const std::filesystem::path& path);
std::string ShownPath(const std::filesystem::path& path);  // NormalPath's text

}  // namespace dat
