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
  stem += std::filesystem::path("_converted.dat").native();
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

bool IsCopyName(const std::filesystem::path& path) {
  const std::string name = PathText(path.filename());
  if (name.size() < kCopySuffix.size()) return false;
  return std::equal(kCopySuffix.begin(), kCopySuffix.end(), name.end() - kCopySuffix.size(),
                    [](char suffix, char c) {
                      return suffix == ((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
                    });
}

}  // namespace dat
