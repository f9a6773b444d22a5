#pragma once
// Text for a terminal: names and values as the user can read them, whatever bytes they hold.

#include <filesystem>
#include <string>
#include <string_view>

#include "datfile/code_page.h"

namespace dat {

// UTF-8 text with control characters escaped (\n, \t, \r, \xNN) and bytes that are not UTF-8
// shown as \xNN, so that no name can break a line of the report or move the cursor.
std::string DisplayText(std::string_view utf8);
std::string DisplayPath(const std::filesystem::path& path);

// Adds to `out` text of a dat file, in code page `page`, as ShownText shows it.
void AppendName(std::string& out, std::string_view text, const CodePage& page);
// The same in double quotes, with a double quote or backslash escaped with a backslash.
void AppendValue(std::string& out, std::string_view text, const CodePage& page);

}  // namespace dat
