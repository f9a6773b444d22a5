#include "datfile/number_text.h"

#include <gtest/gtest.h>

namespace dat {
namespace {

TEST(NumberText, ReadsTheNumberTheTextBeginsWith) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"8053", "8053"},       {"08053", "8053"},        {"80 53", "8053"},
      {"8053 rev 2", "8053"},
      {"8053.0", "8053"},     {"8.053", "8.053"},       {"800", "800"},
      {"805", "805"},         {"", "0"},                {"True", "0"},
      {"Yes", "0"},           {"1x", "1"},              {"-1", "-1"},
      {"0.5", "0.5"},         {".5", "0.5"},            {"-.50", "-0.5"},
      {"+7", "7"},            {"-0", "0"},              {"-", "0"},
      {"\t8053\n", "8053"},   {"8\t0\n5 3", "8053"},    {"1e3", "1"},
      {"1,000", "1"},         {"&H10", "0"},            {"00.000", "0"},
      {"2.", "2"},
      // Values are double-precision numbers: what a double cannot tell apart is the same number.
      {"8053.00000000000000000001", "8053"},  {"0.1", "0.1"},  {"8.0530", "8.053"},
      {"12345678901234567890", "12345678901234567168"},
      {"0." + std::string(400, '0') + "1", "0"},  // too small for a double
      {std::string(400, '9') + ".5", std::string(400, '9')},  // too large: its whole digits
      {"-" + std::string(400, '9') + ".5", "-" + std::string(400, '9')},  // with their sign,
      {"+00" + std::string(400, '9'), std::string(400, '9')},  // but no plus and no leading zeros
      {"-00" + std::string(399, '9') + "8x", "-" + std::string(399, '9') + "8"},
      {"8053\r", "8053"},     {"\r8053", "0"},          // only space, tab and line feed are ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.text), c.expected) << "text: [" << c.text << "]";
  }
}

TEST(NumberText, ZeroTest) {
  for (std::string_view zero : {"0", "", "True", "Yes", "0.000", "-0", "abc"}) {
    EXPECT_TRUE(NumberTextIsZero(zero)) << zero;
  }
  for (std::string_view nonzero : {"1", "2", "-1", "0.5", "1x", "0.0001"}) {
    EXPECT_FALSE(NumberTextIsZero(nonzero)) << nonzero;
  }
}

}  // namespace
}  // namespace dat
