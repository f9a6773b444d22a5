// Fuzz target: the number-text rule on any text. It must never crash, always give a canonical
// decimal (no leading zeros, no plus sign, no "-0", no trailing fraction zeros, no bare point),
// give the same text again when applied to its own result, and agree with NumberTextIsZero.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "datfile/number_text.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view input, std::string_view result) {
  std::fprintf(stderr, "NumberText: %s\n  input:  [%.*s]\n  result: [%.*s]\n", what,
               static_cast<int>(input.size()), input.data(), static_cast<int>(result.size()),
               result.data());
  std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -?(0|[1-9][0-9]*)(\.[0-9]*[1-9])?, and not "-0".
bool IsCanonicalDecimal(std::string_view text) {
  if (text == "-0") return false;
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  if (whole.empty() || (whole.size() > 1 && whole.front() == '0')) return false;
  for (char c : whole) {
    if (!IsDigit(c)) return false;
  }
  if (point == std::string_view::npos) return true;
  const std::string_view fraction = text.substr(point + 1);
  if (fraction.empty() || fraction.back() == '0') return false;
  for (char c : fraction) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string result = dat::NumberText(input);
  if (!IsCanonicalDecimal(result)) Fail("not a canonical decimal", input, result);
  if (dat::NumberText(result) != result) Fail("not idempotent", input, result);
  if (dat::NumberTextIsZero(input) != (result == "0"))
    Fail("NumberTextIsZero disagrees", input, result);
  return 0;
}
