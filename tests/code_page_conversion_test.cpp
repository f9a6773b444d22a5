// The code page is an input of the conversion and its report: a file converted under Windows-1251
// upper-cases its letters by that code page's table, and the report shows them as its characters,
// whatever the system it runs on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/datconv.h"
#include "datfile/code_page.h"
#include "test_support.h"

namespace dat {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Windows-1251's characters and upper case for the letters below: a-z, the Cyrillic 0xC0-0xFF,
// and 0xB8 (yo) and 0xA2 (short u), whose upper-case letters 0xA8 and 0xA1 lie apart.
CodePage Windows1251Letters() {
  CodePage page;
  page.number = 1251;
  for (int c = 0; c < 256; ++c) {
    page.characters[c] = static_cast<char32_t>(c);
    page.upper[c] = static_cast<unsigned char>(c);
  }
  for (int c = 0xC0; c <= 0xFF; ++c) page.characters[c] = U'\u0410' + static_cast<char32_t>(c - 0xC0);
  page.characters[0xA8] = U'\u0401';
  page.characters[0xB8] = U'\u0451';
  page.characters[0xA1] = U'\u040E';
  page.characters[0xA2] = U'\u045E';
  for (int c = 'a'; c <= 'z'; ++c) page.upper[c] = static_cast<unsigned char>(c - 32);
  for (int c = 0xE0; c <= 0xFF; ++c) page.upper[c] = static_cast<unsigned char>(c - 32);
  page.upper[0xB8] = 0xA8;
  page.upper[0xA2] = 0xA1;
  return page;
}

TEST(CodePageConversion, AFileConvertedUnderWindows1251UpperCasesItsLetters) {
  const TempDir dir;
  const std::string head = "[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nMacro(1)=87 88 NONE 331\r\n";
  // Not a macro line: stored back as it was loaded, upper-cased. Under Windows-1252, 0xFF would
  // become 0x9F and 0xB8 and 0xA2 would stay.
  WriteBytes(dir.path() / "site.dat", head + "Macro(2)=stored \xE0\xFF\xB8\xA2 x\r\n");
  const CodePage page = Windows1251Letters();
  std::ostringstream out, err;
  // Status 1: the line it cannot renumber is left as it is, upper-cased.
  EXPECT_EQ(RunDatconv({(dir.path() / "site.dat").native()}, {out, err, false, {}, page, platform::System()}), 1)
      << err.str();
  const std::string copy = ReadBytes(dir.path() / "site_converted.dat");
  EXPECT_NE(copy.find("Macro(2)=STORED \xC0\xDF\xA8\xA1 X\r\n"), std::string::npos) << copy;
  // The report tells the line left unconverted in that code page's characters (UTF-8 here); under
  // Windows-1252 the same bytes would show as Latin letters.
  EXPECT_NE(out.str().find("STORED \u0410\u042F\u0401\u040E X"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace dat
