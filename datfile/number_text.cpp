#include "datfile/number_text.h"

#include <charconv>

#include "convert/decimal.h"

namespace dat {

std::string NumberText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }
  const std::optional<Decimal> number = ReadDecimal(s);
  if (!number || number->value == 0) {
    if (!number || !number->out_of_range) return "0";
    // Beyond any double: its digits, as written (no leading zeros, no plus sign).
    std::string digits = s.substr(0, number->length);
    const bool negative = digits.front() == '-';
    if (digits.front() == '-' || digits.front() == '+') digits.erase(0, 1);
    digits.erase(0, digits.find_first_not_of('0'));
    digits = digits.substr(0, digits.find('.'));
    return (negative ? "-" : "") + digits;
  }
  // The shortest text that reads back as the same double, without an exponent.
  char buffer[400];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, number->value, std::chars_format::fixed);
  return error == std::errc() ? std::string(buffer, end) : "0";
}

bool NumberTextIsZero(std::string_view text) { return NumberText(text) == "0"; }

}  // namespace dat
