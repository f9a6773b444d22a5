// The batch converter, run as a process on fixture files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "exfat_stick.h"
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

// Runs datconv (or `shell_command` in its place); its standard output goes to `stdout_to` when
// given (else it is captured too).
Result Datconv(const std::vector<std::string>& args, const std::string& stdout_to = {},
               const std::string& shell_command = {}) {
  std::string command = shell_command.empty() ? Quote(DATCONV_EXE) : "(" + shell_command + ")";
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

// What datconv prints for site2.dat (its copy's path follows "-> ").
std::string Site2Report(const std::string& file, const std::string& copy, bool dry_run) {
  return file + " -> " + copy + ": 1 line " +
         (dry_run ? "would be renumbered (dry run, nothing written)" : "renumbered") +
         "\n"
         "  [Version] OrvelVersion: \"7.20\" -> \"800\"\n"
         "  [Version] FirmwareVersion: added \"800\"\n"
         "  [Version] Converted: added \"800\"\n"
         "  [Macros] Macro(1): \"95 96\" -> \"92 93\"\n"
         "  [Macros] Macro(2) to Macro(40): added empty\n"
         "  [Macros] ShortMacro(1) to ShortMacro(50): added empty\n"
         "  [Macros] ExtendedMacro(1): removed \"87\"\n"
         "  [Macros] ExtendedMacro(2): removed \"88\"\n";
}

TEST(Datconv, UsageHelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string_view says;
  } cases[] = {
      {{"--help"}, 0, "Usage: datconv [-n|--dry-run] [-r|--recursive] [--replace] FILE|DIR..."},
      {{"--help"}, 0, "      --replace     replace a copy that differs from the copy made now\n"},
      {{"--check", "--replace", "x.dat"}, 2, "takes no --replace"},
      {{"-h"}, 0, "Exit status: 0 when every file was converted"},
      {{"--version"}, 0, "datconv 1.0.0"},
      {{"-V"}, 0, "datconv 1.0.0 (Dat File Converter)\n"},
      {{}, 2, "no FILE given"},
      {{"--dry-run"}, 2, "no FILE given"},
      {{"--check", "--dry-run", "x.dat"}, 2, "takes no --dry-run"},
      {{"--frobnicate", "x.dat"}, 2, "unknown option --frobnicate"},
      {{"-\x1b[2J"}, 2, "unknown option -\\x1B[2J"},
      // "--" ends the options: what follows is a FILE, whatever it looks like (none is there).
      {{"--"}, 2, "no FILE given"},
      {{"--", "--frobnicate"}, 1, "datconv: --frobnicate: Could not read \"--frobnicate\": There is no such file."},
      {{"--", "-V"}, 1, "datconv: -V: Could not read \"-V\": There is no such file."},
      {{"--", "--"}, 1, "datconv: --: Could not read \"--\": There is no such file."},
      {{"-n", "--", "-r"}, 1, "datconv: -r: Could not read \"-r\": There is no such file."},
  };
  for (const auto& c : cases) {
    const Result r = Datconv(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

TEST(Datconv, ConvertsEachFileIntoItsCopyAndListsEveryChange) {
  TempDir dir;
  const std::string site1 = CopyIn(dir, "site1.dat");
  const std::string original = ReadBytes(site1);
  const Result r = Datconv({site1});
  EXPECT_EQ(r.status, 1) << "a copy with lines in the old codes is not converted fully\n" << r.output;
  EXPECT_EQ(r.output, site1 + " -> " + (dir / "site1_converted.dat").string() +
                          ": 11 lines renumbered\n"
                          "  [Version] OrvelVersion: \"7.20\" -> \"800\"\n"
                          "  [Version] FirmwareVersion: \"720\" -> \"800\"\n"
                          "  [Version] Converted: \"0\" -> \"800\"\n"
                          "  [Macros] Macro(1): \"87 88 NONE 331\" -> \"331 332 NONE 87\"\n"
                          "  [Macros] Macro(2): \"STORED 95 334 12\" -> \"STORED 92 334 12\"\n"
                          "  [Macros] Macro(3): \"none 87\" -> \"NONE 331\"\n"
                          "  [Macros] Macro(4): \"94 336 337 338\" -> \"338 698 699 700\"\n"
                          "  [Macros] Macro(6): \"109 115 102 101\" -> \"108 114 100 98\"\n"
                          "  [Macros] Macro(8): \"087 0012 -87\" -> \"331 0012 -87\"\n"
                          "  [Macros] Macro(9): \"90 91\" -> \"334 335\"\n"
                          "  [Macros] Macro(11) to Macro(40): added empty\n"
                          "  [Macros] ShortMacro(2): \"100 200 300\" -> \"97 200 300\"\n"
                          "  [Macros] ShortMacro(3) to ShortMacro(50): added empty\n"
                          "  [Macros] ExtendedMacro(1): \"331 332 333\" -> \"87 88 89\"\n"
                          "  [Macros] ExtendedMacro(2): \"stored 113\" -> \"STORED 112\"\n"
                          "  [Macros] ExtendedMacro(3) to ExtendedMacro(15): added empty\n"
                          "  left unconverted: Macro(7): \"87 JUMP 88\"\n"
                          "  left unconverted: Macro(10): \"87  88\"\n"
                          "  not fully converted: the copy holds the lines left unconverted in the "
                          "old firmware's codes; correct them before it is loaded\n");
  EXPECT_EQ(ReadBytes(dir / "site1_converted.dat"), ReadBytes(Fixture("dat/site1_converted.golden.dat")));
  EXPECT_EQ(ReadBytes(site1), original);
}

TEST(Datconv, DryRunWritesNothingAndTellsWhatWouldChange) {
  TempDir dir;
  const std::string site2 = CopyIn(dir, "site2.dat");
  const Result r = Datconv({"--dry-run", site2});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, Site2Report(site2, (dir / "site2_converted.dat").string(), true));
  EXPECT_EQ(Listing(dir.path()), "site2.dat\n");
}

TEST(Datconv, ShowsTextInTheTerminalsEncodingAndEscapesControlCharacters) {
  TempDir dir;
  const auto file = dir / "caf\xC3\xA9\n.dat";  // a UTF-8 name with a line break in it
  test::WriteBytes(file, "[Macros]\r\nMacro(1)=87 \xE9t\xE9 \x80\r\n");  // Windows-1252 text
  const Result r = Datconv({"--dry-run", file.string()});
  EXPECT_EQ(r.status, 1) << r.output;  // its line would stay in the old codes
  EXPECT_NE(r.output.find("caf\xC3\xA9\\n.dat -> "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("left unconverted: Macro(1): \"87 \xC3\x89T\xC3\x89 \xE2\x82\xAC\""),
            std::string::npos)
      << r.output;
}

TEST(Datconv, RefusesAndFailsFileByFileAndSaysWhy) {
  TempDir dir;
  const std::string good = CopyIn(dir, "site2.dat");
  const std::string converted = CopyIn(dir, "converted.dat");
  const std::string missing = (dir / "missing.dat").string();
  ASSERT_EQ(mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
  const Result r = Datconv({converted, missing, (dir / "pipe.dat").string(), good});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(converted + ": refused: already converted for use with Version 8.053"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("datconv: " + missing + ": Could not read \"" + missing +
                          "\": There is no such file."),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("pipe.dat\": It is not a regular file."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("datconv: 3 of 4 files not converted"), std::string::npos) << r.output;
  EXPECT_EQ(Listing(dir.path()), "converted.dat\npipe.dat\nsite2.dat\nsite2_converted.dat\n");
}

// What each kind of file gets from each mode: its words and the exit status. A file refused or a
// copy left with lines in the old codes is a failure (1); --check compares a converted copy
// given to it with its own copy, as ever.
TEST(Datconv, RefusalsPartialCopiesAndReplacedCopiesInEachMode) {
  const std::string own_refusal =
      ": refused: already a converted copy (Converted=800); converting it again would renumber its "
      "macro lines a second time\n";
  const std::string no_section = ": refused: not a dat file: it has neither a [Version] nor a [Macros] section";
  const struct {
    std::string name;
    std::string fixture;  // copied in as the file given
    bool copy_there;      // a copy edited by hand is at the copy path
    std::string mode;     // "", or options separated by blanks ("--dry-run --replace")
    int status;
    std::string says;     // follows the file's path in the report
    std::string listing;
  } cases[] = {
      {"own copy", "own_copy.dat", false, "", 1, own_refusal, "own_copy.dat\n"},
      {"own copy, dry run", "own_copy.dat", false, "--dry-run", 1, own_refusal, "own_copy.dat\n"},
      {"own copy, check: compared with its own copy", "own_copy.dat", false, "--check", 1,
       " -> COPY: no copy\n", "own_copy.dat\n"},
      {"no section", "notes.dat", false, "", 1, no_section + "\n", "notes.dat\n"},
      {"no section, dry run", "notes.dat", false, "--dry-run", 1, no_section + "\n", "notes.dat\n"},
      {"no section, check", "notes.dat", false, "--check", 1, no_section + ", so it has no copy\n",
       "notes.dat\n"},
      {"lines left in the old codes", "site1.dat", false, "", 1,
       "  left unconverted: Macro(10): \"87  88\"\n  not fully converted: the copy holds the lines "
       "left unconverted in the old firmware's codes; correct them before it is loaded\n",
       "site1.dat\nsite1_converted.dat\n"},
      {"lines left in the old codes, dry run", "site1.dat", false, "--dry-run", 1,
       "  left unconverted: Macro(10): \"87  88\"\n  not fully converted: the copy would hold the "
       "lines left unconverted in the old firmware's codes, to be corrected before it is loaded\n",
       "site1.dat\n"},
      {"a copy edited by hand is kept", "site2.dat", true, "", 1,
       "datconv: COPY: kept: it differs from the copy made now from FILE (corrected by hand, or "
       "made from an older file); give --replace to replace it\n",
       "site2.dat\nsite2_converted.dat\n"},
      {"a copy edited by hand is kept, dry run", "site2.dat", true, "--dry-run", 1,
       "datconv: COPY: would be kept: it differs from the copy made now from FILE",
       "site2.dat\nsite2_converted.dat\n"},
      {"a copy replaced as asked", "site2.dat", true, "--replace", 0,
       " -> COPY: 1 line renumbered, the copy replaced an existing file\n",
       "site2.dat\nsite2_converted.dat\n"},
      {"a copy replaced as asked, dry run", "site2.dat", true, "--dry-run --replace", 0,
       " -> COPY: 1 line would be renumbered, the copy replacing an existing file (dry run, nothing "
       "written)\n",
       "site2.dat\nsite2_converted.dat\n"},
      {"nothing at the copy path", "site2.dat", false, "", 0, " -> COPY: 1 line renumbered\n",
       "site2.dat\nsite2_converted.dat\n"},
      {"a line too long to convert is kept, not counted", "long_line.dat", false, "", 1,
       " -> COPY: 1 line renumbered\n", "long_line.dat\nlong_line_converted.dat\n"},
      {"a value that reads as empty", "default.dat", false, "", 0,
       "  [Macros] Macro(4): \"Default\" -> \"\"\n", "default.dat\ndefault_converted.dat\n"},
      {"a key added empty alone, then a run after a key that is there", "sparse.dat", false, "", 0,
       "  [Macros] Macro(2): added \"\"\n  [Macros] Macro(4) to Macro(40): added empty\n",
       "sparse.dat\nsparse_converted.dat\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = CopyIn(dir, c.fixture);
    const std::string copy = file.substr(0, file.size() - 4) + "_converted.dat";
    if (c.copy_there) test::WriteBytes(copy, "edited by hand\n");
    std::vector<std::string> args;
    std::istringstream options(c.mode);
    for (std::string option; options >> option;) args.push_back(option);
    args.push_back(file);
    const Result r = Datconv(args);
    EXPECT_EQ(r.status, c.status) << r.output;
    std::string says = c.says;
    if (const std::size_t at = says.find("COPY"); at != std::string::npos) says.replace(at, 4, copy);
    if (const std::size_t at = says.find("FILE"); at != std::string::npos) says.replace(at, 4, file);
    const bool whole = says.rfind("  ", 0) == 0 || says.rfind("datconv: ", 0) == 0;
    EXPECT_NE(r.output.find(whole ? says : file + says), std::string::npos) << r.output;
    EXPECT_EQ(Listing(dir.path()), c.listing);
    if (c.copy_there && c.mode != "--replace") {
      EXPECT_EQ(ReadBytes(copy), "edited by hand\n");
    }
  }
}

// The folder of a run that another file or link shares with the chosen file: whatever it holds,
// no input is ever written, a refusal names both paths, and --dry-run foresees the same outcome.
TEST(Datconv, NeverWritesAnInputWhateverTheFolderHolds) {
  namespace fs = std::filesystem;
  const std::string site = ReadBytes(Fixture("dat/site2.dat"));
  const struct {
    const char* name;
    std::function<void(const TempDir&)> setup;  // around dir/a.dat, a copy of site2.dat
    std::vector<std::string> args;              // names in dir
    int status;
    std::vector<std::string> says;
    std::string listing;
  } cases[] = {
      {"copy path a link to the file",
       [](const TempDir& d) { fs::create_symlink("a.dat", d / "a_converted.dat"); },
       {"a.dat"}, 1, {"Could not write the copy \"", "a_converted.dat\": it is \"", "a.dat\" under another name"},
       "a.dat\na_converted.dat\n"},
      {"the only copy of the data behind a link",
       [](const TempDir& d) {
         fs::rename(d / "a.dat", d / "a_converted.dat");
         fs::create_symlink("a_converted.dat", d / "a.dat");
       },
       {"a.dat"}, 1, {"under another name"}, "a.dat\na_converted.dat\n"},
      {"copy path a hard link to the file",
       [](const TempDir& d) { fs::create_hard_link(d / "a.dat", d / "a_converted.dat"); },
       {"a.dat"}, 1, {"under another name"}, "a.dat\na_converted.dat\n"},
      {"copy path a link to another input",
       [](const TempDir& d) {
         test::WriteBytes(d / "b.dat", "[Version]\r\n");
         fs::create_symlink("b.dat", d / "a_converted.dat");
       },
       {"a.dat", "b.dat"}, 1, {"a_converted.dat\": it is \"", "b.dat\" under another name"},
       "a.dat\na_converted.dat\nb.dat\nb_converted.dat\n"},
      {"copy path a link to another input named as a copy: an input, not the file's copy",
       [](const TempDir& d) {
         test::WriteBytes(d / "b_converted.dat", "[Version]\r\n");
         fs::create_symlink("b_converted.dat", d / "a_converted.dat");
       },
       {"a.dat", "b_converted.dat"}, 1,
       {"a_converted.dat\": it is \"", "b_converted.dat\" under another name",
        "b_converted.dat -> "},
       "a.dat\na_converted.dat\nb_converted.dat\nb_converted_converted.dat\n"},
      {"copy path the file behind another input given as a link",
       [](const TempDir& d) {
         test::WriteBytes(d / "a_converted.dat", "[Version]\r\n");
         fs::create_symlink("a_converted.dat", d / "b.dat");
       },
       {"a.dat", "b.dat"}, 1, {"a_converted.dat\": it is \"", "b.dat\" under another name"},
       "a.dat\na_converted.dat\nb.dat\nb_converted.dat\n"},
      {"copy path a folder given too: a folder is no input",
       [](const TempDir& d) { fs::create_directory(d / "a_converted.dat"); },
       {"a.dat", "a_converted.dat"}, 1, {"Could not replace \"", "Is a directory"},
       "a.dat\na_converted.dat\n"},
      {"copy path a dangling link: replaced, and said so",
       [](const TempDir& d) { fs::create_symlink("nowhere.dat", d / "a_converted.dat"); },
       {"a.dat"}, 0, {"a_converted.dat: 1 line ", ", the copy replac"}, "a.dat\na_converted.dat\n"},
      {"copy path a link to a file outside: the link is replaced",
       [](const TempDir& d) {
         fs::create_directory(d / "outside");
         test::WriteBytes(d / "outside" / "x.txt", "not mine\n");
         fs::create_symlink("outside/x.txt", d / "a_converted.dat");
       },
       {"a.dat"}, 0, {"a_converted.dat: 1 line "}, "a.dat\na_converted.dat\noutside\n"},
      {"two files with one copy path",
       [](const TempDir& d) { test::WriteBytes(d / "a.txt", "[Version]\r\n"); },
       {"a.dat", "a.txt"}, 1, {"a.txt: Could not write the copy", "it is already the copy of \""},
       "a.dat\na.txt\na_converted.dat\n"},
      {"two files with one copy path, the first refused: the second has it",
       [](const TempDir& d) {
         test::WriteBytes(d / "a.dat", "[Version]\r\nConverted=800\r\n");
         test::WriteBytes(d / "a.txt", "[Version]\r\n");
       },
       {"a.dat", "a.txt"}, 1, {"a.dat: refused", "a.txt -> "}, "a.dat\na.txt\na_converted.dat\n"},
      {"short names with one copy path",
       [](const TempDir& d) {
         fs::rename(d / "a.dat", d / "ab");
         test::WriteBytes(d / "x", "[Version]\r\n");
       },
       {"ab", "x"}, 1, {"it is already the copy of \""}, "_converted.dat\nab\nx\n"},
      {"the copy path given as an input: the copy given with its file, kept as it differs",
       [](const TempDir& d) { test::WriteBytes(d / "a_converted.dat", "[Version]\r\n"); },
       {"a.dat", "a_converted.dat"}, 1,
       {"a_converted.dat: ", "kept: it differs from the copy made now from ", "give --replace",
        "Skipped 1 file whose names end in _converted.dat"},
       "a.dat\na_converted.dat\n"},
      {"copy path a folder",
       [](const TempDir& d) { fs::create_directory(d / "a_converted.dat"); },
       {"a.dat"}, 1, {"Could not replace \"", "Is a directory"}, "a.dat\na_converted.dat\n"},
      {"a UTF-8 mark before a converted file's version",
       [](const TempDir& d) { test::WriteBytes(d / "a.dat", "\xEF\xBB\xBF[Version]\r\nConverted=8053\r\n"); },
       {"a.dat"}, 1, {"refused: already converted"}, "a.dat\n"},
  };
  for (const auto& c : cases) {
    for (const bool dry_run : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (dry_run ? " (dry run)" : ""));
      TempDir dir;
      test::WriteBytes(dir / "a.dat", site);
      c.setup(dir);
      std::map<std::string, std::string> inputs;
      std::vector<std::string> args;
      if (dry_run) args.push_back("--dry-run");
      for (const std::string& name : c.args) {
        if (fs::is_regular_file(dir / name)) inputs[name] = ReadBytes(dir / name);
        args.push_back((dir / name).string());
      }
      const std::string before = Listing(dir.path());
      const Result r = Datconv(args);
      EXPECT_EQ(r.status, c.status) << r.output;
      for (const std::string& says : c.says) EXPECT_NE(r.output.find(says), std::string::npos) << r.output;
      for (const auto& [name, bytes] : inputs) EXPECT_EQ(ReadBytes(dir / name), bytes) << name;
      EXPECT_EQ(Listing(dir.path()), dry_run ? before : c.listing) << "nothing else is left behind";
      if (fs::exists(dir / "outside")) {
        EXPECT_EQ(ReadBytes(dir / "outside" / "x.txt"), "not mine\n");
      }
    }
  }
}

TEST(Datconv, ConvertsTheDatFilesOfAFolderInNameOrder) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "site" / "sub");
  for (const char* name : {"b.dat", "A.DAT", "sub/c.Dat", "sub/b.dat"}) {
    fs::copy_file(Fixture("dat/site2.dat"), dir / "site" / name);
  }
  test::WriteBytes(dir / "site" / "notes.txt", "not a dat file\n");
  test::WriteBytes(dir / "site" / "old_CONVERTED.dat", "[Version]\r\n");
  test::WriteBytes(dir / "site" / "_converted.dat", "[Version]\r\n");  // the suffix alone: a copy
  const auto folder = (dir / "site").string();

  Result r = Datconv({folder});
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string a = (dir / "site" / "A.DAT").string(), b = (dir / "site" / "b.dat").string();
  EXPECT_EQ(r.output, Site2Report(a, (dir / "site" / "A_converted.dat").string(), false) +
                          Site2Report(b, (dir / "site" / "b_converted.dat").string(), false) +
                          "Skipped 2 files whose names end in _converted.dat (copies).\n");
  EXPECT_FALSE(fs::exists(dir / "site" / "sub" / "c_converted.dat")) << "sub-folders only with -r";

  r = Datconv({"-r", folder});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(dir / "site" / "sub" / "c_converted.dat"));
  EXPECT_TRUE(fs::exists(dir / "site" / "sub" / "b_converted.dat")) << "the same name in another folder";
  EXPECT_NE(r.output.find("Skipped 4 files whose names end in _converted.dat"), std::string::npos)
      << r.output;
  EXPECT_EQ(Listing(dir / "site"),
            "A.DAT\nA_converted.dat\n_converted.dat\nb.dat\nb_converted.dat\nnotes.txt\n"
            "old_CONVERTED.dat\nsub\n");
}

// A folder of a recursive run that cannot be listed whole is a failure, told, never a silent gap:
// here each level being listed holds a file descriptor, and the limit stops it deep down.
TEST(Datconv, AFolderThatCannotBeListedWholeIsAFailure) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path site = dir / "site";
  fs::path deep = site;
  for (int level = 0; level < 12; ++level) deep /= "d";
  fs::create_directories(deep);
  fs::copy_file(Fixture("dat/site2.dat"), site / "top.dat");
  fs::copy_file(Fixture("dat/site2.dat"), deep / "deep.dat");
  const Result r =
      Datconv({}, {}, "ulimit -n 8; exec " + Quote(DATCONV_EXE) + " -r " + Quote(site.string()));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(site.string() + ": could not list the folder: Too many open files\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::exists(site / "top_converted.dat")) << "the files found are converted";
}

TEST(Datconv, CheckComparesExistingCopiesKeyByKey) {
  TempDir dir;
  const std::string site1 = CopyIn(dir, "site1.dat");
  const std::string site2 = CopyIn(dir, "site2.dat");
  const auto copy1 = dir / "site1_converted.dat";
  ASSERT_EQ(Datconv({site1}).status, 1);  // made, with two lines left unconverted

  // A copy that matches, written with other spacing and a comment: the format reads the same.
  std::string respaced = ReadBytes(copy1);
  respaced.insert(0, "; checked by hand\r\n");
  respaced.replace(respaced.find("OrvelVersion=800"), 16, "OrvelVersion = 800");
  test::WriteBytes(copy1, respaced);
  const std::string before = Listing(dir.path());
  Result r = Datconv({"--check", site1, site2});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find(site1 + " -> " + copy1.string() + ": matches\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(site2 + " -> " + (dir / "site2_converted.dat").string() + ": no copy\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(Listing(dir.path()), before) << "a check writes nothing";

  // Every copy matches: no summary of copies that do not.
  ASSERT_EQ(Datconv({site2}).status, 0);
  r = Datconv({"--check", site1, site2});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("do not match"), std::string::npos) << r.output;
  std::filesystem::remove(dir / "site2_converted.dat");

  // The typical faults: a line renumbered twice, a stamp missing, a line of another file.
  std::string faulty = respaced;
  faulty.replace(faulty.find("Macro(1)= 331 332 NONE 87"), 25, "Macro(1)= 87 88 NONE 331");
  faulty.erase(faulty.find("Converted=800\r\n"), 15);
  faulty += "[Macros]\r\nNotRead=1\r\n";  // a later section of the same name is not read
  faulty.insert(faulty.find("ExtendedMacro(15)="), "ExtendedMacro(17)=12\r\n");
  test::WriteBytes(copy1, faulty);
  r = Datconv({"--check", site1});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output, site1 + " -> " + copy1.string() + ": differs in 3 keys\n" +
                          "  [Version] Converted: missing from the copy (expected \"800\")\n"
                          "  [Macros] Macro(1): the copy holds \"87 88 NONE 331\", expected "
                          "\"331 332 NONE 87\"\n"
                          "  [Macros] ExtendedMacro(17): not expected in the copy (it holds "
                          "\"12\")\n");

  // A copy that cannot be read fails the check, told on standard error alone.
  std::filesystem::create_directory(dir / "site2_converted.dat");
  const std::string out = (dir / "out.txt").string();
  r = Datconv({"--check", site2}, out);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("site2_converted.dat\": It is a folder."), std::string::npos) << r.output;
  EXPECT_EQ(ReadBytes(out), "");
}

// Starts datconv on `args` with its standard output into `out_fd` (its standard error into a
// file in `dir`); returns the child's pid.
pid_t Start(const std::vector<std::string>& args, int out_fd, const std::filesystem::path& err) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, STDOUT_FILENO);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err_fd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(DATCONV_EXE)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(DATCONV_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

// Whether the child `pid` has not ended yet (it is left to be waited for).
bool Running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

// Stops the child `pid` once `reached` holds, and holds it stopped, for a signal sent then to
// find it in that very state: gives true when `reached` held again while it was stopped, false
// when the child ended before that (it is left to be waited for).
bool StopWhen(pid_t pid, const std::function<bool()>& reached) {
  for (;;) {
    if (!reached()) {
      if (!Running(pid)) return false;
      continue;
    }
    kill(pid, SIGSTOP);
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
        info.si_code != CLD_STOPPED) {
      return false;  // it ended before the stop
    }
    waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED);  // the stop is taken note of
    if (reached()) return true;
    kill(pid, SIGCONT);
  }
}

int ExitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Any name in `dir` but the inputs (fNNNN.dat), the copies (fNNNN_converted.dat) and the
// report: a temporary file left behind.
bool HasTemporaryFile(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "err.log" && !(name.size() >= 9 && name[0] == 'f' &&
                               (name.ends_with(".dat") && name.find('.') == name.size() - 4))) {
      return true;
    }
  }
  return false;
}

// How many copies `dir` holds.
int CopyCount(const std::filesystem::path& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    count += entry.path().filename().string().ends_with("_converted.dat") ? 1 : 0;
  }
  return count;
}

// How many files without a name the process `pid` holds open: copies written, not yet in place.
int UnnamedFileCount(pid_t pid) {
  int count = 0;
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string target = std::filesystem::read_symlink(it->path(), ec).string();
    count += target.ends_with("(deleted)") ? 1 : 0;
  }
  return count;
}

// A folder of `count` copies of site2.dat, f0000.dat upwards.
std::vector<std::string> ManyFiles(const TempDir& dir, int count) {
  std::vector<std::string> files;
  const std::string site = ReadBytes(Fixture("dat/site2.dat"));
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.dat", i);
    test::WriteBytes(dir / name, site);
    files.push_back((dir / name).string());
  }
  return files;
}

// Every copy in `dir` is whole: the copy a run makes of site2.dat.
void ExpectOnlyWholeCopies(const TempDir& dir, const std::string& expected) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("_converted.dat")) {
      EXPECT_EQ(ReadBytes(entry.path()), expected) << name;
    }
  }
}

// A run killed outright (SIGKILL: no handler runs) at several moments, on the test folder's file
// system and on a memory one, making new copies and replacing earlier ones (--replace): the
// originals are as they were, each copy is whole, or absent, or the earlier one, and no temporary
// file is left but the one copy that may be caught under its spare name.
TEST(Datconv, AKilledRunLeavesOnlyWholeCopies) {
  TempDir reference;
  const std::string one = CopyIn(reference, "site2.dat");
  ASSERT_EQ(Datconv({one}).status, 0);
  const std::string expected = ReadBytes(reference / "site2_converted.dat");
  const std::string original = ReadBytes(Fixture("dat/site2.dat"));
  const std::string earlier = "; an earlier copy\r\n[Version]\r\nConverted=1\r\n";
  constexpr int kFiles = 600;
  // When to kill: once the process holds this many unnamed copies (none in place yet), or once
  // this many copies are in place.
  const struct {
    const char* name;
    int unnamed, in_place;
  } moments[] = {
      {"copies being written", 20, 0}, {"first copies in place", 0, 1},
      {"a third in place", 0, kFiles / 3}, {"half in place", 0, kFiles / 2},
  };
  std::vector<std::filesystem::path> bases{std::filesystem::temp_directory_path()};
  if (std::filesystem::is_directory("/dev/shm")) bases.push_back("/dev/shm");
  for (const bool replacing : {false, true}) {
    for (const std::filesystem::path& base : bases) {
      for (const auto& moment : moments) {
        const std::string where = std::string(replacing ? "replacing" : "new copies") + " on " +
                                  base.string() + ": " + moment.name;
        SCOPED_TRACE(where);
        TempDir dir(base);
        const std::vector<std::string> files = ManyFiles(dir, kFiles);
        std::vector<std::string> args = files;
        if (replacing) {
          for (const std::string& file : files) {
            test::WriteBytes(file.substr(0, file.size() - 4) + "_converted.dat", earlier);
          }
          args.insert(args.begin(), "--replace");
        }
        // Copies in place: on their own, or over an earlier copy.
        const auto placed = [&] {
          int count = 0;
          for (const std::string& file : files) {
            const std::filesystem::path copy = file.substr(0, file.size() - 4) + "_converted.dat";
            count += replacing ? (std::filesystem::file_size(copy) == expected.size() ? 1 : 0)
                               : (std::filesystem::exists(copy) ? 1 : 0);
          }
          return count;
        };
        const int null_fd = open("/dev/null", O_WRONLY);
        const pid_t pid = Start(args, null_fd, dir / "err.log");
        close(null_fd);
        // The kill finds the run stopped at the moment, seen while it was stopped.
        const bool reached = StopWhen(pid, [&] {
          return moment.unnamed > 0 ? UnnamedFileCount(pid) >= moment.unnamed
                                    : placed() >= moment.in_place;
        });
        kill(pid, SIGKILL);
        const int status = ExitStatus(pid);
        const int copies = placed();
        std::printf("killed %s: %d copies in place\n", where.c_str(), copies);
        EXPECT_TRUE(reached) << "the run ended before it was killed";
        EXPECT_EQ(status, 128 + SIGKILL);
        EXPECT_LT(copies, kFiles);
        // A copy that replaces an earlier one is linked under a spare name and renamed over it:
        // killed between the two, that one copy is left under its spare name. Nothing else is.
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
          const std::string name = entry.path().filename().string();
          if (name != "err.log" && !(name.starts_with('f') && name.ends_with(".dat"))) {
            left.push_back(name);
          }
        }
        const bool spare = replacing && left.size() == 1 && left[0].starts_with(".f") &&
                           left[0].ends_with(".tmp");
        EXPECT_TRUE(left.empty() || spare) << "left behind: " << left.size() << ", first "
                                           << (left.empty() ? "" : left[0]);
        for (const std::string& file : files) {
          ASSERT_EQ(ReadBytes(file), original) << file;
          const std::filesystem::path copy = file.substr(0, file.size() - 4) + "_converted.dat";
          if (std::filesystem::exists(copy)) {
            const std::string held = ReadBytes(copy);
            EXPECT_TRUE(held == expected || (replacing && held == earlier)) << copy;
          } else {
            EXPECT_FALSE(replacing) << copy << ": the earlier copy is gone";
          }
        }
      }
    }
  }
}

TEST(Datconv, AClosedReportPipeOrAFileSizeLimitLeavesNoTemporaryFile) {
  TempDir reference;
  const std::string one = CopyIn(reference, "site2.dat");
  ASSERT_EQ(Datconv({one}).status, 0);
  const std::string expected = ReadBytes(reference / "site2_converted.dat");
  {
    // The reader of the report goes away at once (datconv ... | head -c 0).
    TempDir dir;
    const std::vector<std::string> files = ManyFiles(dir, 200);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);
    const pid_t pid = Start(files, pipe_fds[1], dir / "err.log");
    close(pipe_fds[1]);
    const int status = ExitStatus(pid);
    const std::string err = ReadBytes(dir / "err.log");
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find("could not write the report to standard output: Broken pipe"), std::string::npos) << err;
    EXPECT_FALSE(HasTemporaryFile(dir.path()));
    ExpectOnlyWholeCopies(dir, expected);
  }
  {
    // No file may grow past 1 KB: every copy's write fails half-way.
    TempDir dir;
    const std::vector<std::string> files = ManyFiles(dir, 3);
    std::string command = "ulimit -f 2; exec " + Quote(DATCONV_EXE);
    for (const std::string& file : files) command += " " + Quote(file);
    const Result r = Datconv({}, {}, command);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("File too large"), std::string::npos) << r.output;
    EXPECT_EQ(Listing(dir.path()), "f0000.dat\nf0001.dat\nf0002.dat\n");
  }
}

TEST(Datconv, RunningOutOfMemoryFailsThatFileAlone) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit this test sets";
#endif
  TempDir dir;
  {
    std::ofstream big(dir / "big.dat", std::ios::binary);
    big << "[Version]\r\n[Other]\r\n";
    for (int n = 0; n < 3000000; ++n) big << "Setting" << n << "=value\r\n";  // about 60 MB
  }
  const std::string small = CopyIn(dir, "site2.dat");
  // 150 MB of address space: enough for the program and the small file, not for the big one.
  const Result r = Datconv({}, {}, "ulimit -v 150000; exec " + Quote(DATCONV_EXE) + " " +
                                       Quote((dir / "big.dat").string()) + " " + Quote(small));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("big.dat\": Not enough memory."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("site2_converted.dat: 1 line renumbered"), std::string::npos) << r.output;
  EXPECT_EQ(Listing(dir.path()), "big.dat\nsite2.dat\nsite2_converted.dat\n");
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

// --- The order of the report, folders in each mode, names shown in the terminal ---

// Every name under `dir`, sub-folders' names with their path from `dir` ("sub/a.dat"), sorted.
std::vector<std::string> TreeListing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    names.push_back(entry.path().lexically_relative(dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `text` with every "SITE" in it made `site`.
std::string AtSite(std::string text, const std::string& site) {
  for (std::size_t at = 0; (at = text.find("SITE", at)) != std::string::npos; at += site.size()) {
    text.replace(at, 4, site);
  }
  return text;
}

// Files are converted side by side, in runs of many; the report keeps the order given, word for
// word, refusals and failures (on standard error) in their places, in a dry run and a real run
// alike.
TEST(Datconv, TheReportKeepsTheOrderGivenWordForWord) {
  TempDir dir;
  const std::vector<std::string> files = ManyFiles(dir, 300);
  std::vector<std::string> refused;
  for (const char* name : {"r1.dat", "r2.dat", "r3.dat"}) {
    refused.push_back((dir / name).string());
    std::filesystem::copy_file(Fixture("dat/converted.dat"), refused.back());
  }
  const std::string missing = (dir / "missing.dat").string();
  std::vector<std::string> args;
  for (int i = 0; i < 300; ++i) {
    args.push_back(files[static_cast<std::size_t>(i * 7 % 300)]);  // f0000, f0007, f0014, ...
    if (i == 0) args.push_back(refused[0]);
    if (i == 150) args.push_back(refused[1]);
    if (i == 200) args.push_back(missing);
  }
  args.push_back(refused[2]);
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    std::string expected;
    for (const std::string& file : args) {
      if (std::find(refused.begin(), refused.end(), file) != refused.end()) {
        expected += file + ": refused: already converted for use with Version 8.053\n";
      } else if (file == missing) {
        expected += "datconv: " + file + ": Could not read \"" + file + "\": There is no such file.\n";
      } else {
        expected += Site2Report(file, file.substr(0, file.size() - 4) + "_converted.dat", dry_run);
      }
    }
    expected += "datconv: 4 of 304 files not converted\n";
    std::vector<std::string> run = args;
    if (dry_run) run.insert(run.begin(), "--dry-run");
    const Result r = Datconv(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, expected);
  }
}

// With -r the files of a tree come in name order, folder by folder, each folder's own files and
// sub-folders in one order of names.
TEST(Datconv, ARecursiveRunReportsInNameOrder) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path site = dir / "site";
  // Made in another order than the report's.
  for (const char* name : {"sub2/a.dat", "sub/deeper/a.dat", "sub/c.Dat", "c.dat", "sub/b.dat", "b.dat",
                           "A.DAT"}) {
    fs::create_directories((site / name).parent_path());
    fs::copy_file(Fixture("dat/site2.dat"), site / name);
  }
  std::string expected;
  for (const char* name : {"A.DAT", "b.dat", "c.dat", "sub/b.dat", "sub/c.Dat", "sub/deeper/a.dat",
                           "sub2/a.dat"}) {
    const std::string file = (site / name).string();
    expected += Site2Report(file, file.substr(0, file.size() - 4) + "_converted.dat", false);
  }
  const Result r = Datconv({"-r", site.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, expected);
}

// What a folder stands for in each mode: its .dat files (with -r its sub-folders' too), copies
// skipped and counted; a folder without any .dat file is an error. Nothing is written but the
// copies of a run.
TEST(Datconv, AFolderInEachMode) {
  const std::string site1 = ReadBytes(Fixture("dat/site1.dat"));
  const std::string copy1 = ReadBytes(Fixture("dat/site1_converted.golden.dat"));
  const std::string site2 = ReadBytes(Fixture("dat/site2.dat"));
  const std::string none = "datconv: SITE: a folder without any .dat file\n";
  const std::string checked = "SITE/a.dat -> SITE/a_converted.dat: matches\n"
                              "SITE/sub/b.dat -> SITE/sub/b_converted.dat: ";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // in the folder SITE; a name
                                                              // ending in "/" is a folder
    std::vector<std::string> args;
    int status;
    std::string output;
    std::vector<std::string> written;  // besides the files
  } cases[] = {
      {"an empty folder", {}, {"SITE"}, 1, none, {}},
      {"no .dat file", {{"notes.txt", "x"}, {"a.dat.txt", site2}, {"b.dat/", ""}}, {"SITE"}, 1, none, {}},
      {"no .dat file, with -r", {{"notes.txt", "x"}}, {"-r", "SITE"}, 1, none, {}},
      {"no .dat file, checked", {{"notes.txt", "x"}}, {"--check", "SITE"}, 1, none, {}},
      {".dat files in a sub-folder alone", {{"sub/a.dat", site2}}, {"SITE"}, 1, none, {}},
      {".dat files in a sub-folder alone, with -r", {{"sub/a.dat", site2}}, {"-r", "SITE"}, 0,
       Site2Report("SITE/sub/a.dat", "SITE/sub/a_converted.dat", false), {"sub/a_converted.dat"}},
      {"only copies", {{"a_converted.dat", copy1}, {"B_CONVERTED.DAT", copy1}}, {"SITE"}, 0,
       "Skipped 2 files whose names end in _converted.dat (copies).\n", {}},
      {"only copies, with -r", {{"a_converted.dat", copy1}, {"sub/b_converted.dat", copy1}}, {"-r", "SITE"},
       0, "Skipped 2 files whose names end in _converted.dat (copies).\n", {}},
      {"--dry-run -r", {{"b.dat", site2}, {"sub/a.dat", site2}}, {"--dry-run", "-r", "SITE"}, 0,
       Site2Report("SITE/b.dat", "SITE/b_converted.dat", true) +
           Site2Report("SITE/sub/a.dat", "SITE/sub/a_converted.dat", true),
       {}},
      {"--check -r",
       {{"a.dat", site1}, {"a_converted.dat", copy1}, {"sub/b.dat", site1}, {"sub/b_converted.dat", copy1}},
       {"--check", "-r", "SITE"}, 0, checked + "matches\n", {}},
      {"--check -r, a copy missing in a sub-folder",
       {{"a.dat", site1}, {"a_converted.dat", copy1}, {"sub/b.dat", site1}}, {"--check", "-r", "SITE"}, 1,
       checked + "no copy\ndatconv: 1 of 2 copies do not match\n", {}},
      {"--check without -r",
       {{"a.dat", site1}, {"a_converted.dat", copy1}, {"sub/b.dat", site1}}, {"--check", "SITE"}, 0,
       "SITE/a.dat -> SITE/a_converted.dat: matches\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path site = dir / "site";
    std::filesystem::create_directory(site);
    for (const auto& [name, bytes] : c.files) {
      std::filesystem::create_directories((site / name).parent_path());
      if (!name.ends_with("/")) test::WriteBytes(site / name, bytes);
    }
    std::vector<std::string> listing = TreeListing(site);
    listing.insert(listing.end(), c.written.begin(), c.written.end());
    std::sort(listing.begin(), listing.end());
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(AtSite(arg, site.string()));
    const Result r = Datconv(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, AtSite(c.output, site.string()));
    EXPECT_EQ(TreeListing(site), listing) << "nothing is written but the copies of a run";
    for (const auto& [name, bytes] : c.files) {
      if (!name.ends_with("/")) {
        EXPECT_EQ(ReadBytes(site / name), bytes) << name;
      }
    }
  }
}

// A file name that is not UTF-8 is shown byte for byte where it is not (\xNN), and as it is where
// it is: the sequences at the edges of each length, surrogates and what lies beyond U+10FFFF.
TEST(Datconv, AFileNameThatIsNotUtf8IsShownByteForByte) {
  const struct {
    std::string name;   // before ".dat"
    std::string shown;  // in the report
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xC2\x80", "\xC2\x80"},                                  // U+0080, the first of two bytes
      {"\xC0\xAF", "\\xC0\\xAF"},                                // "/" in two bytes
      {"\xC1\xBF", "\\xC1\\xBF"},                                // U+007F in two bytes
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},                          // U+0800, the first of three
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                       // "/" in three bytes
      {"\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},                       // U+07FF in three bytes
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},                          // U+D7FF, before the surrogates
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                       // U+D800, the first surrogate
      {"\xED\xBF\xBF", "\\xED\\xBF\\xBF"},                       // U+DFFF, the last
      {"\xEE\x80\x80", "\xEE\x80\x80"},                          // U+E000, after them
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},                  // U+10000, the first of four
      {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},              // U+FFFF in four bytes
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                  // U+10FFFF, the last
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},              // U+110000
      {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
      {"a\xC3", "a\\xC3"},                                       // cut short
      {"a\xE2\x82", "a\\xE2\\x82"},
      {"\x80z", "\\x80z"},                                       // a continuation alone
      {"\xC3\xA9\xA9", "\xC3\xA9\\xA9"},                         // one too many
      {"\x7F\x1B[2J", "\\x7F\\x1B[2J"},                          // control characters
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.name));
    const auto file = dir / (c.name + ".dat");
    std::filesystem::copy_file(Fixture("dat/site2.dat"), file);
    const Result r = Datconv({"--dry-run", file.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, Site2Report((dir / c.shown).string() + ".dat",
                                    (dir / c.shown).string() + "_converted.dat", true));
  }
}

// ---- On a USB stick: exFAT through FUSE, where a copy is written under a temporary name ----------

// The hidden temporary files in `dir` (".NAME.xxxxxxxx.tmp").
int TemporaryCount(const std::filesystem::path& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    count += name.starts_with('.') && name.ends_with(".tmp") ? 1 : 0;
  }
  return count;
}

// Adds to `seen` the temporary files the process `pid` holds open.
void AddOpenTemporaries(pid_t pid, std::set<std::string>& seen) {
  std::error_code ec;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string target = std::filesystem::read_symlink(it->path(), ec).filename().string();
    if (target.starts_with('.') && target.ends_with(".tmp")) seen.insert(target);
  }
}

// Every file of a stick's folder is an original as it was, a whole copy or a temporary file.
void ExpectOriginalsAndWholeCopies(const std::filesystem::path& dir, const std::string& original,
                                   const std::string& copy) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with("_converted.dat")) {
      EXPECT_EQ(ReadBytes(entry.path()), copy) << name;
    } else if (name.starts_with('f') && name.ends_with(".dat")) {
      EXPECT_EQ(ReadBytes(entry.path()), original) << name;
    } else if (!name.starts_with('.') || !name.ends_with(".tmp")) {
      ADD_FAILURE() << "left behind: " << name;
    }
  }
}

// A stick for each test (skipped where none can be mounted), and the copy a run makes of site2.dat
// on an ordinary disk, with `reference` a folder there for what the runs print.
class DatconvOnExfat : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stick.mounted()) GTEST_SKIP() << "no exFAT file system: " << stick.why_not();
    ASSERT_EQ(Datconv({CopyIn(reference, "site2.dat")}).status, 0);
    expected = ReadBytes(reference / "site2_converted.dat");
  }
  test::ExfatStick stick;
  TempDir reference;
  std::string expected;
};

// Ten runs over the same 300 files killed outright (kill -9) at ten points of the batch, each
// once it has begun to write the copies (it holds 25, 50, ... temporary files open one after
// the other, or has ended): each run removes what the runs before it left, and leaves at most the
// copy it was putting in place; then one run makes every copy and leaves nothing else.
TEST_F(DatconvOnExfat, TenHardKillsThenOneRunLeaveOnlyOriginalsAndWholeCopies) {
  const std::string original = ReadBytes(Fixture("dat/site2.dat"));
  TempDir dir(stick.path());
  ManyFiles(dir, 300);
  for (int kill_number = 1; kill_number <= 10; ++kill_number) {
    const int null_fd = open("/dev/null", O_WRONLY);
    const pid_t pid = Start({dir.path().string()}, null_fd, reference / "err.log");
    close(null_fd);
    std::set<std::string> seen;
    while (static_cast<int>(seen.size()) < 25 * kill_number && Running(pid)) {
      AddOpenTemporaries(pid, seen);
    }
    kill(pid, SIGKILL);
    ExitStatus(pid);
    ExpectOriginalsAndWholeCopies(dir.path(), original, expected);
    std::printf("kill %d, at %zu temporary files seen open: %d left\n", kill_number, seen.size(),
                TemporaryCount(dir.path()));
    EXPECT_LE(TemporaryCount(dir.path()), 1) << "after kill " << kill_number;
  }
  const Result r = Datconv({dir.path().string()});
  EXPECT_EQ(r.status, 0) << r.output;
  ExpectOriginalsAndWholeCopies(dir.path(), original, expected);
  EXPECT_EQ(TemporaryCount(dir.path()), 0);
  EXPECT_EQ(CopyCount(dir.path()), 300);
}

// Two runs at once over the same files: neither takes the other's temporary file for one left
// behind. What a dead process left goes; a file another process holds, a hidden file, and another
// program's temporary file, stay.
TEST_F(DatconvOnExfat, TwoRunsAtOnceInOneFolderEachMakeEveryCopy) {
  TempDir dir(stick.path());
  const std::vector<std::string> files = ManyFiles(dir, 300);
  test::WriteBytes(dir / ".left_converted.dat.0123abcd.tmp", "left by a dead process");
  test::WriteBytes(dir / ".held_converted.dat.89abcdef.tmp", "held by a live one");
  test::WriteBytes(dir / ".notes.txt", "not ours");
  test::WriteBytes(dir / ".maintenance-notes.txt.89abcdef.tmp", "another program's temporary");
  const int held = open((dir / ".held_converted.dat.89abcdef.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  for (int round = 0; round < 3; ++round) {
    const int null_fd = open("/dev/null", O_WRONLY);
    const pid_t first = Start(files, null_fd, reference / "err1.log");
    const pid_t second = Start(files, null_fd, reference / "err2.log");
    close(null_fd);
    EXPECT_EQ(ExitStatus(first), 0) << ReadBytes(reference / "err1.log");
    EXPECT_EQ(ExitStatus(second), 0) << ReadBytes(reference / "err2.log");
  }
  close(held);
  EXPECT_EQ(CopyCount(dir.path()), 300);
  ExpectOnlyWholeCopies(dir, expected);
  EXPECT_FALSE(std::filesystem::exists(dir / ".left_converted.dat.0123abcd.tmp"));
  EXPECT_EQ(ReadBytes(dir / ".held_converted.dat.89abcdef.tmp"), "held by a live one");
  EXPECT_EQ(ReadBytes(dir / ".notes.txt"), "not ours");
  EXPECT_EQ(ReadBytes(dir / ".maintenance-notes.txt.89abcdef.tmp"), "another program's temporary");
  EXPECT_EQ(TemporaryCount(dir.path()), 2);
}

// The file systems a run is interrupted on: the test folder's, and an exFAT stick's (skipped where
// none can be mounted).
enum class FileSystemKind { kDisk, kExfat };

class DatconvInterrupted : public ::testing::TestWithParam<FileSystemKind> {
 protected:
  void SetUp() override {
    if (GetParam() == FileSystemKind::kExfat) {
      stick.emplace();
      if (!stick->mounted()) GTEST_SKIP() << "no exFAT file system: " << stick->why_not();
    }
    ASSERT_EQ(Datconv({CopyIn(reference, "site2.dat")}).status, 0);
    expected = ReadBytes(reference / "site2_converted.dat");
  }
  std::filesystem::path Base() const {
    return stick ? stick->path() : std::filesystem::temp_directory_path();
  }
  std::optional<test::ExfatStick> stick;
  TempDir reference;
  std::string expected;
};

// Interrupted half-way (Ctrl-C, a termination request, a hang-up: the signal finds the run
// stopped with the first copies in place, and ends it before the last), or left with a report pipe
// whose reader has gone: the run ends with status 1 and says why, removes the copy it was writing,
// and every copy in place is whole.
TEST_P(DatconvInterrupted, LeavesNoTemporaryFile) {
  const struct {
    const char* name;
    int signal_number;  // 0: none, the report's pipe is closed
    const char* says;
  } cases[] = {
      {"Ctrl-C", SIGINT, "datconv: interrupted"},
      {"a termination request", SIGTERM, "datconv: interrupted"},
      {"a hang-up", SIGHUP, "datconv: interrupted"},
      {"a closed report pipe", 0, "could not write the report to standard output: Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir(Base());
    const std::vector<std::string> files = ManyFiles(dir, 400);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[0]);
    const int report = c.signal_number == 0 ? pipe_fds[1] : open("/dev/null", O_WRONLY);
    const pid_t pid = Start(files, report, reference / "err.log");
    close(pipe_fds[1]);
    if (report != pipe_fds[1]) close(report);
    if (c.signal_number != 0) {
      const bool mid_run = StopWhen(pid, [&] { return CopyCount(dir.path()) > 0; });
      EXPECT_TRUE(mid_run) << "the run ended before it was interrupted";
      kill(pid, c.signal_number);
      kill(pid, SIGCONT);
    }
    const int status = ExitStatus(pid);
    const std::string err = ReadBytes(reference / "err.log");
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.signal_number != 0) {
      EXPECT_LT(CopyCount(dir.path()), 400);
    }
    EXPECT_FALSE(HasTemporaryFile(dir.path()));
    ExpectOnlyWholeCopies(dir, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(OnEachFileSystem, DatconvInterrupted,
                         ::testing::Values(FileSystemKind::kDisk, FileSystemKind::kExfat),
                         [](const ::testing::TestParamInfo<FileSystemKind>& kind) {
                           return kind.param == FileSystemKind::kDisk ? "Disk" : "Exfat";
                         });

// Two names that differ only in case are one file on a stick: given both, the file is converted
// once, told as given twice, and never written.
TEST_F(DatconvOnExfat, TwoSpellingsOfOneFileAreOneFile) {
  TempDir dir(stick.path());
  test::WriteBytes(dir / "A.DAT", ReadBytes(Fixture("dat/site2.dat")));
  const Result r = Datconv({(dir / "A.DAT").string(), (dir / "a.dat").string()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("given twice; converted once"), std::string::npos) << r.output;
  EXPECT_EQ(ReadBytes(dir / "A.DAT"), ReadBytes(Fixture("dat/site2.dat")));
  EXPECT_EQ(Listing(dir.path()), "A.DAT\nA_converted.dat\n");
}

}  // namespace
}  // namespace dat
