#pragma once
// The number text of a text: the decimal number the text begins with, written back in its
// shortest form. Used for the "Converted" and "HASEEPROM" values of a dat file.
//
//   1. Every space, tab and line feed in the text is ignored ("80 53" reads as "8053").
//   2. The number is an optional sign, digits, and optionally a point followed by more digits;
//      reading stops at the first character that cannot continue it ("1x" -> "1",
//      "8053 rev 2" -> "8053"). A text that does not begin with a number gives "0" ("", "True").
//   3. Its value is the nearest double-precision number (decided without the user's locale),
//      written in the shortest decimal text that reads back as the same value, without an
//      exponent, leading zeros, a plus sign or a leading space: "08053" -> "8053", "8053.0" ->
//      "8053", "8.053" -> "8.053", ".5" -> "0.5", "-0" -> "0", "-1" -> "-1",
//      "8053.00000000000000000001" -> "8053". A number beyond any double keeps its whole digits.
// Only plain decimal counts: exponents ("1e3" -> "1"), digit grouping ("1,000" -> "1") and radix
// prefixes ("&H10" -> "0") are not read.

#include <string>
#include <string_view>

namespace dat {

std::string NumberText(std::string_view text);

// True when the number text of `text` is 0.
bool NumberTextIsZero(std::string_view text);

}  // namespace dat
