/*
 * Tests how ReadDatFile turns a ProfileDocument into MacroTables and how WriteDatFile writes those
 * tables back into the same document, returning each key it changed. Each test loads text through
 * Load, may edit table entries, then writes and checks document.bytes() and the returned KeyChange
 * list. Tables are indexed from 0 while keys count from 1, so MacroLines[0] is Macro(1).
 */
#include "datfile/declarations.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace dat {
namespace {

// Loads `content` as a dat file: `document` then holds it, and `tables` its tables.
void Load(MacroTables& tables, ProfileDocument& document, std::string_view content) {
  // The document is replaced before ReadDatFile runs, so the tables are read from the new content,
  // with Windows1252 passed as the encoding.
  document = ProfileDocument(std::string(content));
  tables = ReadDatFile(document, Windows1252());
}

TEST(ReadDatFile, LoadsUpperCasedTrimmedLines) {
  ProfileDocument document;
  MacroTables tables;
  Load(tables, document,
       "[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nMacro(1)=none 87\r\nMacro(2)=  87 88  \r\n"
       "ShortMacro(50)=stored \xE9\r\nMacro(41)=1\r\n");
  EXPECT_EQ(tables.MacroLines[0], "NONE 87");
  EXPECT_EQ(tables.MacroLines[1], "87 88");
  EXPECT_EQ(tables.MacroLines[2], "") << "a missing key loads as an empty text, not absent";
  // Byte 0xE9 is expected back as 0xC9, so upper-casing follows the encoding passed to
  // ReadDatFile, not only ASCII.
  EXPECT_EQ(tables.ShortMacroLines[49], "STORED \xC9");
  EXPECT_EQ(tables.HasEepromText, "0");
  // Macro keys missing from the file load as "", but with HASEEPROM=0 every extended entry stays
  // absent.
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
    ProfileDocument document;
    MacroTables tables;
    Load(tables, document,
         "[Version]\r\n" + std::string(c.line) + "[Macros]\r\nExtendedMacro(1)=87\r\n" +
             "ExtendedMacro(16)=88\r\n");
    if (c.extended) {
      EXPECT_EQ(tables.ExtendedMacroLines[0], "87");
      // Index 14 is ExtendedMacro(15), which the file lacks; ExtendedMacro(16) is present but is
      // not expected in the table.
      EXPECT_EQ(tables.ExtendedMacroLines[14], "") << "missing extended keys load as empty";
    } else {
      for (const MacroEntry& entry : tables.ExtendedMacroLines) EXPECT_FALSE(entry.has_value());
    }
  }
}

TEST(ReadDatFile, NoLineOfAnEarlierFileReachesALaterOne) {
  ProfileDocument document;
  MacroTables tables;
  Load(tables, document, "[Version]\r\nHASEEPROM=1\r\n[Macros]\r\nExtendedMacro(3)=87 88\r\n");
  ASSERT_EQ(tables.ExtendedMacroLines[2], "87 88");
  // The same tables object is loaded again, so this checks that reading replaces every extended
  // entry rather than keeping the earlier file's.
  Load(tables, document, "[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nExtendedMacro(3)=95\r\n");
  for (const MacroEntry& entry : tables.ExtendedMacroLines) EXPECT_FALSE(entry.has_value());
  WriteDatFile(tables, document, {});
  EXPECT_EQ(document.bytes().find("ExtendedMacro"), std::string::npos)
      << "the later file's extended keys are removed, as in a first conversion";
}

TEST(ReadDatFile, AnEmptyDocumentLoadsAsEmptyLines) {
  const MacroTables tables = ReadDatFile(ProfileDocument(), Windows1252());
  for (const MacroEntry& entry : tables.MacroLines) EXPECT_EQ(entry, "");
}

TEST(WriteDatFile, StampsFirstThenEveryKeyInTableOrder) {
  ProfileDocument document;
  MacroTables tables;
  Load(tables, document,
       "; site file\r\n[Version]\r\nOrvelVersion=7.1\r\nHASEEPROM=0\r\n[Other]\r\nkey=v\r\n");
  // The leading space is written as given, but changes[3] reports "331", trimmed.
  tables.MacroLines[0] = " 331";
  // An absent entry is neither written nor reported, because ShortMacro(2) was never in the file.
  tables.ShortMacroLines[1] = std::nullopt;
  int calls = 0;
  std::string at_first_call;
  const std::vector<KeyChange> changes = WriteDatFile(tables, document, [&] {
    // The snapshot at the first call shows the three stamps are already in the document before any
    // macro key is written.
    if (calls++ == 0) at_first_call = document.bytes();
  });
  // 105 is 40 Macro, 50 ShortMacro and 15 ExtendedMacro slots, so the callback runs even for
  // extended slots that are absent and not written.
  EXPECT_EQ(calls, 105) << "pending events are processed once before each macro key";
  EXPECT_EQ(at_first_call,
            "; site file\r\n[Version]\r\nOrvelVersion=800\r\nHASEEPROM=0\r\nFirmwareVersion=800\r\n"
            "Converted=800\r\n[Other]\r\nkey=v\r\n")
      << "the stamps are written before any macro key";

  const std::string after = document.bytes();
  std::string expected =
      "; site file\r\n[Version]\r\nOrvelVersion=800\r\nHASEEPROM=0\r\nFirmwareVersion=800\r\n"
      "Converted=800\r\n[Other]\r\nkey=v\r\n[Macros]\r\nMacro(1)= 331\r\n";
  for (int n = 2; n <= 40; ++n) expected += "Macro(" + std::to_string(n) + ")=\r\n";
  for (int n = 1; n <= 50; ++n) {
    if (n != 2) expected += "ShortMacro(" + std::to_string(n) + ")=\r\n";
  }
  EXPECT_EQ(after, expected);

  // Every key whose value changed, in the order written: the stamps (one changed, two added),
  // the renumbered line, and the 88 keys added empty; ShortMacro(2) was never there.
  ASSERT_EQ(changes.size(), 3u + 1u + 39u + 49u);
  EXPECT_EQ(changes[0].key, "OrvelVersion");
  EXPECT_EQ(changes[0].before, "7.1");
  EXPECT_EQ(changes[0].after, "800");
  // Stamps that were added have no before value.
  EXPECT_EQ(changes[1].before, std::nullopt);
  EXPECT_EQ(changes[3].section, "Macros");
  EXPECT_EQ(changes[3].key, "Macro(1)");
  EXPECT_EQ(changes[3].after, "331") << "values as the format reads them";
  EXPECT_EQ(changes[4].key, "Macro(2)");
  EXPECT_EQ(changes[4].after, "");
}

TEST(WriteDatFile, LeavesOtherKeysAndAbsentEntriesRemoveTheirs) {
  ProfileDocument document;
  MacroTables tables;
  // Lines end in "\n" alone here, and the checks below expect those endings to survive the write.
  std::string content = "[Version]\nHASEEPROM=1\n[Macros]\n";
  for (int n = 1; n <= 41; ++n) content += "Macro(" + std::to_string(n) + ")=87\n";
  for (int n = 1; n <= 51; ++n) content += "ShortMacro(" + std::to_string(n) + ")=88\n";
  for (int n = 1; n <= 16; ++n) content += "ExtendedMacro(" + std::to_string(n) + ")=89\n";
  Load(tables, document, content);
  // Index 4 is ExtendedMacro(5); making it absent removes the key from the file.
  tables.ExtendedMacroLines[4] = std::nullopt;
  const std::vector<KeyChange> changes = WriteDatFile(tables, document, {});
  const std::string after = document.bytes();
  // Macro(41), ShortMacro(51) and ExtendedMacro(16) lie past the table ranges, so they are left
  // untouched.
  EXPECT_NE(after.find("\nMacro(41)=87\n"), std::string::npos);
  EXPECT_NE(after.find("\nShortMacro(51)=88\n"), std::string::npos);
  EXPECT_NE(after.find("\nExtendedMacro(16)=89\n"), std::string::npos);
  EXPECT_EQ(after.find("ExtendedMacro(5)="), std::string::npos);
  EXPECT_NE(after.find("\nExtendedMacro(4)=89\n"), std::string::npos);
  // Keys whose values did not change add no entries, which leaves only the three stamps and the
  // one removal.
  ASSERT_EQ(changes.size(), 4u) << "three stamps added and one key removed";
  EXPECT_EQ(changes[3].key, "ExtendedMacro(5)");
  EXPECT_EQ(changes[3].before, "89");
  EXPECT_EQ(changes[3].after, std::nullopt);
}

TEST(LongMacroLines, AreKeptAsTheFileHoldsThem) {
  ProfileDocument document;
  MacroTables tables;
  const std::string long_line = std::string(300, '8');
  // 254 characters load as they are; from 255 on, Entries() exposes the whole line through `kept`.
  const std::string exact = std::string(254, '7');
  const std::string one_over = std::string(255, '6');
  Load(tables, document,
       "[Macros]\r\nMacro(1)=" + long_line + "\r\nMacro(2)=" + exact + "\r\nMacro(3)=" + one_over +
           "\r\n");
  EXPECT_EQ(tables.MacroLines[1], exact);
  const auto entries = tables.Entries();
  ASSERT_NE(entries[0].kept, nullptr);
  EXPECT_EQ(entries[0].kept->line, long_line);
  EXPECT_EQ(entries[1].kept, nullptr);
  ASSERT_NE(entries[2].kept, nullptr) << "one character more than comes back whole";
  EXPECT_EQ(entries[2].kept->line, one_over);

  EXPECT_EQ(entries[0].key, "Macro(1)");
  // Although the entry is set to "cut", the write is expected to restore the kept 300-character
  // line.
  tables.MacroLines[0] = "cut";
  WriteDatFile(tables, document, {});
  const std::string after = document.bytes();
  EXPECT_NE(after.find("Macro(1)=" + long_line + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace dat
