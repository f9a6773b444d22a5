#include "datfile/number_text.h"

namespace dat {

std::string NumberText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  }

  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string whole;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (!(whole.empty() && s[i] == '0')) whole += s[i];
  }
  std::string fraction;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) fraction += s[i];
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();

  if (whole.empty() && fraction.empty()) return "0";
  std::string out = negative ? "-" : "";
  out += whole.empty() ? "0" : whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

bool NumberTextIsZero(std::string_view text) { return NumberText(text) == "0"; }

}  // namespace dat
