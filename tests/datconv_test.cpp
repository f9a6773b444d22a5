// The batch converter, run as a process on fixture files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "test_support.h"

namespace dat {
namespace {

using test::Fixture;
using test::Listing;
using test::ReadBytes;
using test::TempDir;

struct Result {
  int status = -1;
  std::string output;  // stdout and stderr together
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs datconv; its standard output goes to `stdout_to` when given (else it is captured too).
Result Datconv(const std::vector<std::string>& args, const std::string& stdout_to = {}) {
  std::string command = Quote(DATCONV_EXE);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " 2>&1";
  if (!stdout_to.empty()) command += " >" + Quote(stdout_to);
  Result result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string CopyIn(const TempDir& dir, std::string_view fixture) {
  const auto target = dir / std::string(fixture);
  std::filesystem::copy_file(Fixture(std::filesystem::path("dat") / fixture), target);
  return target.string();
}

TEST(Datconv, UsageHelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string_view says;
  } cases[] = {
      {{"--help"}, 0, "Usage: datconv [--dry-run] FILE..."},
      {{"-h"}, 0, "Exit status: 0 when every file was converted"},
      {{"--version"}, 0, "datconv 1.0.0"},
      {{}, 2, "no FILE given"},
      {{"--dry-run"}, 2, "no FILE given"},
      {{"--frobnicate", "x.dat"}, 2, "unknown option --frobnicate"},
  };
  for (const auto& c : cases) {
    const Result r = Datconv(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST(Datconv, ConvertsEachFileIntoItsCopy) {
  TempDir dir;
  const std::string site1 = CopyIn(dir, "site1.dat");
  const std::string original = ReadBytes(site1);
  const Result r = Datconv({site1});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, site1 + " -> " + (dir / "site1_converted.dat").string() +
                          ": 11 lines renumbered\n"
                          "  left unconverted: Macro(7): 87 JUMP 88\n"
                          "  left unconverted: Macro(10): 87  88\n");
  EXPECT_EQ(ReadBytes(dir / "site1_converted.dat"), ReadBytes(Fixture("dat/site1_converted.golden.dat")));
  EXPECT_EQ(ReadBytes(site1), original);
}

TEST(Datconv, DryRunWritesNothingAndTellsWhatWouldChange) {
  TempDir dir;
  const std::string site2 = CopyIn(dir, "site2.dat");
  const Result r = Datconv({"--dry-run", site2});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, site2 + " -> " + (dir / "site2_converted.dat").string() +
                          ": 1 line would be renumbered (dry run, nothing written)\n"
                          "  Macro(1): 95 96 -> 92 93\n");
  EXPECT_EQ(Listing(dir.path()), "site2.dat\n");
}

TEST(Datconv, RefusesAndFailsFileByFileAndSaysWhy) {
  TempDir dir;
  const std::string good = CopyIn(dir, "site2.dat");
  const std::string converted = CopyIn(dir, "converted.dat");
  const std::string missing = (dir / "missing.dat").string();
  std::filesystem::create_directory(dir / "folder.dat");
  const Result r = Datconv({converted, missing, (dir / "folder.dat").string(), good});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(converted + ": refused: already converted for use with Version 8.053"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("datconv: " + missing + ": no such file"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("folder.dat: is a folder"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("datconv: 3 of 4 files not converted"), std::string::npos) << r.output;
  EXPECT_EQ(Listing(dir.path()), "converted.dat\nfolder.dat\nsite2.dat\nsite2_converted.dat\n");
}

TEST(Datconv, AReportThatCannotBeWrittenIsAFailure) {
  // Standard output on a full device: whatever was done, the lost report makes it a failure,
  // said on stderr. The copy itself is still made (it does not depend on the report).
  TempDir dir;
  const std::string file = CopyIn(dir, "site2.dat");
  const auto copy = dir / "site2_converted.dat";
  const struct {
    std::vector<std::string> args;
    bool copy_made;
  } cases[] = {
      {{file}, true},
      {{"--dry-run", file}, false},
      {{"--help"}, false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(copy);
    const Result r = Datconv(c.args, "/dev/full");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("datconv: could not write the report to standard output: No space "
                            "left on device"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(std::filesystem::exists(copy), c.copy_made) << c.args.front();
  }
}

}  // namespace
}  // namespace dat
