// The pass in a hostile folder: links, special and huge files, UTF-16, a folder the program may
// not write into, a write the system refuses half-way. Each case runs the loop in a child process
// (so limits and lowered privileges stay there) and must end in the failure box, with the chosen
// file and everything else in the folder as they were and no temporary file left.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "app/conversion_loop.h"
#include "app/copy_path.h"
#include "app/program.h"
#include "fake_desktop.h"
#include "test_support.h"

namespace dat {
namespace {

using test::FakeDesktop;
using test::Listing;
using test::ReadBytes;
using test::TempDir;

// Runs `body` in a child process and returns the child's exit status (0 = all its checks held).
int InChild(const std::function<int()>& body) {
  std::cout.flush();
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Converts `chosen` through the loop and checks that the failure box names the copy and
// `reason`, and that the question afterwards carries the program's title. A failure known
// from reading the file, or from looking at its copy path, comes before the confirmation; one
// of writing the copy after it.
int ConvertExpectingFailure(const std::filesystem::path& chosen, std::string_view reason) {
  FakeDesktop desktop;
  ConversionLoop loop(desktop, Windows1252(), platform::System());
  desktop.Choose(chosen);
  desktop.Answer(Answer::kYes);  // the confirmation, or the failure box (an OK box)
  desktop.Answer(Answer::kNo);   // the failure box, or "another file?"
  desktop.Answer(Answer::kNo);   // "another file?" after a confirmation
  try {
    loop.Form_Load();
  } catch (test::ScriptExhausted&) {
    return 1;
  }
  const bool confirmed = desktop.boxes.size() == 3;
  if (!confirmed && desktop.boxes.size() != 2) return 2;
  if (confirmed && desktop.boxes[0].text.find("Do you wish to ") == std::string::npos) return 5;
  const std::string& text = desktop.boxes[desktop.boxes.size() - 2].text;
  const std::string copy = PathText(CopyPathFor(chosen));
  if (text.find(copy) == std::string::npos || text.find(reason) == std::string::npos) {
    std::cerr << "failure box: " << text << "\n";
    return 3;
  }
  if (desktop.boxes.back().caption != kProgramTitle) return 4;
  return 0;
}

struct FailureCase {
  const char* name;
  // Makes the folder's files around the chosen one (dir/site1.dat, a copy of the fixture).
  std::function<void(const TempDir& dir)> setup;
  std::string_view reason;  // part of the failure box's text
  enum Child { kAsIs, kAsNobody, kFileSizeLimit } child = kAsIs;
  const char* chosen = "site1.dat";
};

TEST(ConversionFailure, EndsInTheFailureBoxAndWritesNothing) {
  const std::string site = ReadBytes(test::Fixture("dat/site1.dat"));
  namespace fs = std::filesystem;
  const FailureCase cases[] = {
      {"read-only folder", [](const TempDir& dir) { chmod(dir.path().c_str(), 0555); },
       "Permission denied", FailureCase::kAsNobody},
      {"write refused half-way keeps the earlier copy",
       [](const TempDir& dir) { test::WriteBytes(dir / "site1_converted.dat", "an earlier copy\n"); },
       "File too large", FailureCase::kFileSizeLimit},
      {"copy path a link to the chosen file",
       [](const TempDir& dir) { fs::create_symlink("site1.dat", dir / "site1_converted.dat"); },
       "under another name"},
      {"copy path a hard link to the chosen file",
       [](const TempDir& dir) { fs::create_hard_link(dir / "site1.dat", dir / "site1_converted.dat"); },
       "under another name"},
      {"chosen file a link to the copy path, the only copy of its data",
       [](const TempDir& dir) {
         fs::rename(dir / "site1.dat", dir / "site1_converted.dat");
         fs::create_symlink("site1_converted.dat", dir / "site1.dat");
       },
       "under another name"},
      {"copy path a folder", [](const TempDir& dir) { fs::create_directory(dir / "site1_converted.dat"); },
       "Is a directory"},
      {"chosen file a FIFO", [](const TempDir& dir) { mkfifo((dir / "pipe.dat").c_str(), 0600); },
       "It is not a regular file", FailureCase::kAsIs, "pipe.dat"},
      {"chosen file a link to a device",
       [](const TempDir& dir) { fs::create_symlink("/dev/zero", dir / "zero.dat"); },
       "It is not a regular file", FailureCase::kAsIs, "zero.dat"},
      {"chosen file huge", [](const TempDir& dir) {
         { std::ofstream(dir / "huge.dat", std::ios::binary); }
         fs::resize_file(dir / "huge.dat", std::uint64_t{1} << 40);  // sparse
       },
       "larger than 256 MB", FailureCase::kAsIs, "huge.dat"},
      {"chosen file in UTF-16",
       [](const TempDir& dir) { test::WriteBytes(dir / "wide.dat", std::string("[\0V\0]\0\r\0\n\0", 10)); },
       "UTF-16", FailureCase::kAsIs, "wide.dat"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::WriteBytes(dir / "site1.dat", site);
    c.setup(dir);
    const auto chosen = dir / c.chosen;
    const std::string before = Listing(dir.path());
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (fs::is_regular_file(entry.path()) && fs::file_size(entry.path()) < 1000000) {
        contents[entry.path().filename().string()] = ReadBytes(entry.path());
      }
    }
    const int status = InChild([&] {
      if (c.child == FailureCase::kAsNobody && geteuid() == 0 &&
          (setgid(65534) != 0 || setuid(65534) != 0)) {
        return 10;  // root may write anywhere: become an ordinary user for this case
      }
      if (c.child == FailureCase::kFileSizeLimit) {
        // Any write past 600 bytes fails (the converted copy is longer): a short write.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{600, 600};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
      }
      return ConvertExpectingFailure(chosen, c.reason);
    });
    EXPECT_EQ(status, 0);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(Listing(dir.path()), before) << "no copy and no temporary file";
    for (const auto& [name, bytes] : contents) EXPECT_EQ(ReadBytes(dir / name), bytes) << name;
  }
}

}  // namespace
}  // namespace dat
