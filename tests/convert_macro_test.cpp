#include "convert/convert_macro.h"

#include <gtest/gtest.h>

#include <map>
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
    std::string line;
    std::string expected;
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
      {"1000 1000.0 0999.0 -0.0", " 1000 1000.0 0999.0 -0.0"},  // just past the codes, and 0
      // Compared as double-precision numbers: what a double cannot tell from 87 is 87.
      {"87.0000000000000000001 86.99999999999999999999 87.000001", " 331 331 87.000001"},
      {"1" + std::string(400, '0') + " 0." + std::string(400, '0') + "1",
       " 1" + std::string(400, '0') + " 0." + std::string(400, '0') + "1"},
      {"99999999999999999999999 -99999999999999999999", " 99999999999999999999999 -99999999999999999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Convert(c.line), c.expected) << "line: " << c.line;
  }
}

TEST(ConvertMacro, EveryOldCodeBecomesItsNewCodeAndEveryOtherCodeStays) {
  // The renumbering written out here, not read from the table under test: a mistyped entry fails.
  const std::map<int, int> renumbering{
      {87, 331},  {88, 332},  {89, 333},  {90, 334},  {91, 335},  {92, 336},  {93, 337},
      {94, 338},  {95, 92},   {96, 93},   {97, 94},   {98, 95},   {99, 96},   {100, 97},
      {101, 98},  {102, 100}, {103, 101}, {104, 102}, {105, 103}, {106, 104}, {107, 105},
      {108, 106}, {109, 108}, {110, 109}, {111, 110}, {112, 111}, {113, 112}, {114, 113},
      {115, 114}, {331, 87},  {332, 88},  {333, 89},  {336, 698}, {337, 699}, {338, 700},
  };
  ASSERT_EQ(renumbering.size(), 35u);
  for (int code = -5; code < 1000; ++code) {
    const auto found = renumbering.find(code);
    const int expected = found == renumbering.end() ? code : found->second;
    EXPECT_EQ(Convert(std::to_string(code)), std::string(" ").append(std::to_string(expected)))
        << "code " << code;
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

// A line of spaces alone: 255 of them make 256 empty pieces, the first examined and refused; 256
// make 257 pieces, refused before any is examined. (The shortest lines with that many pieces.)
TEST(ConvertMacro, LinesOfSpacesAloneAtThePieceLimit) {
  EXPECT_EQ(Convert(std::string(255, ' ')), "error 13");
  EXPECT_EQ(Convert(std::string(256, ' ')), "error 6");
  EXPECT_EQ(Convert(std::string(254, ' ')), "error 13");
}

// The conversion pass takes the outcome as a value: the renumbered line, or the error's number.
TEST(RenumberMacro, GivesTheLineOrTheErrorsNumber) {
  const struct {
    std::optional<std::string> line;
    std::string expected;
  } cases[] = {
      {"87 NONE 0012", " 331 NONE 0012"},
      {std::nullopt, "error 6"},
      {"", "error 6"},
      {Repeat("87", 256), "error 6"},
      {"87 none", "error 13"},
      {Repeat("87", 255) + " bad", "error 13"},
  };
  for (const auto& c : cases) {
    const Expected<std::string, int> renumbered = RenumberMacro(c.line);
    EXPECT_EQ(renumbered ? *renumbered : "error " + std::to_string(renumbered.error()), c.expected)
        << "line: [" << c.line.value_or("(absent)") << "]";
  }
}

}  // namespace
}  // namespace dat
