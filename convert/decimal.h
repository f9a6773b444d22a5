#pragma once
// Plain decimal numbers as the converter reads them: an optional sign, digits, and optionally a
// point followed by more digits, with at least one digit. Exponents, digit grouping, locale
// separators and radix prefixes are not part of a number. The value is the nearest
// double-precision number, decided without regard to the user's locale.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

namespace dat {

struct Decimal {
  std::size_t length = 0;  // how many characters of the text the number takes
  double value = 0;
  bool out_of_range = false;  // too large (or too small) for a double; `value` is then +-0
};

// The plain decimal number that `text` begins with; nullopt when it begins with none.
inline std::optional<Decimal> ReadDecimal(std::string_view text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits_begin = i;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  }
  if (digits == 0) return std::nullopt;
  Decimal number;
  number.length = i;
  // A lone trailing point ("2.") is not something from_chars reads; the digits before it are.
  std::string_view digits_text = text.substr(digits_begin, i - digits_begin);
  if (digits_text.back() == '.') digits_text.remove_suffix(1);
  const auto [end, error] = std::from_chars(digits_text.data(), digits_text.data() + digits_text.size(),
                                            number.value, std::chars_format::fixed);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // Too small to be told from zero, or too large for any double.
    bool all_zero_before_point = true;
    for (char c : digits_text) {
      if (c == '.') break;
      if (c != '0') all_zero_before_point = false;
    }
    number.value = 0;
    number.out_of_range = !all_zero_before_point;
  }
  if (negative) number.value = -number.value;
  return number;
}

}  // namespace dat
