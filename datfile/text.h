#pragma once
// Small text rules shared by the settings layer and its callers.

#include <string_view>

namespace dat {

// `text` without the spaces (U+0020 only) at either end; tabs and other blanks stay.
constexpr std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace dat
