#include "app/copy_path.h"

#include <gtest/gtest.h>

namespace dat {
namespace {

std::filesystem::path U8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

TEST(CopyPathFor, DropsFourCharactersAndAddsConvertedDat) {
  const struct {
    std::string_view chosen;
    std::string_view copy;
  } cases[] = {
      {"/data/Site1.dat", "/data/Site1_converted.dat"},
      {"/data/SITE1.DAT", "/data/SITE1_converted.dat"},
      {"/data/notes.txt", "/data/notes_converted.dat"},
      {"/data/macros", "/data/ma_converted.dat"},
      {"/data/Site1_converted.dat", "/data/Site1_converted_converted.dat"},
      {"/data/my site.dat", "/data/my site_converted.dat"},
      {"/data/x.dat.dat", "/data/x.dat_converted.dat"},
      // Characters, not bytes: é and the emoji each count once.
      {"/d\xC3\xA9p\xC3\xB4t/r\xC3\xA9sum\xC3\xA9", "/d\xC3\xA9p\xC3\xB4t/r\xC3\xA9_converted.dat"},
      {"/data/ab\xF0\x9F\x93\x81.dat", "/data/ab\xF0\x9F\x93\x81_converted.dat"},
      // The last characters multi-byte: the cut falls before a whole character, never inside one
      // (four bytes in UTF-8, a surrogate pair in UTF-16: U+10000 is D800 DC00, U+10FFFF DBFF DFFF).
      {"/data/ab\xF0\x9F\x93\x81" "cde", "/data/ab_converted.dat"},
      {"/data/abcde\xF0\x90\x80\x80", "/data/ab_converted.dat"},
      {"/data/abcde\xF4\x8F\xBF\xBF", "/data/ab_converted.dat"},
      {"/data/x\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "/data/x_converted.dat"},
      {"/data/\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "/data/_converted.dat"},
      {"/data/\xF0\x9F\x93\x81", "/data/_converted.dat"},
      // Full-width letters (U+FF21) lie above the surrogates in UTF-16 but are single units.
      {"/data/abcde\xEF\xBC\xA1", "/data/ab_converted.dat"},
      {"/data/abcd\xF0\x9F\x93\x81\xEF\xBC\xA1", "/data/ab_converted.dat"},
      // A short name loses all of itself but the copy stays in the chosen file's folder.
      {"/data/ab", "/data/_converted.dat"},
      {"/data/.dat", "/data/_converted.dat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CopyPathFor(U8(c.chosen)), U8(c.copy)) << c.chosen;
  }
#ifndef _WIN32
  // A Linux name need not be UTF-8 (a Latin-1 "\xA3\xA3" is two stray continuation bytes): the
  // copy still goes next to it, and the cut never steps before the name's first byte.
  for (std::string_view name : {"\xA3\xA3", "\x80", "\xBF\xBF\xBF"}) {
    EXPECT_EQ(CopyPathFor(std::filesystem::path("/data") / name), "/data/_converted.dat") << name;
  }
#endif
}

TEST(ShownPath, AbsoluteAndWithoutDotSteps) {
  const std::filesystem::path here = std::filesystem::current_path();
  const struct {
    std::filesystem::path path;
    std::filesystem::path shown;
  } cases[] = {
      {"r.dat", here / "r.dat"},
      {"data/args/../../ro/r_converted.dat", here / "ro" / "r_converted.dat"},
      {"./a/./b.dat", here / "a" / "b.dat"},
      {here / "x" / ".." / "y.dat", here / "y.dat"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownPath(c.path), PathText(c.shown.lexically_normal().make_preferred())) << c.path;
  }
}

}  // namespace
}  // namespace dat
