#include "datfile/declarations.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace dat {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Loads `content` as a dat file into `tables`.
void Load(Declarations& tables, const TempDir& dir, std::string_view content) {
  tables.DatFilePath = dir / "site.dat";
  WriteBytes(tables.DatFilePath, content);
  ASSERT_TRUE(tables.ReadDatFile().ok());
}

TEST(UpperCaseWindows1252, FollowsTheCodePage) {
  EXPECT_EQ(UpperCaseWindows1252("none 87 stored"), "NONE 87 STORED");
  // é -> É, ÿ -> Ÿ, š -> Š, œ -> Œ, ž -> Ž; ÷, ß and µ have no capital in the code page.
  EXPECT_EQ(UpperCaseWindows1252("\xE9\xFF\x9A\x9C\x9E"), "\xC9\x9F\x8A\x8C\x8E");
  EXPECT_EQ(UpperCaseWindows1252("\xF7\xDF\xB5\x80"), "\xF7\xDF\xB5\x80");
}

TEST(ReadDatFile, LoadsUpperCasedTrimmedLines) {
  TempDir dir;
  Declarations tables;
  Load(tables, dir,
       "[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nMacro(1)=none 87\r\nMacro(2)=  87 88  \r\n"
       "ShortMacro(50)=stored \xE9\r\nMacro(41)=1\r\n");
  EXPECT_EQ(tables.MacroLines[0], "NONE 87");
  EXPECT_EQ(tables.MacroLines[1], "87 88");
  EXPECT_EQ(tables.MacroLines[2], "") << "a missing key loads as an empty text, not absent";
  EXPECT_EQ(tables.ShortMacroLines[49], "STORED \xC9");
  EXPECT_EQ(tables.HasEepromText, "0");
  for (const MacroEntry& entry : tables.ExtendedMacroLines) EXPECT_FALSE(entry.has_value());
}

TEST(ReadDatFile, ExtendedLinesOnlyWhenHasEepromIsNotZero) {
  const struct {
    std::string_view line;  // the HASEEPROM line, or none
    bool extended;
  } cases[] = {
      {"HASEEPROM=1\r\n", true},   {"HASEEPROM=2\r\n", true},     {"HASEEPROM=-1\r\n", true},
      {"HASEEPROM=0.5\r\n", true}, {"HASEEPROM=1x\r\n", true},    {"HASEEPROM=0\r\n", false},
      {"HASEEPROM=\r\n", false},   {"HASEEPROM=True\r\n", false}, {"HASEEPROM=Yes\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    Declarations tables;
    Load(tables, dir,
         "[Version]\r\n" + std::string(c.line) + "[Macros]\r\nExtendedMacro(1)=87\r\n" +
             "ExtendedMacro(16)=88\r\n");
    if (c.extended) {
      EXPECT_EQ(tables.ExtendedMacroLines[0], "87");
      EXPECT_EQ(tables.ExtendedMacroLines[14], "") << "missing extended keys load as empty";
    } else {
      for (const MacroEntry& entry : tables.ExtendedMacroLines) EXPECT_FALSE(entry.has_value());
    }
  }
}

TEST(ReadDatFile, NoLineOfAnEarlierFileReachesALaterOne) {
  TempDir dir;
  Declarations tables;
  Load(tables, dir, "[Version]\r\nHASEEPROM=1\r\n[Macros]\r\nExtendedMacro(3)=87 88\r\n");
  ASSERT_EQ(tables.ExtendedMacroLines[2], "87 88");
  Load(tables, dir, "[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nExtendedMacro(3)=95\r\n");
  for (const MacroEntry& entry : tables.ExtendedMacroLines) EXPECT_FALSE(entry.has_value());
  ASSERT_TRUE(tables.WriteDatFile({}).ok());
  EXPECT_EQ(ReadBytes(tables.DatFilePath).find("ExtendedMacro"), std::string::npos)
      << "the later file's extended keys are removed, as in a first conversion";
}

TEST(ReadDatFile, MissingFileLoadsAsEmpty) {
  TempDir dir;
  Declarations tables;
  tables.DatFilePath = dir / "missing.dat";
  tables.MacroLines[0] = "87";
  EXPECT_TRUE(tables.ReadDatFile().ok());
  for (const MacroEntry& entry : tables.MacroLines) EXPECT_EQ(entry, "");
  EXPECT_FALSE(std::filesystem::exists(tables.DatFilePath)) << "a read creates nothing";
}

TEST(WriteDatFile, StampsFirstThenEveryKeyInTableOrder) {
  TempDir dir;
  Declarations tables;
  Load(tables, dir,
       "; site file\r\n[Version]\r\nOrvelVersion=7.1\r\nHASEEPROM=0\r\n[Other]\r\nkey=v\r\n");
  tables.MacroLines[0] = " 331";
  tables.ShortMacroLines[1] = std::nullopt;
  int calls = 0;
  std::string at_first_call;
  ASSERT_TRUE(tables.WriteDatFile([&] {
    if (calls++ == 0) at_first_call = ReadBytes(tables.DatFilePath);
  }).ok());
  EXPECT_EQ(calls, 105) << "pending events are processed once before each macro key";
  EXPECT_EQ(at_first_call,
            "; site file\r\n[Version]\r\nOrvelVersion=800\r\nHASEEPROM=0\r\nFirmwareVersion=800\r\n"
            "Converted=800\r\n[Other]\r\nkey=v\r\n")
      << "the stamps are written before any macro key";

  const std::string after = ReadBytes(tables.DatFilePath);
  std::string expected =
      "; site file\r\n[Version]\r\nOrvelVersion=800\r\nHASEEPROM=0\r\nFirmwareVersion=800\r\n"
      "Converted=800\r\n[Other]\r\nkey=v\r\n[Macros]\r\nMacro(1)= 331\r\n";
  for (int n = 2; n <= 40; ++n) expected += "Macro(" + std::to_string(n) + ")=\r\n";
  for (int n = 1; n <= 50; ++n) {
    if (n != 2) expected += "ShortMacro(" + std::to_string(n) + ")=\r\n";
  }
  EXPECT_EQ(after, expected);
}

TEST(WriteDatFile, LeavesOtherKeysAndAbsentEntriesRemoveTheirs) {
  TempDir dir;
  Declarations tables;
  std::string content = "[Version]\nHASEEPROM=1\n[Macros]\n";
  for (int n = 1; n <= 41; ++n) content += "Macro(" + std::to_string(n) + ")=87\n";
  for (int n = 1; n <= 51; ++n) content += "ShortMacro(" + std::to_string(n) + ")=88\n";
  for (int n = 1; n <= 16; ++n) content += "ExtendedMacro(" + std::to_string(n) + ")=89\n";
  Load(tables, dir, content);
  tables.ExtendedMacroLines[4] = std::nullopt;
  ASSERT_TRUE(tables.WriteDatFile({}).ok());
  const std::string after = ReadBytes(tables.DatFilePath);
  EXPECT_NE(after.find("\nMacro(41)=87\n"), std::string::npos);
  EXPECT_NE(after.find("\nShortMacro(51)=88\n"), std::string::npos);
  EXPECT_NE(after.find("\nExtendedMacro(16)=89\n"), std::string::npos);
  EXPECT_EQ(after.find("ExtendedMacro(5)="), std::string::npos);
  EXPECT_NE(after.find("\nExtendedMacro(4)=89\n"), std::string::npos);
}

TEST(LongMacroLines, AreKeptAsTheFileHoldsThem) {
  TempDir dir;
  Declarations tables;
  const std::string long_line = std::string(300, '8');
  const std::string exact = std::string(254, '7');
  Load(tables, dir,
       "[Macros]\r\nMacro(1)=" + long_line + "\r\nMacro(2)=" + exact + "\r\n");
  ASSERT_EQ(tables.kept_lines().size(), 1u);
  EXPECT_EQ(tables.kept_lines()[0].key, "Macro(1)");
  EXPECT_EQ(tables.kept_lines()[0].line, long_line);
  EXPECT_EQ(tables.MacroLines[1], exact);
  const auto entries = tables.Entries();
  ASSERT_NE(entries[0].kept, nullptr);
  EXPECT_EQ(entries[0].kept->line, long_line);
  EXPECT_EQ(entries[1].kept, nullptr);

  tables.MacroLines[0] = "cut";
  ASSERT_TRUE(tables.WriteDatFile({}).ok());
  const std::string after = ReadBytes(tables.DatFilePath);
  EXPECT_NE(after.find("Macro(1)=" + long_line + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace dat
