// The code page is an input of the conversion: a file converted under Windows-1251 upper-cases
// its letters by that code page's table, whatever the system it runs on.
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

// Windows-1251's upper case for the letters below: a-z, the Cyrillic 0xE0-0xFF, and 0xB8 (yo)
// and 0xA2 (short u), whose upper-case letters lie apart.
CodePage Windows1251Letters() {
  CodePage page;
  page.number = 1251;
  for (int c = 0; c < 256; ++c) {
    page.characters[c] = static_cast<char32_t>(c);
    page.upper[c] = static_cast<unsigned char>(c);
  }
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
  EXPECT_EQ(RunDatconv({(dir.path() / "site.dat").native()}, {out, err, false, {}, page}), 1)
      << err.str();
  const std::string copy = ReadBytes(dir.path() / "site_converted.dat");
  EXPECT_NE(copy.find("Macro(2)=STORED \xC0\xDF\xA8\xA1 X\r\n"), std::string::npos) << copy;
}

}  // namespace
}  // namespace dat
