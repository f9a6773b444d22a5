// Reading and writing single keys of real files in a temporary folder, the working-copy cache,
// and the whole-file I/O beneath them: missing files and folders, read-only targets, replacing.
#include "datfile/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "datfile/file_io.h"

namespace dat {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("dat-settings-test-" + std::to_string(random()));
    fs::create_directories(folder_);
  }

  void TearDown() override {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder_, ignored);
  }

  fs::path At(const std::string& name) const { return folder_ / name; }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(At(name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }

  static std::string BytesOf(const fs::path& path) {
    std::string bytes;
    IoError error;
    EXPECT_TRUE(ReadWholeFile(path, bytes, error)) << error.Message();
    return bytes;
  }
  std::string Bytes(const std::string& name) const { return BytesOf(At(name)); }

  // Every name in the folder: shows that no temporary file is left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void MakeReadOnly(const std::string& name) const {
    fs::permissions(At(name),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  fs::path folder_;
};

using NameList = std::vector<std::string>;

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
  const std::string x300(300, 'x');
  const std::string x254(254, 'x');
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
    const std::string bytes = "[Other]\r\nk=no\r\n[S]\r\n" + c.line + "\r\n";
    Put("a.dat", bytes);
    EXPECT_EQ(ReadSetting("S", "k", At("a.dat")), c.expected) << c.name;
    SettingsStatus status;
    const std::optional<std::string> whole = ReadSettingWhole("s", "K", At("a.dat"), &status);
    EXPECT_TRUE(status.ok()) << c.name;
    EXPECT_EQ(ReadSettingResult(whole), c.expected) << c.name;
    EXPECT_EQ(Bytes("a.dat"), bytes) << c.name << ": a read changed the file";
  }
}

TEST_F(SettingsFileTest, ReadSettingWholeGivesTheValueUncut) {
  const std::string long_line = " " + std::string(300, '7') + " ";
  Put("a.dat", "[Macros]\nMacro(1)=\"" + long_line + "\"\nMacro(2)=Default\n");
  SettingsStatus status;
  EXPECT_EQ(Show(ReadSettingWhole("Macros", "Macro(1)", At("a.dat"), &status)), Show(long_line));
  EXPECT_EQ(Show(ReadSettingWhole("Macros", "Macro(2)", At("a.dat"), &status)), Show("Default"));
  EXPECT_EQ(Show(ReadSettingWhole("Macros", "Macro(3)", At("a.dat"), &status)), Show(std::nullopt));
  EXPECT_EQ(Show(ReadSettingWhole("Nothing", "Macro(1)", At("a.dat"), &status)),
            Show(std::nullopt));
  EXPECT_TRUE(status.ok());
}

TEST_F(SettingsFileTest, AMissingFileReadsAsEmptyWithoutError) {
  SettingsStatus status;
  EXPECT_EQ(ReadSetting("Version", "Converted", At("none.dat")), "");
  EXPECT_EQ(Show(ReadSettingWhole("Version", "Converted", At("none.dat"), &status)),
            Show(std::nullopt));
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(ReadSetting("Version", "Converted", At("no-folder") / "none.dat"), "");
  EXPECT_EQ(Names(), NameList{});
}

TEST_F(SettingsFileTest, AnUnreadableFileReadsAsEmptyAndSaysWhy) {
  fs::create_directory(At("folder.dat"));
  EXPECT_EQ(ReadSetting("Version", "Converted", At("folder.dat")), "");
  SettingsStatus status;
  EXPECT_EQ(Show(ReadSettingWhole("Version", "Converted", At("folder.dat"), &status)),
            Show(std::nullopt));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error->operation, "read");
  EXPECT_EQ(status.error->path, At("folder.dat"));
  EXPECT_FALSE(IsFileNotFound(status.error->code));
}

TEST_F(SettingsFileTest, AUtf16FileIsRefused) {
  const std::string utf16 = BytesOf(fs::path(DAT_TEST_FIXTURES) / "profile" / "utf16le.dat");
  Put("u.dat", utf16);
  EXPECT_EQ(ReadSetting("Version", "Converted", At("u.dat")), "");
  SettingsStatus status;
  EXPECT_EQ(Show(ReadSettingWhole("Version", "Converted", At("u.dat"), &status)),
            Show(std::nullopt));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error->code, Utf16FileError());

  const SettingsStatus written = WriteSetting("Version", "Converted", "800", At("u.dat"));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error->code, Utf16FileError());
  EXPECT_NE(written.error->Message().find("UTF-16"), std::string::npos) << written.error->Message();
  EXPECT_EQ(Bytes("u.dat"), utf16);
}

// ---------------------------------------------------------------------------------------------
// WriteSetting

TEST_F(SettingsFileTest, WriteSettingCreatesChangesAndRemovesKeys) {
  struct Step {
    const char* name;
    std::string section, key;
    std::optional<std::string> value;
    std::string after;  // the whole file afterwards
  };
  const std::vector<Step> steps = {
      {"new file", "Version", "Converted", "800", "[Version]\r\nConverted=800\r\n"},
      {"new key", "Version", "OrvelVersion", "800",
       "[Version]\r\nConverted=800\r\nOrvelVersion=800\r\n"},
      {"new section", "Macros", "Macro(1)", " 331",
       "[Version]\r\nConverted=800\r\nOrvelVersion=800\r\n"
       "[Macros]\r\nMacro(1)= 331\r\n"},
      {"empty text keeps the key", "Version", "Converted", "",
       "[Version]\r\nConverted=\r\nOrvelVersion=800\r\n"
       "[Macros]\r\nMacro(1)= 331\r\n"},
      {"absent value removes the key", "Macros", "Macro(1)", std::nullopt,
       "[Version]\r\nConverted=\r\nOrvelVersion=800\r\n[Macros]\r\n"},
      {"removing a missing key changes nothing", "Macros", "Macro(9)", std::nullopt,
       "[Version]\r\nConverted=\r\nOrvelVersion=800\r\n[Macros]\r\n"},
  };
  for (const Step& step : steps) {
    const SettingsStatus status = WriteSetting(step.section, step.key, step.value, At("w.dat"));
    EXPECT_TRUE(status.ok()) << step.name << ": " << status.error->Message();
    EXPECT_EQ(Bytes("w.dat"), step.after) << step.name;
  }
  EXPECT_EQ(ReadSetting("Version", "OrvelVersion", At("w.dat")), "800");
  EXPECT_EQ(Names(), NameList{"w.dat"});
}

TEST_F(SettingsFileTest, RemovingFromAMissingFileCreatesNothing) {
  EXPECT_TRUE(WriteSetting("Macros", "ExtendedMacro(1)", std::nullopt, At("none.dat")).ok());
  EXPECT_EQ(Names(), NameList{});
}

TEST_F(SettingsFileTest, AMissingFolderFailsAndCreatesNothing) {
  const fs::path file = At("missing") / "w.dat";
  const SettingsStatus status = WriteSetting("Version", "Converted", "800", file);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error->path, file);
  const std::string message = status.error->Message();
  EXPECT_EQ(message, "Could not " + status.error->operation + " \"" + file.string() +
                         "\": " + DescribeError(status.error->code) + ".");
  EXPECT_FALSE(DescribeError(status.error->code).empty());
  EXPECT_EQ(Names(), NameList{});
}

TEST_F(SettingsFileTest, AReadOnlyFileIsLeftAsItWas) {
  const std::string bytes = "[Version]\r\nConverted=7990\r\n";
  Put("r.dat", bytes);
  MakeReadOnly("r.dat");
  const SettingsStatus status = WriteSetting("Version", "Converted", "800", At("r.dat"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error->operation, "replace");
  EXPECT_EQ(status.error->path, At("r.dat"));
  EXPECT_EQ(Bytes("r.dat"), bytes);
  EXPECT_EQ(ReadSetting("Version", "Converted", At("r.dat")), "7990");
  EXPECT_EQ(Names(), NameList{"r.dat"});

  // A write that would change nothing needs no access and succeeds.
  EXPECT_TRUE(WriteSetting("Version", "Converted", "7990", At("r.dat")).ok());
}

TEST_F(SettingsFileTest, AFolderInPlaceOfTheFileIsLeftAsItWas) {
  fs::create_directory(At("folder.dat"));
  EXPECT_FALSE(WriteSetting("Version", "Converted", "800", At("folder.dat")).ok());
  EXPECT_TRUE(fs::is_directory(At("folder.dat")));
  EXPECT_EQ(Names(), NameList{"folder.dat"});
}

#ifndef _WIN32
TEST_F(SettingsFileTest, AReplacedFileKeepsItsPermissions) {
  Put("p.dat", "[S]\nk=1\n");
  fs::permissions(At("p.dat"),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(WriteSetting("S", "k", "2", At("p.dat")).ok());
  EXPECT_EQ(fs::status(At("p.dat")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A new file gets the same permissions as any other new file.
  Put("plain.dat", "");
  ASSERT_TRUE(WriteSetting("S", "k", "2", At("new.dat")).ok());
  EXPECT_EQ(fs::status(At("new.dat")).permissions(), fs::status(At("plain.dat")).permissions());
}

TEST_F(SettingsFileTest, ASymbolicLinkIsFollowedAndKept) {
  Put("real.dat", "[S]\nk=1\n");
  fs::create_symlink("real.dat", At("link.dat"));
  ASSERT_TRUE(WriteSetting("S", "k", "2", At("link.dat")).ok());
  EXPECT_TRUE(fs::is_symlink(At("link.dat")));
  EXPECT_EQ(Bytes("real.dat"), "[S]\nk=2\n");
  EXPECT_EQ(Names(), (NameList{"link.dat", "real.dat"}));
}
#endif

// ---------------------------------------------------------------------------------------------
// SettingsCache

TEST_F(SettingsFileTest, ACacheHoldsEveryChangeUntilCommit) {
  const std::string bytes = "; kept\n[Version]\nConverted=7990\n[Macros]\nMacro(1)=87\n";
  Put("c.dat", bytes);
  {
    SettingsCache cache(At("c.dat"));
    EXPECT_TRUE(cache.open_status().ok());
    EXPECT_TRUE(WriteSetting("Version", "Converted", "800", At("c.dat")).ok());
    EXPECT_TRUE(WriteSetting("Macros", "Macro(1)", " 331", At("c.dat")).ok());
    EXPECT_TRUE(WriteSetting("Macros", "Macro(2)", std::nullopt, At("c.dat")).ok());
    EXPECT_EQ(ReadSetting("Version", "Converted", At("c.dat")), "800");
    EXPECT_EQ(Bytes("c.dat"), bytes) << "written before Commit";

    ASSERT_TRUE(cache.Commit().ok());
    EXPECT_EQ(Bytes("c.dat"), "; kept\n[Version]\nConverted=800\n[Macros]\nMacro(1)= 331\n");
    EXPECT_EQ(Names(), NameList{"c.dat"});

    // Still open: later changes need another Commit.
    EXPECT_TRUE(WriteSetting("Version", "Converted", "1", At("c.dat")).ok());
  }
  EXPECT_EQ(ReadSetting("Version", "Converted", At("c.dat")), "800") << "closing must discard";
}

TEST_F(SettingsFileTest, ACacheRecognisesItsFileUnderAnotherSpelling) {
  Put("c.dat", "[S]\nk=1\n");
  fs::create_directory(At("sub"));
  const fs::path other = folder_ / "sub" / ".." / "." / "c.dat";
  SettingsCache cache(At("c.dat"));
  EXPECT_TRUE(WriteSetting("S", "k", "2", other).ok());
  EXPECT_EQ(ReadSetting("S", "k", At("c.dat")), "2");
  EXPECT_EQ(Bytes("c.dat"), "[S]\nk=1\n");
  EXPECT_THROW(SettingsCache second(other), std::logic_error);
  // Another file is not affected by the cache.
  EXPECT_TRUE(WriteSetting("S", "k", "3", At("d.dat")).ok());
  EXPECT_EQ(Bytes("d.dat"), "[S]\r\nk=3\r\n");
}

TEST_F(SettingsFileTest, ACacheOfAMissingFileCreatesItOnlyWhenWritten) {
  {
    SettingsCache cache(At("new.dat"));
    EXPECT_TRUE(cache.open_status().ok());
    EXPECT_TRUE(WriteSetting("S", "k", std::nullopt, At("new.dat")).ok());
    EXPECT_TRUE(cache.Commit().ok());
    EXPECT_EQ(Names(), NameList{});
    EXPECT_TRUE(WriteSetting("S", "k", "v", At("new.dat")).ok());
    EXPECT_TRUE(cache.Commit().ok());
  }
  EXPECT_EQ(Bytes("new.dat"), "[S]\r\nk=v\r\n");
}

TEST_F(SettingsFileTest, ACacheFromGivenBytesAlwaysWrites) {
  const std::string bytes = "[Version]\r\nConverted=7990\r\n";
  SettingsCache copy(At("copy.dat"), bytes);
  EXPECT_EQ(ReadSetting("Version", "Converted", At("copy.dat")), "7990");
  EXPECT_EQ(Names(), NameList{});
  ASSERT_TRUE(copy.Commit().ok());
  EXPECT_EQ(Bytes("copy.dat"), bytes);

  // Over an existing file the given bytes replace it, even when they are none.
  Put("other.dat", "[Old]\r\n");
  SettingsCache over(At("other.dat"), "");
  ASSERT_TRUE(over.Commit().ok());
  EXPECT_EQ(Bytes("other.dat"), "");
}

TEST_F(SettingsFileTest, ACacheThatCannotBeStoredSaysWhy) {
  // Given bytes for a file in a missing folder: everything works until Commit.
  SettingsCache lost(At("missing") / "copy.dat", "[S]\r\nk=1\r\n");
  EXPECT_TRUE(WriteSetting("S", "k", "2", At("missing") / "copy.dat").ok());
  const SettingsStatus status = lost.Commit();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error->path, At("missing") / "copy.dat");
  EXPECT_EQ(Names(), NameList{});

  // UTF-16 bytes are refused from the start.
  SettingsCache utf16(At("u.dat"), "\xFF\xFE[\0S\0]\0"s);
  ASSERT_FALSE(utf16.open_status().ok());
  EXPECT_EQ(utf16.open_status().error->code, Utf16FileError());
  EXPECT_FALSE(WriteSetting("S", "k", "v", At("u.dat")).ok());
  EXPECT_FALSE(utf16.Commit().ok());
  EXPECT_EQ(Names(), NameList{});
}

TEST_F(SettingsFileTest, ACacheOfAnUnreadableFileFailsLikeTheFile) {
  fs::create_directory(At("folder.dat"));
  SettingsCache cache(At("folder.dat"));
  ASSERT_FALSE(cache.open_status().ok());
  EXPECT_EQ(ReadSetting("S", "k", At("folder.dat")), "");
  SettingsStatus status;
  ReadSettingWhole("S", "k", At("folder.dat"), &status);
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(WriteSetting("S", "k", "v", At("folder.dat")).ok());
  EXPECT_FALSE(cache.Commit().ok());
  EXPECT_TRUE(fs::is_directory(At("folder.dat")));
}

// ---------------------------------------------------------------------------------------------
// Whole-file I/O

TEST_F(SettingsFileTest, ReadWholeFileReportsWhatFailed) {
  std::string bytes = "untouched";
  IoError error;
  EXPECT_FALSE(ReadWholeFile(At("none.dat"), bytes, error));
  EXPECT_TRUE(IsFileNotFound(error.code));
  EXPECT_EQ(error.operation, "read");
  EXPECT_EQ(error.path, At("none.dat"));
  EXPECT_EQ(bytes, "untouched");

  Put("bytes.dat", "a\0b\r\n\xFF"s);
  ASSERT_TRUE(ReadWholeFile(At("bytes.dat"), bytes, error));
  EXPECT_EQ(bytes, "a\0b\r\n\xFF"s);
}

TEST_F(SettingsFileTest, ATemporaryFileBesideIsRenamedOverItsTarget) {
  Put("target.dat", "old");
  IoError error;
  const std::optional<fs::path> temporary =
      CreateTemporaryBeside(At("target.dat"), "new\r\n", error);
  ASSERT_TRUE(temporary) << error.Message();
  EXPECT_EQ(temporary->parent_path(), folder_);
  EXPECT_NE(temporary->filename().string().find("target.dat"), std::string::npos);
  EXPECT_EQ(BytesOf(*temporary), "new\r\n");
  EXPECT_EQ(Bytes("target.dat"), "old");

  // A second one gets a name of its own.
  const std::optional<fs::path> second = CreateTemporaryBeside(At("target.dat"), "2", error);
  ASSERT_TRUE(second) << error.Message();
  EXPECT_NE(*second, *temporary);
  RemoveQuietly(*second);
  RemoveQuietly(*second);  // already gone: no harm

  ASSERT_TRUE(RenameOver(*temporary, At("target.dat"), error)) << error.Message();
  EXPECT_EQ(Bytes("target.dat"), "new\r\n");
  EXPECT_EQ(Names(), NameList{"target.dat"});
}

TEST_F(SettingsFileTest, ReplaceFileAtomicallyLeavesNoTraceOnFailure) {
  IoError error;
  EXPECT_FALSE(ReplaceFileAtomically(At("missing") / "x.dat", "bytes", error));
  EXPECT_EQ(error.path, At("missing") / "x.dat");
  EXPECT_FALSE(CreateTemporaryBeside(At("missing") / "x.dat", "bytes", error));
  EXPECT_EQ(Names(), NameList{});

  ASSERT_TRUE(ReplaceFileAtomically(At("x.dat"), "one", error)) << error.Message();
  ASSERT_TRUE(ReplaceFileAtomically(At("x.dat"), "", error)) << error.Message();
  EXPECT_EQ(Bytes("x.dat"), "");
  EXPECT_EQ(Names(), NameList{"x.dat"});
}

}  // namespace
}  // namespace dat
