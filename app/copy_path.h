#pragma once
// The path of the converted copy: the chosen path less its last four characters, whatever they
// are, then "_converted.dat".
//   /data/Site1.dat -> /data/Site1_converted.dat      /data/SITE1.DAT -> /data/SITE1_converted.dat
//   /data/notes.txt -> /data/notes_converted.dat      /data/macros    -> /data/ma_converted.dat
// Characters are characters, not bytes (UTF-8 on Linux, UTF-16 on Windows). Only the file name
// loses characters: a name of four characters or fewer loses all of them (/data/ab ->
// /data/_converted.dat), so the copy always lies in the chosen file's folder.

#include <filesystem>
#include <string>
#include <string_view>
#include "datfile/file_io.h"  // PathText, for the callers' messages

namespace dat {

std::filesystem::path CopyPathFor(const std::filesystem::path& chosen);

// How the copies' names end: kCopySuffix (file_io.h).
// Whether the file name of `path` ends in kCopySuffix, in any letter case: a copy's name.
bool IsCopyName(const std::filesystem::path& path);

// The file name of `path` as UTF-8 with its letters folded as a file system that does not tell
// letter case apart compares names: ASCII and Latin-1 capitals made small ("Ab\u00c9.DAT" ->
// "ab\u00e9.dat").
std::string FoldedName(const std::filesystem::path& path);
std::string FoldedText(std::string text);  // the same, of any UTF-8 text

// A path as a user would write it in a message: absolute, without "." or ".." steps, in the
// system's own separators (as it stands when the folder it is relative to cannot be told).
//   data/../ro/r.dat (in /home/u)  ->  /home/u/ro/r.dat
// For messages only: the files themselves are reached through the path as given.
std::filesystem::path NormalPath(const std::filesystem::path& path);
std::string ShownPath(const std::filesystem::path& path);  // NormalPath's text

}  // namespace dat
