// The settings-format reader and writer on bytes in memory: what a read finds, and exactly which
// bytes a write changes.
#include "datfile/profile_document.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace dat {
namespace {

using namespace std::string_literals;

std::string Show(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "(missing)";
}

struct ReadCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

TEST(ProfileDocumentGet, FindsValuesByTheReadingRules) {
  const std::vector<ReadCase> cases = {
      // Line breaks
      {"CR LF", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"LF only", "[S]\nk=v\n", "S", "k", "v"},
      {"CR only", "[S]\rk=v\r", "S", "k", "v"},
      {"last line without a break", "[S]\r\nk=v\r\nk2=v2", "S", "k2", "v2"},
      // Headers
      {"blanks before a header", "  \t\v[S]\r\nk=v\r\n", "S", "k", "v"},
      {"blanks inside the brackets", "[ \tS\v ]\r\nk=v\r\n", "S", "k", "v"},
      {"name ends at the first ]", "[sec]whoops]\r\nk=v\r\n", "sec", "k", "v"},
      {"a second [ is part of the name", "[[sec]\r\nk=v\r\n", "[sec", "k", "v"},
      {"text after ] is no key", "[S]k=v\r\n", "S", "k", std::nullopt},
      {"missing ] still a header", "[S   \r\nk=v\r\n", "S", "k", "v"},
      {"missing [ is no header", "S]\r\nk=v\r\n", "S", "k", std::nullopt},
      {"empty section name", "[]\r\nk=v\r\n", "", "k", "v"},
      {"keys before the first header are unreachable", "k=v\r\n[S]\r\n", "", "k", std::nullopt},
      {"; in a header is part of the name", "[;sec]\r\nk=v\r\n", ";sec", "k", "v"},
      {"a UTF-8 mark is no part of line 1", "\xEF\xBB\xBF[S]\r\nk=v\r\n[T]\r\nk=w\r\n", "S", "k",
       "v"},
      {"a UTF-8 mark only at the very start", "\r\n\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k",
       std::nullopt},
      {"UTF-8 mark: later sections work", "\xEF\xBB\xBF[S]\r\nk=v\r\n[T]\r\nk=w\r\n", "T", "k",
       "w"},
      // Keys
      {"blanks around the key", "[S]\r\n  \t k \v =v\r\n", "S", "k", "v"},
      {"split at the first =", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
      {"empty key", "[S]\r\n=x\r\n", "S", "", "x"},
      {"line without = is no key", "[S]\r\nname3\r\n", "S", "name3", std::nullopt},
      {"comment line", "[S]\r\n;k=v\r\n", "S", ";k", std::nullopt},
      {"comment line is not key k", "[S]\r\n;k=v\r\n", "S", "k", std::nullopt},
      {"comment after blanks", "[S]\r\n \t;k=v\r\n", "S", ";k", std::nullopt},
      {"; inside a key is data", "[S]\r\nkey ;x=v\r\n", "S", "key ;x", "v"},
      {"# has no meaning", "[S]\r\n#k=v\r\n", "S", "#k", "v"},
      {"quotes in names are literal", "['S']\r\n\"k\"=v\r\n", "'S'", "\"k\"", "v"},
      {"a key of the next section is not found", "[S]\r\n[T]\r\nk=v\r\n", "S", "k", std::nullopt},
      {"a key named as a later section", "[A]\r\n[B]\r\nC=1\r\n[C]\r\nk=v\r\n", "C", "k", "v"},
      // Matching the names asked for
      {"case-insensitive names", "[SectionName]\r\nTestKey=TestValue\r\n", "sectionname", "TESTKEY",
       "TestValue"},
      {"spaces around the names asked for", "[S]\r\nk=v\r\n", "  S  ", "  k  ", "v"},
      {"a tab in the section asked for", "[S]\r\nk=v\r\n", "\tS", "k", std::nullopt},
      {"a tab in the key asked for", "[S]\r\nk=v\r\n", "S", "k\t", std::nullopt},
      {"only ASCII letters fold", "[\xC9]\r\nk=v\r\n", "\xE9", "k", std::nullopt},
      {"A and Z fold as the other letters", "[Az]\r\nzA=v\r\n", "aZ", "Za", "v"},
      {"the characters beside the letters do not fold", "[S]\r\n@[=v\r\n", "S", "`{", std::nullopt},
      {"first of duplicate sections only", "[S]\r\n[S]\r\nk=v\r\n", "S", "k", std::nullopt},
      {"first of sections named in other letters", "[Sec]\r\nj=1\r\n[SEC]\r\nk=v\r\n", "sec", "k",
       std::nullopt},
      {"a key of the first of three", "[S]\r\n[T]\r\nk=t\r\n[s]\r\nk=b\r\n[S]\r\nk=c\r\n", "S", "k",
       std::nullopt},
      {"first of duplicate keys", "[S]\r\nk=a\r\nk=b\r\n", "S", "k", "a"},
      // Values
      {"value trimmed of blanks", "[S]\r\nk=\t v \v\r\n", "S", "k", "v"},
      {"value keeps inner blanks", "[S]\r\nk=a  b\r\n", "S", "k", "a  b"},
      {"double quotes removed, inside kept", "[S]\r\nk=  \"   v   \"  \r\n", "S", "k", "   v   "},
      {"single quotes removed", "[S]\r\nk='v'\r\n", "S", "k", "v"},
      {"only the outer pair", "[S]\r\nk=\"'v'\"\r\n", "S", "k", "'v'"},
      {"doubled quotes keep one pair", "[S]\r\nk=\"\"v\"\"\r\n", "S", "k", "\"v\""},
      {"mismatched quotes stay", "[S]\r\nk=\"v'\r\n", "S", "k", "\"v'"},
      {"one quote alone stays", "[S]\r\nk=\"\r\n", "S", "k", "\""},
      {"empty quotes", "[S]\r\nk=\"\"\r\n", "S", "k", ""},
      {"; and # in values are data", "[S]\r\nk=;x #y\r\n", "S", "k", ";x #y"},
      {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
      {"blank value", "[S]\r\nk=  \t\r\n", "S", "k", ""},
      {"Windows-1252 bytes kept", "[S]\r\nk=cr\xE8me\r\n", "S", "k", "cr\xE8me"},
      {"a NUL byte in another line", "\x00\r\n[S]\r\nk=v\r\n"s, "S", "k", "v"},
      {"empty file", "", "S", "k", std::nullopt},
      // Names far into their lines, or very long
      {"names after hundreds of blanks",
       std::string(300, ' ').append("[S]\r\n").append(300, '\t').append("k=v\r\n"), "S", "k", "v"},
      {"a very long section name", std::string("[").append(70000, 's').append("]\r\nk=v\r\n"),
       std::string(70000, 'S'), "k", "v"},
      {"a very long key name", std::string("[S]\r\n").append(70000, 'k').append("=v\r\n"), "S",
       std::string(70000, 'K'), "v"},
      {"a long name is not its start", std::string("[S]\r\n").append(70000, 'k').append("=v\r\n"),
       "S", std::string(65535, 'k'), std::nullopt},
  };
  for (const ReadCase& c : cases) {
    const ProfileDocument document(c.file);
    EXPECT_EQ(Show(document.Get(c.section, c.key)), Show(c.expected)) << c.name;
  }
}

// A name matches another of its length with every ASCII letter in either case, and nothing else:
// not with any byte changed, wherever in the name it is (the names asked for here run from one
// byte past two eight-byte words).
TEST(ProfileDocumentGet, NamesOfEveryLengthMatchByTheirWholeFoldedText) {
  for (std::size_t size = 1; size <= 20; ++size) {
    std::string name;
    for (std::size_t i = 0; i < size; ++i) name += static_cast<char>('a' + i % 26);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    const ProfileDocument document("[" + name + "]\r\n" + name + "=v\r\n");
    EXPECT_EQ(Show(document.Get(upper, upper)), "\"v\"") << name;
    EXPECT_EQ(Show(document.Get(name, name + "a")), "(missing)") << name;
    EXPECT_EQ(Show(document.Get(name, name.substr(1))), "(missing)") << name;
    for (std::size_t at = 0; at < size; ++at) {
      // Another letter; the byte beside a letter that differs from it in the case bit alone
      // ("a" 0x61 and "A" 0x41, "@" 0x40 and "`" 0x60); a Windows-1252 letter and its capital.
      for (const auto& [in_file, asked] : {std::pair{'b', 'c'}, std::pair{'@', '`'},
                                           std::pair{'\xE9', '\xC9'}}) {
        std::string stored = name, other = name;
        stored[at] = in_file;
        other[at] = asked;
        const ProfileDocument changed("[S]\r\n" + stored + "=v\r\n");
        EXPECT_EQ(Show(changed.Get("S", other)), "(missing)") << stored << " asked as " << other;
        EXPECT_EQ(Show(changed.Get("s", stored)), "\"v\"") << stored;
      }
    }
  }
}

// Every section reads its own keys, however many sections share their names.
TEST(ProfileDocumentGet, EachSectionHasItsOwnKeys) {
  std::string text = "k=before any section\r\n";
  for (int n = 0; n < 300; ++n) {
    const std::string number = std::to_string(n);
    text += "[S" + number + "]\r\nk=" + number + "\r\nKey" + number + "=" + number + "\r\n\r\n";
  }
  text += "[s7]\r\nk=the second [S7]\r\nLater=1\r\n";
  const ProfileDocument document(text);
  for (int n = 0; n < 300; ++n) {
    const std::string number = std::to_string(n);
    EXPECT_EQ(Show(document.Get("s" + number, "K")), "\"" + number + "\"") << n;
    EXPECT_EQ(Show(document.Get("S" + number, "key" + number)), "\"" + number + "\"") << n;
    EXPECT_EQ(Show(document.Get("S" + number, "Key" + std::to_string((n + 1) % 300))), "(missing)") << n;
    EXPECT_TRUE(document.HasSection("S" + number)) << n;
  }
  EXPECT_EQ(Show(document.Get("S7", "Later")), "(missing)") << "only the first [S7] is read";
  EXPECT_FALSE(document.HasSection("S300"));
  EXPECT_FALSE(document.HasSection(""));
}

// The value as its line spells it: after "=" and the blanks after it, up to the line ending.
TEST(ProfileDocumentGet, GetsAValueAsWritten) {
  const std::vector<ReadCase> cases = {
      {"plain", "[S]\r\nk=v\r\n", "S", "k", "v"},
      {"blanks after = left out, trailing ones kept", "[S]\r\nk= \t v \v\r\n", "S", "k", "v \v"},
      {"quotes kept", "[S]\r\nk=\"v\"\r\n", "S", "k", "\"v\""},
      {"LF and CR endings left out", "[S]\nk=a\rj=b\n", "S", "k", "a"},
      {"unterminated last line", "[S]\r\nk=v ", "S", "k", "v "},
      {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
      {"the key Get reads: the first", "[S]\r\nk='a'\r\nk=b\r\n", "S", "k", "'a'"},
      {"missing key", "[S]\r\nk=v\r\n", "S", "j", std::nullopt},
      {"missing section", "[S]\r\nk=v\r\n", "T", "k", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(Show(ProfileDocument(c.file).GetAsWritten(c.section, c.key)), Show(c.expected))
        << c.name;
  }
}

struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::optional<std::string> value;
  std::string after;
};

TEST(ProfileDocumentSet, ChangesOnlyTheBytesOfItsKey) {
  const std::vector<WriteCase> cases = {
      // A new file
      {"empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"empty value in a new file", "", "App", "key", "", "[App]\r\nkey=\r\n"},
      {"names lose their spaces", "", "   sec   ", "  key  ", "v", "[sec]\r\nkey=v\r\n"},
      {"names keep tabs", "", "\tsec\t", "k", "v", "[\tsec\t]\r\nk=v\r\n"},
      {"value verbatim", "", "S", "k", " \"v\" ;x ", "[S]\r\nk= \"v\" ;x \r\n"},
      // Changing a key
      {"value replaced", "[S]\r\na=1\r\nk=old\r\nb=2\r\n", "S", "k", "new",
       "[S]\r\na=1\r\nk=new\r\nb=2\r\n"},
      {"key keeps its spelling", "[S]\r\nTestKey=TestValue\r\n", "s", "TESTKEY", "X",
       "[S]\r\nTestKey=X\r\n"},
      {"indentation and blanks around = kept", "[S]\r\n \t k  = \t old  \r\n", "S", "k", "new",
       "[S]\r\n \t k  = \t new\r\n"},
      {"a value's own leading blanks replace the old", "[S]\r\nk = \t old\r\n", "S", "k", " 331",
       "[S]\r\nk = 331\r\n"},
      {"quoted value replaced whole", "[S]\r\nk=\"old\"\r\n", "S", "k", "new", "[S]\r\nk=new\r\n"},
      {"empty text keeps the key", "[S]\r\nk=old\r\n", "S", "k", "", "[S]\r\nk=\r\n"},
      {"LF line stays LF", "[S]\r\nk=old\nb=2\r\n", "S", "k", "new", "[S]\r\nk=new\nb=2\r\n"},
      {"unterminated last line stays so", "[S]\r\nk=old", "S", "k", "new", "[S]\r\nk=new"},
      {"first duplicate key", "[S]\r\nk=a\r\nk=b\r\n", "S", "k", "c", "[S]\r\nk=c\r\nk=b\r\n"},
      {"first duplicate section", "[S]\r\nk=a\r\n[S]\r\nk=b\r\n", "S", "k", "c",
       "[S]\r\nk=c\r\n[S]\r\nk=b\r\n"},
      // Adding a key
      {"after the last key line", "[S]\r\na=1\r\n[T]\r\n", "S", "b", "2",
       "[S]\r\na=1\r\nb=2\r\n[T]\r\n"},
      {"before trailing comments", ";c0\r\n[S]\r\n;c1\r\nb=v\r\n;c2\r\na=v\r\n;c3\r\n", "S", "z",
       "", ";c0\r\n[S]\r\n;c1\r\nb=v\r\n;c2\r\na=v\r\nz=\r\n;c3\r\n"},
      {"before trailing blank lines", "[S]\r\na=1\r\n\r\n  \r\n[T]\r\n", "S", "b", "2",
       "[S]\r\na=1\r\nb=2\r\n\r\n  \r\n[T]\r\n"},
      {"before a line without =", "[S]\r\na=1\r\nname3\r\n", "S", "b", "2",
       "[S]\r\na=1\r\nb=2\r\nname3\r\n"},
      {"header-only section: after the header", "[S]\r\n;c\r\n\r\n[T]\r\n", "S", "k", "v",
       "[S]\r\nk=v\r\n;c\r\n\r\n[T]\r\n"},
      {"unterminated header gets an ending", "[S]", "S", "k", "v", "[S]\r\nk=v\r\n"},
      {"unterminated key line gets an ending", "[S]\na=1", "S", "b", "2", "[S]\na=1\nb=2\n"},
      {"LF file: new line ends in LF", "[S]\na=1\n", "S", "b", "2", "[S]\na=1\nb=2\n"},
      {"CR file: new line ends in CR", "[S]\ra=1\r", "S", "b", "2", "[S]\ra=1\rb=2\r"},
      {"new key takes the ending of the line before it", "[S]\na=1\r\n", "S", "b", "2",
       "[S]\na=1\r\nb=2\r\n"},
      {"a lone CR ending does not swallow the blank line after it", "[s]\rk=1\n\nz", "s", "k2", "v",
       "[s]\rk=1\nk2=v\n\nz"},
      {"a new section takes the file's first ending", "[S]\na=1\r\n", "T", "b", "2",
       "[S]\na=1\r\n[T]\nb=2\n"},
      {"a comment key is a new line", "[S]\r\n;k=1\r\n", "S", ";k", "2", "[S]\r\n;k=2\r\n;k=1\r\n"},
      {"a key holding = makes a line of a shorter name", "[S]\r\n", "S", "k=1", "v",
       "[S]\r\nk=1=v\r\n"},
      {"matched case-insensitively", "[Sec]\r\nKey=1\r\n", "SEC", "kEY", "2", "[Sec]\r\nKey=2\r\n"},
      // Adding a section
      {"at the end, no blank line", "[App1]\r\nk1=s1\r\n[App2]\r\nk4=s4\r\n", "App3", "k5", "s5",
       "[App1]\r\nk1=s1\r\n[App2]\r\nk4=s4\r\n[App3]\r\nk5=s5\r\n"},
      {"after a final blank line", "[A]\r\nk=1\r\n\r\n", "B", "k", "2",
       "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\n"},
      {"ending added first", "Data \0 before \0 first \0 section"s, "section1", "key1", "string1",
       "Data \0 before \0 first \0 section\r\n[section1]\r\nkey1=string1\r\n"s},
      {"LF file: new section in LF", "[A]\nk=1", "B", "k", "2", "[A]\nk=1\n[B]\nk=2\n"},
      {"section only after the first header", "k=v\r\n", "", "k", "w", "k=v\r\n[]\r\nk=w\r\n"},
      {"UTF-8 mark only", "\xEF\xBB\xBF", "S", "k", "v", "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
      {"UTF-8 mark kept before a first key", "\xEF\xBB\xBF[S]\r\n", "S", "k", "v",
       "\xEF\xBB\xBF[S]\r\nk=v\r\n"},
      {"UTF-16BE mark left as bytes", "\xFE\xFF", "S", "k", "v", "\xFE\xFF\r\n[S]\r\nk=v\r\n"},
      // Removing a key
      {"line removed with its ending", "[App1]\r\nkey1=s1\r\nkey2=s2\r\n[App2]\r\nkey3=s3\r\n",
       "App1", "key2", std::nullopt, "[App1]\r\nkey1=s1\r\n[App2]\r\nkey3=s3\r\n"},
      {"header stays", "[App3]\r\nkey5=s5\r\n", "App3", "key5", std::nullopt, "[App3]\r\n"},
      {"unterminated last line", "[S]\r\na=1\r\nb=2", "S", "b", std::nullopt, "[S]\r\na=1\r\n"},
      {"first duplicate only", "[S]\r\nk=a\r\nk=b\r\n", "S", "k", std::nullopt, "[S]\r\nk=b\r\n"},
      {"missing key: nothing", "[S]\r\na=1\r\n", "S", "k", std::nullopt, "[S]\r\na=1\r\n"},
      {"missing section: nothing", "[S]\r\na=1\r\n", "T", "a", std::nullopt, "[S]\r\na=1\r\n"},
      {"empty file: nothing", "", "S", "k", std::nullopt, ""},
      {"a comment is no key", "[S]\r\n;key=1\r\n", "S", ";key", std::nullopt, "[S]\r\n;key=1\r\n"},
      // Names far into their lines, or very long
      {"a key after hundreds of blanks", std::string("[S]\r\n").append(300, ' ').append("k=old\r\n"),
       "S", "k", "new", std::string("[S]\r\n").append(300, ' ').append("k=new\r\n")},
      {"a new key of a very long name", "[S]\r\na=1\r\n", "S", std::string(70000, 'k'), "v",
       std::string("[S]\r\na=1\r\n").append(70000, 'k').append("=v\r\n")},
  };
  for (const WriteCase& c : cases) {
    ProfileDocument document(c.before);
    const std::optional<std::string> before = document.Get(c.section, c.key);
    const ProfileDocument::Change change = document.Set(c.section, c.key, c.value);
    EXPECT_EQ(document.bytes(), c.after) << c.name;
    // What Set tells of its key is what Get reads before and after (after removing the first of
    // two keys, the second's value).
    EXPECT_EQ(Show(change.before), Show(before)) << c.name;
    EXPECT_EQ(Show(change.after), Show(document.Get(c.section, c.key))) << c.name;
  }
}

// Several writes in a row: new keys keep call order after the last real key, so new comment
// lines land right after it, in reverse order.
TEST(ProfileDocumentSet, SuccessiveNewKeys) {
  struct Sequence {
    const char* name;
    std::string before;
    std::vector<std::string> keys;  // each written with the empty text into section S
    std::string after;
  };
  const std::vector<Sequence> sequences = {
      {"existing keys rewritten in place",
       "[S]\r\nb=1\r\na=1\r\n",
       {"z", "b", "y", "a"},
       "[S]\r\nb=\r\na=\r\nz=\r\ny=\r\n"},
      {"around comments",
       ";c0\r\n[S]\r\n;c1\r\nb=v\r\n;c2\r\na=v\r\n",
       {"z", ";x", "y", "a", "b"},
       ";c0\r\n[S]\r\n;c1\r\nb=\r\n;c2\r\na=\r\nz=\r\ny=\r\n;x=\r\n"},
      {"comment keys into a new file",
       "",
       {"z", ";y", "a", ";b", ";c"},
       "[S]\r\nz=\r\na=\r\n;c=\r\n;b=\r\n;y=\r\n"},
  };
  for (const Sequence& s : sequences) {
    ProfileDocument document(s.before);
    for (const std::string& key : s.keys) document.Set("S", key, std::string_view());
    EXPECT_EQ(document.bytes(), s.after) << s.name;
  }
}

// Changes in a row, each landing where the bytes as they now are put it: a later change meets
// the line breaks, lines and names that the earlier ones made or removed.
TEST(ProfileDocumentSet, ChangesInARow) {
  struct Step {
    std::string section, key;
    std::optional<std::string> value;
  };
  struct Sequence {
    const char* name;
    std::string before;
    std::vector<Step> steps;
    std::string after;
  };
  const std::vector<Sequence> sequences = {
      {"a removed line that took the break a new section needed",
       "[S]\r\nk=1",
       {{"T", "a", "1"}, {"S", "k", std::nullopt}},
       "[S]\r\n[T]\r\na=1\r\n"},
      {"a new key after a removed last key stays before the comment",
       "[S]\r\na=1\r\n;c\r\nb=2\r\n",
       {{"S", "c", "3"}, {"S", "b", std::nullopt}, {"S", "d", "4"}},
       "[S]\r\na=1\r\n;c\r\nc=3\r\nd=4\r\n"},
      {"a new key changed, removed, added again",
       "[S]\r\na=1\r\n",
       {{"S", "b", "2"}, {"S", "b", "3"}, {"S", "b", std::nullopt}, {"S", "B", "4"}},
       "[S]\r\na=1\r\nB=4\r\n"},
      {"keys of a new section after its first",
       "[S]\na=1",
       {{"T", "x", "1"}, {"t", "y", "2"}, {"T", "X", "3"}, {"S", "b", "2"}},
       "[S]\na=1\nb=2\n[T]\nx=3\ny=2\n"},
      {"a short new key that breaks its line",
       "",
       {{"S", "\nk", "1"}, {"S", "k", "2"}},
       "[S]\r\n\nk=2\r\n"},
      {"names that differ only outside ASCII letters",
       "[S]\r\n\xC9=1\r\n",
       {{"S", "\xE9", "2"}, {"S", "\xC9", "3"}},
       "[S]\r\n\xC9=3\r\n\xE9=2\r\n"},
  };
  for (const Sequence& s : sequences) {
    ProfileDocument document(s.before);
    for (const Step& step : s.steps) {
      document.Set(step.section, step.key,
                   step.value ? std::optional<std::string_view>(*step.value) : std::nullopt);
    }
    EXPECT_EQ(document.bytes(), s.after) << s.name;
    const ProfileDocument fresh(document.bytes());
    for (const Step& step : s.steps) {
      EXPECT_EQ(Show(document.Get(step.section, step.key)), Show(fresh.Get(step.section, step.key)))
          << s.name << ": [" << step.section << "] " << step.key;
    }
  }
}

// What is written reads back, and a second write of the same key changes that line again
// instead of adding another.
TEST(ProfileDocumentSet, WrittenValuesReadBack) {
  ProfileDocument document("; header comment\n[Macros]\nMacro(1)=87\n");
  struct Write {
    std::string key, value, read_back;
  };
  const std::vector<Write> writes = {{"Macro(1)", " 331 332", "331 332"},
                                     {"Macro(2)", "", ""},
                                     {"macro(1)", "NONE", "NONE"},
                                     {"Macro(3)", "a=b", "a=b"}};
  for (const Write& w : writes) {
    document.Set("Macros", w.key, w.value);
    EXPECT_EQ(Show(document.Get("MACROS", w.key)), Show(w.read_back)) << w.key;
  }
  // The blank that " 331 332" brought stays before NONE, as blanks after "=" do.
  EXPECT_EQ(document.bytes(),
            "; header comment\n[Macros]\nMacro(1)= NONE\nMacro(2)=\nMacro(3)=a=b\n");
}

// Writing a value that a key already holds, or writing a value twice, leaves the bytes alone:
// nothing that a write adds (blanks, line endings) may pile up over repeated conversions.
TEST(ProfileDocumentSet, WritingAValueAgainChangesNothing) {
  const std::vector<std::string> files = {"[S]\r\nk=87 88\r\n", "[S]\nk  =  \"87\"  \n",
                                          "[S]\r\n\tk=\t87", "[S]\r\na=1\r\n;c\r\n", ""};
  const std::vector<std::string> values = {" 331 332", "NONE", "", "  two  ", "\t"};
  for (const std::string& file : files) {
    for (const std::string& value : values) {
      ProfileDocument document(file);
      document.Set("S", "k", value);
      const std::string once = document.bytes();
      document.Set("S", "k", value);
      EXPECT_EQ(document.bytes(), once) << Show(file) << " with " << Show(value);
    }
  }
}

std::string ReadFixture(const std::string& name) {
  return test::ReadBytes(test::Fixture(std::filesystem::path("profile") / name));
}

TEST(ProfileDocumentSet, UntouchedBytesSurviveARoundTrip) {
  ProfileDocument document(ReadFixture("mixed-endings.dat"));
  document.Set("Version", "Converted", "800");
  document.Set("version", "ORVELVERSION", "800");
  document.Set("Version", "FirmwareVersion", "800");
  document.Set("Macros", "Macro(1)", std::nullopt);
  document.Set("Macros", "Macro(2)", " 331");
  document.Set("Other", "Last", "x");
  document.Set("Other", "New", "1");
  document.Set("Added", "k", "v");
  EXPECT_EQ(document.bytes(), ReadFixture("mixed-endings.expected.dat"));

  // The lines the changes did not name still read as before.
  EXPECT_EQ(Show(document.Get("Macros", "ShortMacro(1)")), Show("quoted"));
  EXPECT_EQ(Show(document.Get("Macros", "Caf\xE9")), Show("cr\xE8me br\xFBl\xE9\x65"));
  EXPECT_EQ(Show(document.Get("Macros", "Zero")), Show("a\0b"s));
  EXPECT_EQ(Show(document.Get("Other", "Key")), Show("Value"));
}

// Removing the line between a lone CR and an LF joins them into one CR LF; what comes next must
// see the file as it now is.
TEST(ProfileDocumentSet, RemovalThatJoinsLineEndings) {
  ProfileDocument document(std::string("[s]\r\na=1\rb=2\n\n"));
  document.Set("s", "b", std::nullopt);
  EXPECT_EQ(document.bytes(), "[s]\r\na=1\r\n");
  document.Set("s", "c", "3");
  EXPECT_EQ(document.bytes(), "[s]\r\na=1\r\nc=3\r\n");
  EXPECT_EQ(document.Get("s", "a"), "1");
  EXPECT_EQ(document.Get("s", "c"), "3");
}

// Writes whose text makes lines of another kind than one key line: what comes after them reads
// as the bytes now say, and later writes land where the bytes now say.
TEST(ProfileDocumentSet, WrittenTextThatMakesOtherLines) {
  struct Case {
    const char* name;
    std::string before;
    std::string key, value;  // written into section S
    std::string after;
    std::vector<ReadCase> reads;  // on the changed document (`file` unused)
  };
  const std::vector<Case> cases = {
      {"a value with a header and a key",
       "[S]\r\nk=1\r\n[T]\r\nb=2\r\n",
       "k",
       "2\r\n[U]\r\nj=3",
       "[S]\r\nk=2\r\n[U]\r\nj=3\r\n[T]\r\nb=2\r\n",
       {{"value part", "", "S", "k", "2"}, {"new section", "", "U", "j", "3"},
        {"later section", "", "T", "b", "2"}}},
      {"a new key that reads as a header",
       "[S]\r\na=1\r\n[T]\r\nb=2\r\n",
       "[U]",
       "x",
       "[S]\r\na=1\r\n[U]=x\r\n[T]\r\nb=2\r\n",
       {{"before it", "", "S", "a", "1"}, {"later section", "", "T", "b", "2"},
        {"no key of its own", "", "U", "[U]", std::nullopt}}},
      {"a new key that reads as a comment",
       "[S]\r\na=1\r\n[T]\r\nb=2\r\n",
       "\t;c",
       "x",
       "[S]\r\na=1\r\n\t;c=x\r\n[T]\r\nb=2\r\n",
       {{"not found", "", "S", "\t;c", std::nullopt}, {"later section", "", "T", "b", "2"}}},
      {"a new key line that follows a new section",
       "[S]\r\na=1\r\n[S]\r\n",
       "b",
       "2\n[V]\nc=3",
       "[S]\r\na=1\r\nb=2\n[V]\nc=3\r\n[S]\r\n",
       {{"the new key", "", "S", "b", "2"}, {"in the new section", "", "V", "c", "3"}}},
  };
  for (const Case& c : cases) {
    ProfileDocument document(c.before);
    const ProfileDocument::Change change = document.Set("S", c.key, c.value);
    EXPECT_EQ(document.bytes(), c.after) << c.name;
    EXPECT_EQ(Show(change.after), Show(document.Get("S", c.key))) << c.name;
    for (const ReadCase& r : c.reads) {
      EXPECT_EQ(Show(document.Get(r.section, r.key)), Show(r.expected)) << c.name << ": " << r.name;
    }
    // Later writes land where a fresh reading of the bytes puts them.
    ProfileDocument fresh(document.bytes());
    for (const ReadCase& r : c.reads) {
      document.Set(r.section, "z", "9");
      fresh.Set(r.section, "z", "9");
    }
    EXPECT_EQ(document.bytes(), fresh.bytes()) << c.name;
  }
}

// After each edit of a run (keys added to the first, a middle and the last section, a section
// added, the first of duplicate keys removed, names written in other letter cases), every name
// reads as it reads in a document freshly made from the bytes.
TEST(ProfileDocumentSet, LookUpsAfterEditsMatchAFreshRead) {
  struct Edit {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  };
  const std::vector<Edit> edits = {
      {"A", "new", "1"},         {"B", "new", "2"},       {"C", "new", "3"},
      {"B", "NEW", "4"},         {"D", "k", "5"},         {"d", "Other", "6"},
      {"B", "dup", std::nullopt}, {"B", "DUP", "7"},       {"B", "dup", std::nullopt},
      {"B", "Dup", std::nullopt}, {"b", "dUP", "8"},       {"A", "k", std::nullopt},
      {"A", "K", "9"},           {"C", "z", "10"},        {"E", "", "11"},
      {"a", "new", std::nullopt}, {"A", "New", "12"},      {"C", "k", "a\r\nnew=13"},
  };
  const std::vector<std::string> sections = {"A", "a", "B", "C", "D", "E", "F"};
  const std::vector<std::string> keys = {"k", "K", "new", "NEW", "dup", "Dup", "other", "z", "", "x"};
  ProfileDocument document("[A]\r\nk=1\r\n[B]\r\nk=2\r\ndup=first\r\nDUP=second\r\ndup=third\r\n"
                           "; a comment\r\n\r\n[C]\r\nk=3\r\n[B]\r\nk=the second B\r\n[C]\r\nx=y");
  for (std::size_t step = 0; step < edits.size(); ++step) {
    const Edit& edit = edits[step];
    if (edit.value) {
      document.Set(edit.section, edit.key, *edit.value);
    } else {
      document.Set(edit.section, edit.key, std::nullopt);
    }
    const ProfileDocument fresh(document.bytes());
    for (const std::string& section : sections) {
      EXPECT_EQ(document.HasSection(section), fresh.HasSection(section)) << "step " << step;
      for (const std::string& key : keys) {
        EXPECT_EQ(Show(document.Get(section, key)), Show(fresh.Get(section, key)))
            << "step " << step << " [" << section << "] " << key << "\n" << document.bytes();
      }
    }
  }
  EXPECT_EQ(Show(document.Get("B", "dup")), "\"8\"") << document.bytes();
  EXPECT_EQ(Show(document.Get("C", "new")), "\"13\"") << document.bytes();
}

// A long run of writes and reads on one document must give exactly what a document freshly made
// from the same bytes gives: nothing the document keeps between calls may drift from its bytes.
TEST(ProfileDocument, ManyChangesReadLikeAFreshDocument) {
  const std::string sections[] = {"Version", "Macros", "macros", " Other ", "New"};
  const std::string keys[] = {"Macro(1)", "MACRO(1)", "Macro(2)", "k", "Converted", ";c", "x y"};
  const std::string values[] = {"", " 331 332", "87", "a\r\nb=c", "\"q\"", "  spaced  ", "[S]"};
  std::uint32_t seed = 12345;
  auto next = [&seed](std::size_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::size_t>(seed >> 8) % n;
  };
  for (const std::string_view start :
       {std::string_view("[Version]\r\nConverted=1\r\n[Macros]\r\nMacro(1)=87\r\n; end\r\n"),
        std::string_view("k=v\n[Macros]\n\n[Other]\nk = 1\n  ; c\nk=2"),
        // Lone CRs next to LFs: removing or adding a line must not join two endings unnoticed.
        std::string_view("[Macros]\r\nMacro(1)=1\rk=2\n\nMacro(2)=3\r\n\n[Other]\rk=1\n\n"),
        std::string_view("")}) {
    ProfileDocument document{std::string(start)};
    // The same changes, its bytes never asked for until the end: a run of changes is left to
    // pile up in it as it would be while a conversion writes.
    ProfileDocument unasked{std::string(start)};
    for (int step = 0; step < 2000; ++step) {
      const std::string& section = sections[next(std::size(sections))];
      const std::string& key = keys[next(std::size(keys))];
      // The same change made to a document freshly read from the same bytes gives the same bytes.
      ProfileDocument fresh(document.bytes());
      if (next(4) == 0) {
        document.Set(section, key, std::nullopt);
        fresh.Set(section, key, std::nullopt);
        unasked.Set(section, key, std::nullopt);
      } else if (next(2) == 0) {
        const std::string& value = values[next(std::size(values))];
        document.Set(section, key, value);
        fresh.Set(section, key, value);
        unasked.Set(section, key, value);
      }
      ASSERT_EQ(document.bytes(), fresh.bytes()) << "step " << step;
      for (const std::string& s : sections) {
        for (const std::string& k : keys) {
          ASSERT_EQ(document.Get(s, k), fresh.Get(s, k))
              << "step " << step << " [" << s << "] " << k << "\n" << document.bytes();
          ASSERT_EQ(unasked.Get(s, k), fresh.Get(s, k)) << "step " << step << " [" << s << "] " << k;
        }
      }
    }
    EXPECT_EQ(unasked.bytes(), document.bytes());
  }
}

}  // namespace
}  // namespace dat
