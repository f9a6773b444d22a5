// Reading and writing single keys of real files in a temporary folder, and the whole-file I/O
// beneath them: missing files and folders, special and huge files, read-only targets, links,
// replacing.
#include "datfile/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include "datfile/file_io.h"
#include "test_support.h"

namespace dat {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each test gets its own fresh TempDir folder_. The TempDir destructor adds owner permissions back
// before removing everything, so even read-only leftovers go.
class SettingsFileTest : public ::testing::Test {
 protected:
  // Only joins the name to the folder; nothing here checks that the file exists.
  fs::path At(const std::string& name) const { return folder_ / name; }
  // Truncates and writes the bytes whole, so a name can be reused across loop cases.
  void Put(const std::string& name, const std::string& bytes) const { test::WriteBytes(At(name), bytes); }
  // A missing file reads as the empty string, because the failed stream yields no characters.
  std::string Bytes(const std::string& name) const { return test::ReadBytes(At(name)); }

  // Every name in the folder: shows that no temporary file is left behind.
  std::vector<std::string> Names() const {
    // Any temporary file that a replacement left behind would show up here under its own name.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    // Sorted so that the result can be compared with a NameList whatever order the directory
    // gives.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Puts `bytes` in place at `name` as a conversion does; the failure, if any.
  std::optional<IoError> Replace(const fs::path& name, std::string_view bytes) const {
    // A replacement takes two steps, Write and then Finish, and an error from either one is
    // returned. The file is only put in place by Finish.
    Result<Replacement> replacement = Replacement::Write(folder_ / name, bytes, Flush::kEach, platform::System());
    if (!replacement) return replacement.error();
    Result<void> placed = replacement->Finish();
    if (!placed) return placed.error();
    return std::nullopt;
  }

  void MakeReadOnly(const std::string& name) const {
    fs::permissions(At(name),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  test::TempDir folder_;
};

using NameList = std::vector<std::string>;

// The quotes let a failure message tell an empty value ("") from a missing one.
std::string Show(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "(missing)";
}

// ---------------------------------------------------------------------------------------------
// ReadSetting

TEST_F(SettingsFileTest, ReadSettingTurnsTheValueIntoTheCallersText) {
  struct Case {
    const char* name;
    std::string line;  // the line of key k in section S
    std::string expected;
  };
  // x300 is longer than the cut and x254 is exactly the cut; each value is cut to its first 254
  // characters.
  const std::string x300(300, 'x');
  const std::string x254(254, 'x');
  // With 10 blanks and 300 x inside quotes, the quotes go first, then the first 254 characters (10
  // blanks and 244 x) are kept, then blanks are trimmed, which leaves 244 x. "Default" is matched
  // before quoted blanks are trimmed, so "Default " is kept as the text Default.
  const std::vector<Case> cases = {
      {"plain value", "k=87 88", "87 88"},
      {"missing key", "other=1", ""},
      {"empty value", "k=", ""},
      {"blank value", "k=  \t ", ""},
      {"Default is made empty", "k=Default", ""},
      {"Default with blanks around it", "k=  Default  ", ""},
      {"quoted Default", "k=\"Default\"", ""},
      {"default in lower case stays", "k=default", "default"},
      {"DEFAULT in upper case stays", "k=DEFAULT", "DEFAULT"},
      {"compared before the spaces go", "k=\"Default \"", "Default"},
      {"spaces inside quotes trimmed, inner kept", "k=\"  a  b  \"", "a  b"},
      {"tabs inside quotes stay", "k=\"\ta\t\"", "\ta\t"},
      {"300 characters: the first 254", "k=" + x300, x254},
      {"254 characters: whole", "k=" + x254, x254},
      {"255 characters: the first 254", "k=" + x254 + "y", x254},
      {"cut before the spaces go", "k=\"" + std::string(10, ' ') + x300 + "\"",
       std::string(244, 'x')},
      {"case-insensitive names", "K=v", "v"},
  };
  for (const Case& c : cases) {
    // The [Other] section also holds k=no and comes first, so a lookup that ignored the section
    // would give "no".
    const std::string bytes = "[Other]\r\nk=no\r\n[S]\r\n" + c.line + "\r\n";
    Put("a.dat", bytes);
    // The file overload and the document overload must agree on every case. The second call also
    // uses "s" and "K" to show that section and key names match in any letter case.
    EXPECT_EQ(ReadSetting("S", "k", At("a.dat"), platform::System()), c.expected) << c.name;
    EXPECT_EQ(ReadSetting("s", "K", ProfileDocument(bytes)), c.expected) << c.name;
    // Reading must leave the file byte for byte as it was.
    EXPECT_EQ(Bytes("a.dat"), bytes) << c.name << ": a read changed the file";
  }
}

// LoadSettingsFile keeps values whole where ReadSetting would change them: 302 characters with
// their outer blanks (only the quotes go), and "Default" as it stands.
TEST_F(SettingsFileTest, LoadSettingsFileGivesTheWholeValues) {
  // The fill is 302 sevens; the ends are then overwritten with blanks, leaving 300 sevens inside.
  std::string long_line(302, '7');  // 300 sevens between two spaces
  long_line.front() = long_line.back() = ' ';
  Put("a.dat", "[Macros]\nMacro(1)=\"" + long_line + "\"\nMacro(2)=Default\n");
  const Result<SettingsFile> loaded = LoadSettingsFile(At("a.dat"), platform::System());
  ASSERT_TRUE(loaded) << loaded.error().Message();
  const ProfileDocument& document = loaded->document;
  EXPECT_EQ(Show(document.Get("Macros", "Macro(1)")), Show(long_line));
  EXPECT_EQ(Show(document.Get("Macros", "Macro(2)")), Show("Default"));
  EXPECT_EQ(Show(document.Get("Macros", "Macro(3)")), Show(std::nullopt));
}

// Three ways a read can fail: no file, no folder, and a folder where the file should be.
// ReadSetting gives "" for each, while LoadSettingsFile names the operation and the path. Only the
// first two count as not found.
TEST_F(SettingsFileTest, AMissingOrUnreadableFileReadsAsEmptyAndSaysWhy) {
  fs::create_directory(At("folder.dat"));
  const struct {
    fs::path file;
    bool not_found;
  } cases[] = {{At("none.dat"), true}, {At("no-folder") / "none.dat", true}, {At("folder.dat"), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ReadSetting("Version", "Converted", c.file, platform::System()), "");
    const Result<SettingsFile> loaded = LoadSettingsFile(c.file, platform::System());
    ASSERT_FALSE(loaded);
    const IoError& error = loaded.error();
    EXPECT_EQ(error.operation, "read");
    EXPECT_EQ(error.path, c.file);
    EXPECT_EQ(IsFileNotFound(error.code), c.not_found);
  }
  // The failed reads created nothing; only the folder made by this test is there.
  EXPECT_EQ(Names(), NameList{"folder.dat"});
}

// Without a byte order mark, the bytes are taken as 2-byte pairs. "a\0b\0c\0de" has a NUL second
// in 3 of 4 pairs and is refused. "a\0bc" (1 of 2) and "a\0b\0cde" (2 of 3 full pairs, with the
// odd last byte ignored) are accepted. A UTF-16 mark is refused whatever follows it.
TEST_F(SettingsFileTest, Utf16FilesAreRefused) {
  const std::string utf16le = test::ReadBytes(test::Fixture("profile/utf16le.dat"));
  const struct {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"UTF-16LE with its mark", utf16le, true},
      {"UTF-16BE with its mark", "\xFE\xFF\0[\0V\0e\0r\0s\0i\0o\0n\0]\0\r\0\n"s, true},
      {"UTF-16LE without a mark", "[\0V\0e\0r\0s\0i\0o\0n\0]\0\r\0\n\0"s, true},
      {"UTF-16BE without a mark", "\0[\0V\0e\0r\0s\0i\0o\0n\0]\0\r\0\n"s, true},
      {"8-bit text with a stray NUL", "[Version]\r\nConverted=7\0990\r\n"s, false},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Version]\r\nConverted=7990\r\n", false},
      {"a single byte", "[", false},
      {"8-bit text with one byte of a mark second", "[\xFE]\r\nk=v\r\n", false},
      {"8-bit text with the other byte of a mark second", "[\xFF]\r\nk=v\r\n", false},
      {"a NUL second in three pairs of four", "a\0b\0c\0de"s, true},
      {"a NUL first in three pairs of four", "\0a\0b\0cde"s, true},
      {"a NUL in one pair of two", "a\0bc"s, false},
      {"a last odd byte is no pair", "a\0b\0cde"s, false},  // two pairs of three with a NUL
      {"nothing but the mark of UTF-16LE", "\xFF\xFE"s, true},
      {"UTF-16LE with its mark, letters without a NUL byte", "\xFF\xFE\x10\x04\x11\x04\x12\x04"s, true},
      {"UTF-16BE with its mark, letters without a NUL byte", "\xFE\xFF\x04\x10\x04\x11\x04\x12"s, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // IsUtf16 and the loader must give the same verdict.
    EXPECT_EQ(IsUtf16(c.bytes), c.refused);
    Put("u.dat", c.bytes);
    const Result<SettingsFile> loaded = LoadSettingsFile(At("u.dat"), platform::System());
    EXPECT_EQ(loaded.has_value(), !c.refused);
    // The error is checked only for refused input that was indeed refused; the has_value check
    // above already reports a mismatch.
    if (!c.refused || loaded) continue;
    const IoError& error = loaded.error();
    EXPECT_EQ(error.code, MakeError(FileError::kUtf16));
    EXPECT_EQ(error.path, At("u.dat")) << "the message names the file that was read";
    EXPECT_NE(error.Message().find("UTF-16"), std::string::npos) << error.Message();
    // Refusing a file leaves it untouched.
    EXPECT_EQ(Bytes("u.dat"), c.bytes);
  }
}

// ---------------------------------------------------------------------------------------------
// WriteSetting, and a document's bytes put in place by a Replacement

// WriteSetting hands the document a text, an empty text or no value; where its line goes and
// what it looks like is the document's own rule (profile_document_test.cpp).
TEST_F(SettingsFileTest, WriteSettingSetsEmptiesOrRemovesAKey) {
  // An empty text keeps the line as "k=", while nullopt removes the line; b=2 stays after it
  // either way.
  const struct {
    const char* name;
    std::optional<std::string> value;
    std::string after;  // the whole document afterwards
  } cases[] = {
      {"a text", "new", "[S]\r\nk=new\r\nb=2\r\n"},
      {"an empty text keeps the key", "", "[S]\r\nk=\r\nb=2\r\n"},
      {"no value removes the key", std::nullopt, "[S]\r\nb=2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileDocument document("[S]\r\nk=old\r\nb=2\r\n");
    // The returned Change records the value before and after, so a caller can tell what the write
    // did.
    const ProfileDocument::Change change = WriteSetting("S", "k", c.value, document);
    EXPECT_EQ(document.bytes(), c.after);
    EXPECT_EQ(Show(change.before), Show("old"));
    EXPECT_EQ(Show(change.after), Show(c.value));
  }
}

// Starting from an empty document, sections appear in the order they are first written and each
// line ends in CRLF. The leading blank of " 331" is stored as given.
TEST_F(SettingsFileTest, ADocumentReachesItsFileWhole) {
  ProfileDocument document;
  WriteSetting("Version", "Converted", "", document);
  WriteSetting("Version", "OrvelVersion", "800", document);
  WriteSetting("Macros", "Macro(1)", " 331", document);
  const std::string bytes = "[Version]\r\nConverted=\r\nOrvelVersion=800\r\n[Macros]\r\nMacro(1)= 331\r\n";
  ASSERT_EQ(document.bytes(), bytes);
  EXPECT_EQ(Replace("w.dat", document.bytes()), std::nullopt);
  EXPECT_EQ(ReadSetting("Version", "OrvelVersion", At("w.dat"), platform::System()), "800");
  EXPECT_EQ(Bytes("w.dat"), bytes);
  EXPECT_EQ(Names(), NameList{"w.dat"});
}

// A replacement refused or failed leaves the folder as it was: whatever is at the path stays as
// it is, and nothing else is made, not even for a moment's temporary file.
TEST_F(SettingsFileTest, AFailedReplacementLeavesEverythingAsItWas) {
  const std::string bytes = "[Version]\r\nConverted=7990\r\n";
  const struct {
    const char* name;
    std::function<void()> setup;
    fs::path target;          // in the folder
    std::string failure;                // "Could not <failure> "<target>": <reason>."
    std::optional<std::string> reason;  // none: the system's own words, in its language
    NameList names;                     // afterwards
  } cases[] = {
#ifdef _WIN32
      {"a missing folder", [] {}, fs::path("missing") / "w.dat", "create a temporary file beside",
       std::nullopt, {}},
#else
      {"a missing folder", [] {}, fs::path("missing") / "w.dat", "create a temporary file beside",
       "No such file or directory", {}},
#endif
      {"a read-only file",
       [&] {
         // The file gets the original bytes and then loses its write bits, so the replacement must
         // be refused.
         Put("r.dat", bytes);
         MakeReadOnly("r.dat");
       },
       "r.dat", "replace", "Permission denied", {"r.dat"}},
      {"a folder in place of the file", [&] { fs::create_directory(At("folder.dat")); }, "folder.dat",
       "replace", "Is a directory", {"folder.dat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each setup runs just before its own replacement; the cleanup at the end of the loop empties
    // the folder between cases.
    c.setup();
    const std::optional<IoError> error = Replace(c.target, "[Version]\r\nConverted=800\r\n");
    ASSERT_TRUE(error);
    // The prefix ends in ": ", after which comes the reason.
    const std::string shown = "Could not " + c.failure + " \"" + (folder_ / c.target).string() + "\": ";
    if (c.reason) {
      EXPECT_EQ(error->Message(), shown + *c.reason + ".");
    } else {
      // rfind(shown, 0) == 0 means the message starts with the prefix.
      EXPECT_EQ(error->Message().rfind(shown, 0), 0u) << error->Message();
      // With the system's own words, only the form is checked: at least one character of reason
      // and exactly one final period, never two.
      EXPECT_TRUE(error->Message().size() > shown.size() + 1 && error->Message().ends_with(".") &&
                  !error->Message().ends_with(".."))
          << error->Message();
    }
    // Nothing else was created, not even a temporary file.
    EXPECT_EQ(Names(), c.names);
    for (const std::string& name : c.names) {
      if (name == "folder.dat") {
        EXPECT_TRUE(fs::is_directory(At(name)));
      } else {
        EXPECT_EQ(Bytes(name), bytes) << name;
      }
    }
    // Owner write is added back first, so that a read-only entry does not survive into the next
    // case, which expects an empty folder.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path())) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
      fs::remove_all(entry.path());
    }
  }
}

// Replacing a file again and again leaves the last bytes alone, even none at all.
TEST_F(SettingsFileTest, ReplacementsInARowLeaveTheLastBytesAlone) {
  // The second replacement writes no bytes at all, and the file must then be empty rather than
  // still hold "one".
  EXPECT_EQ(Replace("x.dat", "one"), std::nullopt);
  EXPECT_EQ(Replace("x.dat", ""), std::nullopt);
  EXPECT_EQ(Bytes("x.dat"), "");
  EXPECT_EQ(Names(), NameList{"x.dat"});
}

// The folder appears after Write and before Finish. Finish then fails with "replace", the folder
// stays, and the written copy is not left under any name.
TEST_F(SettingsFileTest, AFolderMadeAtThePathBeforeTheCopyIsPutInPlaceStays) {
  Result<Replacement> replacement = Replacement::Write(At("late.dat"), "[S]\r\n", Flush::kEach, platform::System());
  ASSERT_TRUE(replacement) << replacement.error().Message();
  fs::create_directory(At("late.dat"));
  const Result<void> placed = replacement->Finish();
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().operation, "replace");
  EXPECT_TRUE(fs::is_directory(At("late.dat")));
  EXPECT_EQ(Names(), NameList{"late.dat"}) << "nor the copy under any other name";
}

#ifndef _WIN32
// Permissions 0640 (owner read/write, group read) survive the replacement. A new file instead gets
// what a file made through std::ofstream gets in the same folder.
TEST_F(SettingsFileTest, AReplacedFileKeepsItsPermissions) {
  Put("p.dat", "[S]\nk=1\n");
  fs::permissions(At("p.dat"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Replace("p.dat", "[S]\nk=2\n"), std::nullopt);
  EXPECT_EQ(fs::status(At("p.dat")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A new file gets the same permissions as any other new file.
  Put("plain.dat", "");
  ASSERT_EQ(Replace("new.dat", "[S]\nk=2\n"), std::nullopt);
  EXPECT_EQ(fs::status(At("new.dat")).permissions(), fs::status(At("plain.dat")).permissions());
}

// Each link name ends up as its own regular file with the new bytes, while real.dat keeps "k=1".
// For the hard link this means hard.dat no longer shares real.dat's content.
TEST_F(SettingsFileTest, ALinkAtThePathIsReplacedNeverFollowed) {
  Put("real.dat", "[S]\nk=1\n");
  fs::create_symlink("real.dat", At("link.dat"));
  fs::create_hard_link(At("real.dat"), At("hard.dat"));
  for (const char* name : {"link.dat", "hard.dat"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Replace(name, "[S]\nk=2\n"), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(At(name)));
    EXPECT_EQ(Bytes(name), "[S]\nk=2\n");
    EXPECT_EQ(Bytes("real.dat"), "[S]\nk=1\n") << "the file a link leads to is never written";
  }
  EXPECT_EQ(Names(), (NameList{"hard.dat", "link.dat", "real.dat"}));
}

// 06775 sets the set-user-id and set-group-id bits on top of 0775. After the replacement only 0775
// remains, and masking with 07777 drops the file type bits from st_mode.
TEST_F(SettingsFileTest, AReplacedFileLosesItsSetIdBits) {
  Put("s.dat", "[S]\nk=1\n");
  ASSERT_EQ(::chmod(At("s.dat").c_str(), 06775), 0);
  ASSERT_EQ(Replace("s.dat", "[S]\nk=2\n"), std::nullopt);
  struct stat status {};
  ASSERT_EQ(::stat(At("s.dat").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0775u);
}
#endif

// ---------------------------------------------------------------------------------------------
// Whole-file I/O

TEST_F(SettingsFileTest, ReadWholeFileReportsWhatFailed) {
  // A missing file is reported as not found, with operation "read" and the path it was given.
  const Result<FileBytes> none = ReadWholeFile(At("none.dat"), platform::System());
  ASSERT_FALSE(none);
  EXPECT_TRUE(IsFileNotFound(none.error().code));
  EXPECT_EQ(none.error().operation, "read");
  EXPECT_EQ(none.error().path, At("none.dat"));

  // NUL, CR LF and 0xFF come back unchanged, since the whole-file read does no text handling.
  Put("bytes.dat", "a\0b\r\n\xFF"s);
  const Result<FileBytes> read = ReadWholeFile(At("bytes.dat"), platform::System());
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->bytes, "a\0b\r\n\xFF"s);
  // The id the read returns matches the one FactsOf gives for the same file.
  EXPECT_EQ((*FactsOf(At("bytes.dat"), true, platform::System()))->id, read->id);
}

#ifndef _WIN32
TEST_F(SettingsFileTest, OnlyRegularFilesWithinTheLimitAreRead) {
  // A FIFO that has no writer would block a plain read, so this case fails if the type check
  // happens only after opening.
  ASSERT_EQ(::mkfifo(At("fifo.dat").c_str(), 0600), 0);  // nobody writes to it: a read would block
  fs::create_symlink("/dev/zero", At("zero.dat"));
  {
    // The scope closes the stream, so the empty file exists before it is resized.
    std::ofstream sparse(At("huge.dat"), std::ios::binary);
  }
  // One byte over kMaxFileSize is enough to be refused.
  fs::resize_file(At("huge.dat"), kMaxFileSize + 1);  // sparse: takes no room
  const struct {
    const char* name;
    std::error_code code;
  } cases[] = {
      {"fifo.dat", MakeError(FileError::kNotRegularFile)},
      {"zero.dat", MakeError(FileError::kNotRegularFile)},
      {"huge.dat", MakeError(FileError::kTooLarge)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<FileBytes> read = ReadWholeFile(At(c.name), platform::System());
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, c.code);
    EXPECT_EQ(read.error().path, At(c.name));
    // ReadSetting turns each of these failures into "".
    EXPECT_EQ(ReadSetting("S", "k", At(c.name), platform::System()), "");
  }
}
#endif

// Both flush modes are run over the same target, which is reset to "old" at the end of each pass.
TEST_F(SettingsFileTest, AReplacementIsInvisibleUntilFinished) {
  Put("target.dat", "old");
  for (const Flush flush : {Flush::kEach, Flush::kTogether}) {
    {
      Result<Replacement> replacement = Replacement::Write(At("target.dat"), "new\r\n", flush, platform::System());
      ASSERT_TRUE(replacement) << replacement.error().Message();
      // After Write alone the target still holds its old bytes.
      EXPECT_EQ(Bytes("target.dat"), "old");
      if (flush == Flush::kTogether) {
        // With Flush::kTogether, FlushFileSystem is called between Write and Finish.
        const Result<void> flushed = FlushFileSystem(At("target.dat"), platform::System());
        ASSERT_TRUE(flushed) << flushed.error().Message();
      }
      const Result<void> placed = replacement->Finish();
      ASSERT_TRUE(placed) << placed.error().Message();
      EXPECT_EQ(Bytes("target.dat"), "new\r\n");
      EXPECT_EQ(Names(), NameList{"target.dat"});
    }
    {
      // A replacement destroyed without Finish leaves the target as it was and removes its own
      // copy.
      const Result<Replacement> abandoned = Replacement::Write(At("target.dat"), "never", flush, platform::System());
      ASSERT_TRUE(abandoned);
    }  // destroyed unfinished: the new file goes
    EXPECT_EQ(Bytes("target.dat"), "new\r\n");
    EXPECT_EQ(Names(), NameList{"target.dat"});
    test::WriteBytes(At("target.dat"), "old");
  }
}

}  // namespace
}  // namespace dat
