#include "convert/convert_macro.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "convert/run_time_error.h"

namespace dat {
namespace {

// Runs ConvertMacro and returns its result, or "error N".
std::string Convert(std::string_view line) {
  try {
    return ConvertMacro(line);
  } catch (const RunTimeError& e) {
    return "error " + std::to_string(e.number());
  }
}

std::string Repeat(std::string_view token, int count) {
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += ' ';
    line += token;
  }
  return line;
}

TEST(ConvertMacro, RenumbersByTable) {
  const struct {
    std::string_view line;
    std::string_view expected;
  } cases[] = {
      {"87 88 NONE 331", " 331 332 NONE 87"},
      {"STORED 95 334 12", " STORED 92 334 12"},
      {"94 336 337 338", " 338 698 699 700"},
      {"109 115 102 101", " 108 114 100 98"},
      {"87", " 331"},  // the new code is never looked up again
      {"087 0012 -87", " 331 0012 -87"},
      {"NONE", " NONE"},
      {"+87 87.0 087.000 87.5 -0 0", " 331 331 331 87.5 -0 0"},
      {"90 91 334 335 116 330 339 86", " 334 335 334 335 116 330 339 86"},
      {"95 96 101 102 103 108 109 110 115", " 92 93 98 100 101 106 108 109 114"},
      {"331 332 333 336 337 338", " 87 88 89 698 699 700"},
      {".5 5. 000", " .5 5. 000"},
      {"99999999999999999999999 -99999999999999999999", " 99999999999999999999999 -99999999999999999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.line), c.expected) << "line: " << c.line;
  }
}

TEST(ConvertMacro, EveryTableEntryMapsOnceAndNeverToItsGaps) {
  for (const CodeChange& change : kRenumberingTable) {
    EXPECT_EQ(Convert(std::to_string(change.old_code)),
              std::string(" ").append(std::to_string(change.new_code)));
  }
  // No entry produces these codes, so no renumbered line holds them.
  const std::set<int> never{90, 91, 99, 107, 115};
  for (int code = 0; code < 1000; ++code) {
    const std::string out = Convert(std::to_string(code));
    ASSERT_EQ(out[0], ' ');
    const int result = std::stoi(out.substr(1));
    EXPECT_EQ(never.count(result), 0u) << code << " became " << result;
  }
}

TEST(ConvertMacro, RaisesTheErrorsOfBadLines) {
  const struct {
    std::string line;
    int error;
  } cases[] = {
      {"", kErrOverflow},                    // no pieces at all
      {"none", kErrTypeMismatch},            // keywords are case-sensitive
      {"None 87", kErrTypeMismatch},
      {"Stored", kErrTypeMismatch},
      {"87  88", kErrTypeMismatch},          // two adjacent spaces make an empty piece
      {" 87", kErrTypeMismatch},             // a leading space too
      {"87 ", kErrTypeMismatch},             // and a trailing one
      {" 331 332", kErrTypeMismatch},        // a line this function returned
      {"87 abc", kErrTypeMismatch},
      {"1e2", kErrTypeMismatch},             // no exponents
      {"1,000", kErrTypeMismatch},           // no digit grouping
      {"&H57", kErrTypeMismatch},            // no radix prefixes
      {"0x57", kErrTypeMismatch},
      {"+", kErrTypeMismatch},
      {".", kErrTypeMismatch},
      {"87\t88", kErrTypeMismatch},          // only spaces separate tokens
      {Repeat("87", 256), kErrOverflow},     // all 256 processed, then the index overflows
      {Repeat("87", 257), kErrOverflow},     // refused before any token is examined
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.line), "error " + std::to_string(c.error)) << "line: [" << c.line << "]";
  }
  EXPECT_THROW(ConvertMacro(std::optional<std::string>()), RunTimeError) << "an absent line";
}

TEST(ConvertMacro, OrderOfErrorsFollowsTheTokens) {
  // With 256 pieces the tokens are examined first, so a bad token wins over the overflow.
  EXPECT_EQ(Convert(Repeat("87", 255) + " bad"), "error 13");
  // With 257 pieces nothing is examined: the overflow comes first.
  EXPECT_EQ(Convert("bad " + Repeat("87", 256)), "error 6");
  // A line of 255 tokens is renumbered in full.
  EXPECT_EQ(Convert(Repeat("87", 255)), std::string(" ").append(Repeat("331", 255)));
}

}  // namespace
}  // namespace dat
