#pragma once
// Small text rules shared by the settings layer and its callers.

#include <string>
#include <string_view>

namespace dat {

// `text` without the spaces (U+0020 only) at either end; tabs and other blanks stay.
constexpr std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// `c` with an ASCII capital letter made small; every other byte, as it is (no code page's rule).
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

}  // namespace dat
