// A replacement on Windows, against real files in a temporary folder: the new file is open and
// bound to its handle until it is put in place under the target's name (a hard link made over
// whatever entry is there), so that a hard link at the path is replaced and never written, the
// attributes of a replaced file are kept, and no other name is left in the folder. And the
// system's words for a failure, as a message says them.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datfile/file_io.h"
#include "test_support.h"

namespace dat {
namespace {

namespace fs = std::filesystem;
using NameList = std::vector<std::string>;

class ReplacementWin32Test : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return folder_ / name; }
  std::string Bytes(const std::string& name) const { return test::ReadBytes(At(name)); }

  NameList Names() const {
    NameList names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  bool Replace(const std::string& name, std::string_view bytes) const {
    Result<Replacement> replacement = Replacement::Write(At(name), bytes, Flush::kEach, platform::System());
    Result<void> placed = replacement ? replacement->Finish() : Unexpected(replacement.error());
    EXPECT_TRUE(placed) << name << ": " << (placed ? "" : placed.error().Message());
    return placed.has_value();
  }

  DWORD Attributes(const std::string& name) const {
    return ::GetFileAttributesW(At(name).c_str());
  }

  test::TempDir folder_;
};

TEST_F(ReplacementWin32Test, AHardLinkAtThePathIsReplacedNeverWritten) {
  test::WriteBytes(At("real.dat"), "[S]\r\nk=1\r\n");
  ASSERT_TRUE(::CreateHardLinkW(At("hard.dat").c_str(), At("real.dat").c_str(), nullptr));
  ASSERT_TRUE(Replace("hard.dat", "[S]\r\nk=2\r\n"));
  EXPECT_EQ(Bytes("hard.dat"), "[S]\r\nk=2\r\n");
  EXPECT_EQ(Bytes("real.dat"), "[S]\r\nk=1\r\n") << "the file the link shares is never written";
  EXPECT_NE((*FactsOf(At("hard.dat"), false, platform::System()))->id, (*FactsOf(At("real.dat"), false, platform::System()))->id);
  EXPECT_EQ(Names(), (NameList{"hard.dat", "real.dat"}));
}

TEST_F(ReplacementWin32Test, TheCopyIsOneFileUnderTheTargetsNameOnly) {
  // Put in place as a second name of the open file, whose temporary name then goes: what stays
  // is a file of its own, open to anyone, under one name.
  for (const char* moment : {"new", "replacing"}) {
    SCOPED_TRACE(moment);
    ASSERT_TRUE(Replace("copy.dat", std::string("bytes ") + moment));
    EXPECT_EQ(Names(), NameList{"copy.dat"});
    EXPECT_EQ(Bytes("copy.dat"), std::string("bytes ") + moment);
    const HANDLE file = ::CreateFileW(At("copy.dat").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "still open elsewhere: " << ::GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(::GetFileInformationByHandle(file, &info));
    ::CloseHandle(file);
    EXPECT_EQ(info.nNumberOfLinks, 1u);
  }
}

TEST_F(ReplacementWin32Test, AReplacedFileKeepsItsAttributes) {
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  test::WriteBytes(At("kept.dat"), "[S]\r\nk=1\r\n");
  ASSERT_TRUE(::SetFileAttributesW(At("kept.dat").c_str(), kept));
  ASSERT_TRUE(Replace("kept.dat", "[S]\r\nk=2\r\n"));
  EXPECT_EQ(Attributes("kept.dat") & kept, kept);
  EXPECT_EQ(Bytes("kept.dat"), "[S]\r\nk=2\r\n");

  ASSERT_TRUE(Replace("plain.dat", "[S]\r\n"));
  EXPECT_EQ(Attributes("plain.dat") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
  EXPECT_EQ(Names(), (NameList{"kept.dat", "plain.dat"}));
}

// The system's words for a reason end a sentence of ours: without their own full stop and line
// break.
TEST(IoErrorWin32, TheSystemsWordsEndOneSentence) {
  const std::string message =
      IoError{std::error_code(ERROR_ACCESS_DENIED, std::system_category()), "read", L"x.dat"}.Message();
  EXPECT_EQ(message.rfind("Could not read \"x.dat\": ", 0), 0u) << message;
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  ASSERT_GE(message.size(), 2u);
  EXPECT_EQ(message.back(), '.') << message;
  EXPECT_NE(message[message.size() - 2], '.') << message;
}

}  // namespace
}  // namespace dat
