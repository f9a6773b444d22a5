// Fuzz target: ConvertMacro on any line. It must never crash and never throw anything but the
// two documented run-time errors, and its result must match an independent model of the rules:
// every token is looked up once, by its input value, and comes back either unchanged or as the
// table's new code for that value (never renumbered twice: 87 -> 331 must not go on to 87).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert_macro.h"
#include "convert/run_time_error.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view line, std::string_view detail = {}) {
  std::fprintf(stderr, "ConvertMacro: %s\n  line:   [%.*s]\n  detail: [%.*s]\n", what,
               static_cast<int>(line.size()), line.data(), static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

std::vector<std::string_view> SplitAtSpaces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, space - start));
    start = space + 1;
  }
}

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What one token should become, worked out on its text alone: nullopt when the token is neither
// a keyword nor a plain decimal number.
std::optional<std::string> ExpectedToken(std::string_view token) {
  if (token == "NONE" || token == "STORED") return std::string(token);
  std::string_view rest = token;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const std::size_t point = rest.find('.');
  std::string_view whole = rest.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  if (!AllDigits(whole) || !AllDigits(fraction) || whole.size() + fraction.size() == 0) {
    return std::nullopt;
  }
  // Its value as the C library reads it (the "C" locale: a fuzzer never sets another), compared
  // with each old code as a double-precision number.
  (void)negative;
  const double value = std::strtod(std::string(token).c_str(), nullptr);
  for (const dat::CodeChange& entry : dat::kRenumberingTable) {
    if (value == static_cast<double>(entry.old_code)) return std::to_string(entry.new_code);
  }
  return std::string(token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  // The model: the error expected (0 for none) and the result expected.
  int expected_error = 0;
  std::string expected;
  const std::vector<std::string_view> pieces =
      line.empty() ? std::vector<std::string_view>() : SplitAtSpaces(line);
  if (pieces.empty() || pieces.size() > 256) {
    expected_error = dat::kErrOverflow;
  } else {
    for (std::string_view token : pieces) {
      const std::optional<std::string> converted = ExpectedToken(token);
      if (!converted) {
        expected_error = dat::kErrTypeMismatch;
        break;
      }
      expected += ' ';
      expected += *converted;
    }
    if (expected_error == 0 && pieces.size() == 256) expected_error = dat::kErrOverflow;
  }

  std::string result;
  try {
    result = dat::ConvertMacro(line);
  } catch (const dat::RunTimeError& error) {
    if (error.number() != expected_error) {
      Fail("wrong run-time error", line, std::to_string(error.number()));
    }
    return 0;
  }
  if (expected_error != 0) Fail("no run-time error", line, result);

  // The shape: one space before every token, as many tokens as the line has.
  if (result.empty() || result.front() != ' ')
    Fail("result without its leading space", line, result);
  const std::vector<std::string_view> tokens = SplitAtSpaces(std::string_view(result).substr(1));
  if (tokens.size() != pieces.size()) Fail("token count changed", line, result);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::optional<std::string> want = ExpectedToken(pieces[i]);
    if (tokens[i] != *want) Fail("token converted wrongly", line, tokens[i]);
  }
  if (result != expected) Fail("result differs from the model", line, result);
  return 0;
}
