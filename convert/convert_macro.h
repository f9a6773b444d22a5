#pragma once
// Renumbering of the codes in one macro line for the newer controller firmware.
//
// A macro line is tokens separated by single spaces; a token is "NONE", "STORED" or a number.
// RenumberMacro splits the line at every space, looks every numeric token up once, by its input
// value, in the 35-entry table (first equal entry wins) and returns the tokens, each preceded by
// exactly one space:  "87 88 NONE 331" -> " 331 332 NONE 87".  A line it cannot renumber is
// an ordinary outcome: it returns the number of the run-time error that ends the line's turn.
//
//   absent or empty line            -> error 6 (overflow: no pieces)
//   more than 256 pieces            -> error 6, before any token is examined
//   exactly 256 pieces              -> every token is examined, then error 6
//   a piece that is no keyword and no number (an empty piece from two adjacent spaces or a space
//   at either end, "none", "Stored", "1e2", ...) -> error 13 (type mismatch) at that piece
//   a number matching no table entry keeps its exact text ("0012", "-87", "87.5")
//
// Numbers are plain decimal only: an optional sign, digits, optionally a point and more digits
// (at least one digit in all). Exponents, digit grouping, locale separators and radix prefixes
// are not numbers. A number matches an old code when its value equals it exactly: leading zeros,
// a plus sign and a zero fraction match ("+087.00" is 87); negative values and non-zero fractions
// never match.
//
// ConvertMacro is the same operation with the error raised as a RunTimeError to its caller.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "datfile/expected.h"

namespace dat {

struct CodeChange {
  int old_code;
  int new_code;
};

// The renumbering table, in the order in which its entries are tried.
inline constexpr std::array<CodeChange, 35> kRenumberingTable{{
    {87, 331},  {88, 332},  {89, 333},  {90, 334},  {91, 335},  {92, 336},  {93, 337},
    {94, 338},  {95, 92},   {96, 93},   {97, 94},   {98, 95},   {99, 96},   {100, 97},
    {101, 98},  {102, 100}, {103, 101}, {104, 102}, {105, 103}, {106, 104}, {107, 105},
    {108, 106}, {109, 108}, {110, 109}, {111, 110}, {112, 111}, {113, 112}, {114, 113},
    {115, 114}, {331, 87},  {332, 88},  {333, 89},  {336, 698}, {337, 699}, {338, 700},
}};

// The renumbered line, or the run-time error's number (kErrOverflow, kErrTypeMismatch).
Expected<std::string, int> RenumberMacro(std::string_view line);
// A table entry: an absent line counts as an empty one.
Expected<std::string, int> RenumberMacro(const std::optional<std::string>& line);

std::string ConvertMacro(std::string_view line);
// A table entry: an absent line counts as an empty one.
std::string ConvertMacro(const std::optional<std::string>& line);
inline std::string ConvertMacro(const std::string& line) { return ConvertMacro(std::string_view(line)); }
inline std::string ConvertMacro(const char* line) { return ConvertMacro(std::string_view(line)); }

}  // namespace dat
