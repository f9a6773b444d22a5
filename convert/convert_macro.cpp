#include "convert/convert_macro.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "convert/decimal.h"
#include "convert/run_time_error.h"

namespace dat {
namespace {

constexpr std::size_t kMaxPieces = 256;  // the last index must fit an unsigned 8-bit value

constexpr int kCodeLimit = 1000;  // every old code is below this

// The new code of every value below kCodeLimit (-1: none), from the first table entry that
// matches it, so that a token is looked up with one index.
constexpr std::array<int, kCodeLimit> MakeNewCodes() {
  std::array<int, kCodeLimit> codes{};
  codes.fill(-1);
  for (const CodeChange& entry : kRenumberingTable) {
    if (codes[static_cast<std::size_t>(entry.old_code)] < 0) {
      codes[static_cast<std::size_t>(entry.old_code)] = entry.new_code;
    }
  }
  return codes;
}
constexpr std::array<int, kCodeLimit> kNewCodes = MakeNewCodes();

// Reads `token`, which is not one to three digits, as a plain decimal number. Returns false when
// it is none. On success sets `code` to the old code its value equals (compared as
// double-precision numbers), or -1 when its value is not a whole number from 0 to 999.
bool ReadNumber(std::string_view token, int& code) {
  const std::optional<Decimal> number = ReadDecimal(token);
  if (!number || number->length != token.size()) return false;
  const double value = number->value;
  const bool whole = !number->out_of_range && value >= 0 && value < kCodeLimit &&
                     value == static_cast<double>(static_cast<int>(value));
  code = whole ? static_cast<int>(value) : -1;
  return true;
}

}  // namespace

Expected<std::string, int> RenumberMacro(std::string_view line) {
  // An empty line has no pieces, and more than 256 fail before any work (a line shorter than 256
  // characters has no more than 256).
  if (line.empty()) return Unexpected(kErrOverflow);
  if (line.size() >= kMaxPieces &&
      static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ')) >= kMaxPieces) {
    return Unexpected(kErrOverflow);
  }

  // Each piece gives a space and its token, or a new code at most one longer than its token.
  std::string result(2 * line.size() + 2, ' ');
  char* out = result.data();
  std::size_t pieces = 0;
  for (std::size_t start = 0, end = 0; start <= line.size(); start = end + 1, ++pieces) {
    // The token runs to the next space; one to three digits (most tokens) spell their code as
    // they stand, and are read on the way.
    unsigned value = 0;  // the digits' value (wrapping past three digits, where it is not used)
    bool digits = true;
    for (end = start; end < line.size() && line[end] != ' '; ++end) {
      const auto digit = static_cast<unsigned char>(line[end] - '0');
      digits = digits && digit <= 9;
      value = value * 10 + digit;
    }
    const std::string_view token = line.substr(start, end - start);

    ++out;  // the space before the token
    int code = static_cast<int>(value);
    if (!digits || token.empty() || token.size() > 3) {
      code = -1;
      if (token != "NONE" && token != "STORED" && !ReadNumber(token, code)) {
        return Unexpected(kErrTypeMismatch);
      }
    }
    if (const int new_code = code >= 0 ? kNewCodes[static_cast<std::size_t>(code)] : -1; new_code >= 0) {
      out = std::to_chars(out, result.data() + result.size(), new_code).ptr;
    } else {
      out = std::copy(token.begin(), token.end(), out);
    }
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  // The token index cannot step past 255: a line of exactly 256 pieces fails after its last one.
  if (pieces == kMaxPieces) return Unexpected(kErrOverflow);
  return result;
}

Expected<std::string, int> RenumberMacro(const std::optional<std::string>& line) {
  return RenumberMacro(line ? std::string_view(*line) : std::string_view());
}

std::string ConvertMacro(std::string_view line) {
  Expected<std::string, int> renumbered = RenumberMacro(line);
  if (!renumbered) throw RunTimeError(renumbered.error());
  return std::move(*renumbered);
}

std::string ConvertMacro(const std::optional<std::string>& line) {
  return ConvertMacro(line ? std::string_view(*line) : std::string_view());
}

}  // namespace dat
