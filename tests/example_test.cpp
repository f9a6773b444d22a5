// The example of examples/ converted as a newcomer converts it: chosen in the dialog, the copy
// confirmed, no other file. The copy must be byte for byte the expected one kept beside it, and
// the conversion must be clean (no box about lines left unconverted).

#include <gtest/gtest.h>

#include "app/conversion_loop.h"
#include "fake_desktop.h"
#include "test_support.h"

namespace dat {
namespace {

using test::ReadBytes;
using test::TempDir;

const std::filesystem::path kExamples(DAT_EXAMPLES);

TEST(Example, ConvertsIntoTheExpectedCopy) {
  TempDir dir;
  const auto chosen = dir / "riverside.dat";
  std::filesystem::copy_file(kExamples / "riverside.dat", chosen);
  const std::string original = ReadBytes(chosen);

  test::FakeDesktop desktop;
  ConversionLoop loop(desktop, Windows1252(), platform::System());
  desktop.Choose(chosen);
  desktop.Answer(Answer::kYes);  // make the copy
  desktop.Answer(Answer::kNo);   // no other file
  try {
    loop.Form_Load();
  } catch (const test::ScriptExhausted&) {
  }
  EXPECT_TRUE(desktop.ScriptDone());

  const std::string copy = ReadBytes(dir / "riverside_converted.dat");
  const std::string expected = ReadBytes(kExamples / "expected" / "riverside_converted.dat");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(copy, expected);
  EXPECT_EQ(ReadBytes(chosen), original);
  ASSERT_EQ(desktop.boxes.size(), 2u) << "a clean conversion: confirmation, then another file?";
  EXPECT_EQ(desktop.boxes[1].caption, kCompleteCaption);
}

// The example shows what a conversion does: every family of macro keys, every group of the
// renumbering (and codes it passes), the stamps, and bytes outside the macro keys kept.
TEST(Example, ShowsEveryKindOfChange) {
  const std::string before = ReadBytes(kExamples / "riverside.dat");
  const std::string after = ReadBytes(kExamples / "expected" / "riverside_converted.dat");
  const struct {
    std::string_view before;
    std::string_view after;
  } lines[] = {
      {"OrvelVersion=7.20\r\n", "OrvelVersion=800\r\n"},
      {"FirmwareVersion=720\r\n", "FirmwareVersion=800\r\n"},
      {"Converted=0\r\n", "Converted=800\r\n"},
      {"Macro(1)=87 88 NONE 331\r\n", "Macro(1)= 331 332 NONE 87\r\n"},         // up by 244, back
      {"Macro(2)=STORED 95 96 12\r\n", "Macro(2)= STORED 92 93 12\r\n"},        // down by 3
      {"Macro(3)=90 91 334 335\r\n", "Macro(3)= 334 335 334 335\r\n"},          // 334, 335 pass
      {"Macro(4)=102 103 104 108\r\n", "Macro(4)= 100 101 102 106\r\n"},        // down by 2
      {"Macro(5)=109 110 115\r\n", "Macro(5)= 108 109 114\r\n"},                // down by 1
      {"Macro(7)=336 337 338 94\r\n", "Macro(7)= 698 699 700 338\r\n"},
      {"Macro(12)=stored 113 40\r\n", "Macro(12)= STORED 112 40\r\n"},          // upper case
      {"ShortMacro(2)=100 101 97\r\n", "ShortMacro(2)= 97 98 94\r\n"},
      {"ExtendedMacro(1)=331 332 333\r\n", "ExtendedMacro(1)= 87 88 89\r\n"},  // HASEEPROM=1
      {"Input(3)=Motor temperature \xb0" "C\r\n", "Input(3)=Motor temperature \xb0" "C\r\n"},
  };
  for (const auto& line : lines) {
    EXPECT_NE(before.find(line.before), std::string::npos) << line.before;
    EXPECT_NE(after.find(line.after), std::string::npos) << line.after;
  }
}

}  // namespace
}  // namespace dat
