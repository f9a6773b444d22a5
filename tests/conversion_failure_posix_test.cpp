// Failures of the copy that need the operating system's help to provoke: a folder the program
// may not write into, and a write the system refuses half-way (a file size limit). Each case runs
// the loop in a child process, so the limits and the lowered privileges stay there.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/conversion_loop.h"
#include "app/copy_path.h"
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
// `reason`, and that the question afterwards carries the program's title.
int ConvertExpectingFailure(const std::filesystem::path& chosen, std::string_view reason) {
  FakeDesktop desktop;
  Declarations tables;
  ConversionLoop loop(desktop, tables);
  desktop.Choose(chosen);
  desktop.Answer(Answer::kYes);
  desktop.Answer(Answer::kOk);
  desktop.Answer(Answer::kNo);
  try {
    loop.Form_Load();
  } catch (...) {
    return 1;
  }
  if (desktop.boxes.size() != 3) return 2;
  const std::string& text = desktop.boxes[1].text;
  const std::string copy = PathText(CopyPathFor(chosen));
  if (text.find(copy) == std::string::npos || text.find(reason) == std::string::npos) {
    std::cerr << "failure box: " << text << "\n";
    return 3;
  }
  if (desktop.boxes[2].caption != kProgramTitle) return 4;
  return 0;
}

TEST(ConversionFailure, ReadOnlyFolder) {
  TempDir dir;
  const auto chosen = dir / "site1.dat";
  std::filesystem::copy_file(test::Fixture("dat/site1.dat"), chosen);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const std::string before = Listing(dir.path());
  const int status = InChild([&] {
    // Root may write anywhere; become an ordinary user for this case.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
    return ConvertExpectingFailure(chosen, "Permission denied");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Listing(dir.path()), before) << "no copy and no temporary file";
  EXPECT_EQ(ReadBytes(chosen), ReadBytes(test::Fixture("dat/site1.dat")));
}

TEST(ConversionFailure, WriteRefusedHalfWayKeepsTheEarlierCopy) {
  TempDir dir;
  const auto chosen = dir / "site1.dat";
  std::filesystem::copy_file(test::Fixture("dat/site1.dat"), chosen);
  const auto copy = dir / "site1_converted.dat";
  test::WriteBytes(copy, "an earlier copy\n");
  const int status = InChild([&] {
    // Any write past 600 bytes fails (the converted copy is longer): a short write.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{600, 600};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    return ConvertExpectingFailure(chosen, "File too large");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadBytes(copy), "an earlier copy\n") << "the file at the copy path stays as it was";
  EXPECT_EQ(Listing(dir.path()), "site1.dat\nsite1_converted.dat\n") << "no temporary file left";
}

}  // namespace
}  // namespace dat
