#include "app/copy_path.h"

#include <algorithm>
#include <cstddef>

namespace dat {
namespace {

constexpr std::size_t kDroppedCharacters = 4;

// How many code units the last `count` characters of `name` take.
template <class String>
std::size_t TailUnits(const String& name, std::size_t count) {
  std::size_t end = name.size();
  for (std::size_t chars = 0; chars < count && end > 0; ++chars) {
    std::size_t i = end - 1;
    if constexpr (sizeof(typename String::value_type) == 1) {
      // Step back over UTF-8 continuation bytes (at most three) to the start of the character.
      while (i > 0 && end - i < 4 && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) --i;
    } else {
      if (i > 0 && name[i] >= 0xDC00 && name[i] <= 0xDFFF && name[i - 1] >= 0xD800 &&
               name[i - 1] <= 0xDBFF) {
        --i;  // a low surrogate belongs with the high surrogate before it
      }
    }
    end = i;
  }
  return name.size() - end;
}

}  // namespace

std::filesystem::path CopyPathFor(const std::filesystem::path& chosen) {
  const std::filesystem::path::string_type name = chosen.filename().native();
  std::filesystem::path::string_type stem =
      name.substr(0, name.size() - TailUnits(name, kDroppedCharacters));
  stem += std::filesystem::path(kCopySuffix).native();
  return chosen.parent_path() / stem;
}

std::filesystem::path NormalPath(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // A device or verbatim path (\\.\NUL, \\?\C:\x) names no folders: its steps stay as they are.
  for (const char* prefix : {R"(\\.\)", R"(\\?\)"}) {
    if (absolute.native().starts_with(std::filesystem::path(prefix).native())) return absolute;
  }
  return absolute.lexically_normal().make_preferred();
}

std::string ShownPath(const std::filesystem::path& path) { return PathText(NormalPath(path)); }

std::string FoldedText(std::string name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 'A' && c <= 'Z') {
      name[i] = static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < name.size()) {
      // U+00C0 to U+00DE, less U+00D7 (the multiplication sign), are capitals of U+00E0 on.
      const unsigned char next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) name[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return name;
}

std::string FoldedName(const std::filesystem::path& path) { return FoldedText(PathText(path.filename())); }

bool IsCopyName(const std::filesystem::path& path) { return FoldedName(path).ends_with(kCopySuffix); }

}  // namespace dat
