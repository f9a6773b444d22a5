// The policy of the file layer (file_io.cpp) against a recording fake of the file system: for each
// situation, the words of its result, and the calls it makes: in order and no other where the
// order is what makes it sound (a file opened, read, closed; a copy written, flushed, then put in
// place), else only what came of them (how often it tried, what it never did). What the
// real systems do beneath is tested on real files (settings_file_test.cpp, file_io_win32_test.cpp)
// and, with faults injected into the real calls, by tests/fault.
#include "datfile/file_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "datfile/file_system.h"
#include "fake_file_system.h"
#include "test_support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dat {
namespace {

namespace fs = std::filesystem;
using Step = test::FakeFileSystem::Step;
using Type = platform::Entry::Type;

platform::Entry Of(Type type, std::uint64_t size = 0) {
  platform::Entry entry;
  entry.type = type;
  entry.id = {1, 42};
  entry.size = size;
  entry.keep = 0640;
  return entry;
}
platform::Entry WriteProtected() {
  platform::Entry entry = Of(Type::kRegular, 10);
  entry.write_protected = true;
  return entry;
}
std::error_code Errno(int number) { return {number, std::generic_category()}; }

const fs::path kInput = "d/in.dat";
const fs::path kCopy = "d/copy.dat";
const std::string kBytes = "[S]\r\n";  // what a replacement writes

// "Could not <operation> "<path>": <reason>.", with the reason as the user reads it.
std::string Failure(const std::string& operation, const std::string& path,
                    const std::string& reason) {
  return "Could not " + operation + " \"" + path + "\": " + reason + ".";
}

enum class Call {
  kRead, kNamesAFile, kFacts, kFactsFollowingLinks, kCheckReplaceable, kReplace, kAbandon,
  kFlushFileSystem
};

struct Case {
  const char* name;
  Call call;
  std::vector<Step> script;  // every call the policy makes, in order, with its answer
  std::string result;        // "ok", "ok: <bytes read>", or the failure's message
  Flush flush = Flush::kEach;
  bool flushes_file_systems = true;
};

// Makes the call against a fake that answers as its script says; the result in words.
std::string Perform(Call call, Flush flush, test::FakeFileSystem& system) {
  const auto said = [](const auto& result) {
    return result ? std::string("ok") : result.error().Message();
  };
  switch (call) {
    case Call::kRead: {
      const Result<FileBytes> read = ReadWholeFile(kInput, system);
      if (!read) return read.error().Message();
      EXPECT_EQ(read->id, (FileId{1, 42}));
      return "ok: " + read->bytes;
    }
    case Call::kNamesAFile: {
      const Result<void> named = NamesAFile(kInput, system);
      return named ? "ok" : named.error().Message();
    }
    case Call::kFacts:
    case Call::kFactsFollowingLinks: {
      const Result<std::optional<FileFacts>> looked =
          FactsOf(kInput, call == Call::kFactsFollowingLinks, system);
      if (!looked) return looked.error().Message();
      const std::optional<FileFacts>& facts = *looked;
      if (!facts) return "nothing";
      return (facts->folder ? "a folder " : "a file ") + std::to_string(facts->id.device) + ":" +
             std::to_string(facts->id.file);
    }
    case Call::kCheckReplaceable:
      return said(CheckReplaceable(kCopy, system));
    case Call::kReplace: {
      Result<Replacement> replacement = Replacement::Write(kCopy, kBytes, flush, system);
      if (!replacement) return replacement.error().Message();
      return said(replacement->Finish());
    }
    case Call::kAbandon:
      return said(Replacement::Write(kCopy, kBytes, flush, system));
    case Call::kFlushFileSystem:
      return said(FlushFileSystem(kCopy, system));
  }
  return "unknown call";
}

// The script of a new copy's writing and placing, from its creation on.
std::vector<Step> Then(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}
const std::string kTemporary = "d/(temporary for copy.dat)";
const std::vector<Step> kWrittenAndPlaced = {
    {"create " + kTemporary},
    {"write " + kTemporary + " 5 bytes"},
    {"flush " + kTemporary},
    {"place " + kTemporary + " at d/copy.dat"},
    {"flush names d"},
};

std::vector<Case> Cases() {
  const std::error_code eacces = Errno(EACCES), eio = Errno(EIO), enospc = Errno(ENOSPC),
                        eexist = Errno(EEXIST), eperm = Errno(EPERM);
  return {
      // Reading: a regular file within the limit only, never a byte read from anything else.
      {"a regular file is read to its end", Call::kRead,
       {{"open d/in.dat", {}, Of(Type::kRegular, 5)}, {"read d/in.dat", {}, {}, "ab"},
        {"read d/in.dat", {}, {}, "cde"}, {"read d/in.dat"}, {"close d/in.dat"}},
       "ok: abcde"},
      {"nothing there (a dangling link too)", Call::kRead,
       {{"open d/in.dat", Errno(ENOENT)}},
       Failure("read", "d/in.dat", "There is no such file")},
      {"a folder", Call::kRead,
       {{"open d/in.dat", {}, Of(Type::kFolder)}, {"close d/in.dat"}},
       Failure("read", "d/in.dat", "It is a folder")},
      {"a FIFO, socket or device", Call::kRead,
       {{"open d/in.dat", {}, Of(Type::kOther)}, {"close d/in.dat"}},
       Failure("read", "d/in.dat", "It is not a regular file")},
      {"a link opened as such", Call::kRead,
       {{"open d/in.dat", {}, Of(Type::kLink)}, {"close d/in.dat"}},
       Failure("read", "d/in.dat", "It is not a regular file")},
      {"larger than the limit", Call::kRead,
       {{"open d/in.dat", {}, Of(Type::kRegular, kMaxFileSize + 1)}, {"close d/in.dat"}},
       Failure("read", "d/in.dat", "It is larger than 256 MB, far larger than any dat file")},
      {"not to be opened", Call::kRead, {{"open d/in.dat", eacces}},
       Failure("read", "d/in.dat", "Permission denied")},
      {"a read fails", Call::kRead,
       {{"open d/in.dat", {}, Of(Type::kRegular, 5)}, {"read d/in.dat", eio}, {"close d/in.dat"}},
       Failure("read", "d/in.dat", "Input/output error")},

      // What is at a path, for the identities of a run: the entry itself, or what a link leads to.
      {"a file's identity", Call::kFacts, {{"inspect d/in.dat", {}, Of(Type::kRegular, 5)}},
       "a file 1:42"},
      {"a link's own identity", Call::kFacts, {{"inspect d/in.dat", {}, Of(Type::kLink)}},
       "a file 1:42"},
      {"what a link leads to", Call::kFactsFollowingLinks,
       {{"inspect d/in.dat (following links)", {}, Of(Type::kFolder)}}, "a folder 1:42"},
      {"nothing there", Call::kFactsFollowingLinks,
       {{"inspect d/in.dat (following links)", {}, Of(Type::kMissing)}}, "nothing"},
      {"not to be looked at: a failure, not nothing", Call::kFacts, {{"inspect d/in.dat", eacces}},
       "Could not look at \"d/in.dat\": Permission denied."},

      // Why a path is not a file, without reading it.
      {"a regular file is a file", Call::kNamesAFile,
       {{"open d/in.dat", {}, Of(Type::kRegular, 5)}, {"close d/in.dat"}}, "ok"},
      {"a folder is not", Call::kNamesAFile,
       {{"open d/in.dat", {}, Of(Type::kFolder)}, {"close d/in.dat"}},
       Failure("read", "d/in.dat", "It is a folder")},
      {"nothing there is not", Call::kNamesAFile, {{"open d/in.dat", Errno(ENOENT)}},
       Failure("read", "d/in.dat", "There is no such file")},
      {"another failure shows when it is read", Call::kNamesAFile, {{"open d/in.dat", eacces}}, "ok"},

      // The checks of a replacement, nothing written.
      {"nothing at the copy path", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"probe folder d"}}, "ok"},
      {"a writable file at the copy path", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kRegular, 10)}, {"probe write d/copy.dat"},
        {"probe folder d"}},
       "ok"},
      {"a folder at the copy path", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kFolder)}},
       Failure("replace", "d/copy.dat", "Is a directory")},
      {"a special file at the copy path", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kOther)}},
       Failure("replace", "d/copy.dat", "It is not a regular file")},
      {"a file without write permission, whoever asks", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, WriteProtected()}},
       Failure("replace", "d/copy.dat", "Permission denied")},
      {"a file this user may not write", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kRegular, 10)}, {"probe write d/copy.dat", eacces}},
       Failure("replace", "d/copy.dat", "Permission denied")},
      {"a folder this user may not write in", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"probe folder d", eacces}},
       Failure("create a temporary file beside", "d/copy.dat", "Permission denied")},
      {"the copy path cannot be looked at", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", eacces}}, Failure("replace", "d/copy.dat", "Permission denied")},

      // A replacement: checked, written beside, flushed, put in place; the folder is never
      // probed (the creation says the same in the same words).
      {"a new copy", Call::kReplace,
       Then({{"inspect d/copy.dat", {}, Of(Type::kMissing)}}, kWrittenAndPlaced), "ok"},
      {"over a file, whose permissions it keeps", Call::kReplace,
       {{"inspect d/copy.dat", {}, Of(Type::kRegular, 10)}, {"probe write d/copy.dat"},
        {"create " + kTemporary}, {"keep " + kTemporary + " 640"}, {"write " + kTemporary + " 5 bytes"},
        {"flush " + kTemporary}, {"place " + kTemporary + " at d/copy.dat"}, {"flush names d"}},
       "ok"},
      {"over a link, which is replaced", Call::kReplace,
       Then({{"inspect d/copy.dat", {}, Of(Type::kLink)}}, kWrittenAndPlaced), "ok"},
      {"over a folder: nothing is made", Call::kReplace,
       {{"inspect d/copy.dat", {}, Of(Type::kFolder)}},
       Failure("replace", "d/copy.dat", "Is a directory")},
      {"over a write-protected file: nothing is made", Call::kReplace,
       {{"inspect d/copy.dat", {}, WriteProtected()}},
       Failure("replace", "d/copy.dat", "Permission denied")},
      {"a temporary name taken: another one is tried", Call::kReplace,
       Then({{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"create " + kTemporary, eexist},
             {"create " + kTemporary, eexist}},
            kWrittenAndPlaced),
       "ok"},
      {"the folder refuses a new file", Call::kReplace,
       {{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"create " + kTemporary, eacces}},
       Failure("create a temporary file beside", "d/copy.dat", "Permission denied")},
      {"the permissions cannot be kept", Call::kReplace,
       {{"inspect d/copy.dat", {}, Of(Type::kRegular, 10)}, {"probe write d/copy.dat"},
        {"create " + kTemporary}, {"keep " + kTemporary + " 640", eperm}, {"discard " + kTemporary}},
       Failure("give the permissions of the file it replaces to a temporary file beside",
               "d/copy.dat", "Operation not permitted")},
      {"the write fails", Call::kReplace,
       {{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"create " + kTemporary},
        {"write " + kTemporary + " 5 bytes", enospc}, {"discard " + kTemporary}},
       Failure("write a temporary file beside", "d/copy.dat", "No space left on device")},
      {"the flush fails", Call::kReplace,
       {{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"create " + kTemporary},
        {"write " + kTemporary + " 5 bytes"}, {"flush " + kTemporary, eio}, {"discard " + kTemporary}},
       Failure("flush a temporary file beside", "d/copy.dat", "Input/output error")},
      {"putting it in place fails (the placing leaves nothing)", Call::kReplace,
       {{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"create " + kTemporary},
        {"write " + kTemporary + " 5 bytes"}, {"flush " + kTemporary},
        {"place " + kTemporary + " at d/copy.dat", eio}},
       Failure("replace", "d/copy.dat", "Input/output error")},
      {"abandoned before it is put in place", Call::kAbandon,
       {{"inspect d/copy.dat", {}, Of(Type::kMissing)}, {"create " + kTemporary},
        {"write " + kTemporary + " 5 bytes"}, {"flush " + kTemporary}, {"discard " + kTemporary}},
       "ok"},

      // The flush of a batch: copies flushed together leave their flush, and their names', to one
      // flush of the file system (below), unless the system has none.
      {"flushed together on a system that cannot: each on its own", Call::kReplace,
       Then({{"inspect d/copy.dat", {}, Of(Type::kMissing)}}, kWrittenAndPlaced), "ok",
       Flush::kTogether, false},
      {"the file system flushed", Call::kFlushFileSystem, {{"flush file system d"}}, "ok"},
      {"the file system's flush fails", Call::kFlushFileSystem, {{"flush file system d", eio}},
       Failure("flush to disk the files written beside", "d/copy.dat", "Input/output error")},
      {"no file system's flush where the system has none", Call::kFlushFileSystem, {}, "ok",
       Flush::kTogether, false},
  };
}

TEST(FileIoPolicy, EachSituationMakesItsCallsAndSaysItsWords) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    test::FakeFileSystem system(c.script, c.flushes_file_systems);
    EXPECT_EQ(Perform(c.call, c.flush, system), c.result);
  }  // the fake fails the case on a call it did not expect, one never made, a file left open
}

// Situations where no caller can see the order of the calls: the fake answers each call as the
// row says, whenever it comes, and the row holds what came of it.
TEST(FileIoPolicy, EachSituationEndsAsItMust) {
  const std::string create = "create " + kTemporary, write = "write " + kTemporary + " 5 bytes",
                    place = "place " + kTemporary + " at d/copy.dat";
  const struct {
    const char* name;
    Call call;
    std::vector<Step> answers;  // any call not named here succeeds
    std::string result;
    std::map<std::string, int> made = {};  // how many times each of these calls was made
    std::vector<std::string> in_order = {};  // calls made in this order
    Flush flush = Flush::kEach;
  } cases[] = {
      // A link is replaced, never written through: what it leads to cannot refuse it.
      {"a link at the copy path, to a file this user may not write", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kLink)}, {"probe write d/copy.dat", Errno(EACCES)}},
       "ok"},
      {"a link at the copy path, in a folder this user may not write in", Call::kCheckReplaceable,
       {{"inspect d/copy.dat", {}, Of(Type::kLink)}, {"probe folder d", Errno(EACCES)}},
       "Could not create a temporary file beside \"d/copy.dat\": Permission denied."},
      {"every temporary name taken: it gives up after 100", Call::kReplace, {{create, Errno(EEXIST)}},
       "Could not create a temporary file beside \"d/copy.dat\": File exists.", {{create, 100}}},
      {"flushed together: neither the copy nor its name on its own", Call::kReplace, {}, "ok",
       {{"flush " + kTemporary, 0}, {"flush names d", 0}, {place, 1}}, {write, place},
       Flush::kTogether},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeFileSystem system(test::FakeFileSystem::AnyOrder{}, c.answers);
    EXPECT_EQ(Perform(c.call, c.flush, system), c.result);
    for (const auto& [call, times] : c.made) {
      EXPECT_EQ(std::count(system.log.begin(), system.log.end(), call), times) << call;
    }
    auto next = system.log.begin();
    for (const std::string& call : c.in_order) {
      next = std::find(next, system.log.end(), call);
      if (next == system.log.end()) {
        ADD_FAILURE() << call << " is not made, or not after the call before it";
        break;
      }
      ++next;
    }
  }  // the fake fails the case on a file left open
}

TEST(FileIoPolicy, EachTryTakesAnotherTemporaryNameBesideTheTarget) {
  test::FakeFileSystem system(Then({{"inspect d/copy.dat", {}, Of(Type::kMissing)},
                                    {"create " + kTemporary, Errno(EEXIST)},
                                    {"create " + kTemporary, Errno(EEXIST)}},
                                   kWrittenAndPlaced));
  Result<Replacement> replacement = Replacement::Write(kCopy, kBytes, Flush::kEach, system);
  ASSERT_TRUE(replacement);
  ASSERT_TRUE(replacement->Finish());
  ASSERT_EQ(system.temporaries.size(), 3u);
  for (const fs::path& name : system.temporaries) EXPECT_EQ(name.parent_path(), fs::path("d"));
  EXPECT_NE(system.temporaries[0], system.temporaries[1]);
  EXPECT_NE(system.temporaries[1], system.temporaries[2]);
  EXPECT_NE(system.temporaries[0], system.temporaries[2]);
}

// Where the file system has no files that go with their handles (vfat, exFAT on Linux): the bytes
// wait until the replacement is finished, which writes them under a temporary name, flushed, and
// renames it; before the first such file in a folder, the temporary files no process holds there
// go, and nothing else. Each case has a folder of its own: a folder is cleared once a process.
struct StickCase {
  const char* name;
  fs::path target;
  Flush flush;
  bool finish;               // or abandoned
  std::vector<Step> script;  // every call, in order, with its answer
  std::string result;
};

std::vector<StickCase> StickCases() {
  const std::error_code unsupported = std::make_error_code(std::errc::not_supported),
                        held = Errno(EWOULDBLOCK), eacces = Errno(EACCES), enospc = Errno(ENOSPC),
                        eexist = Errno(EEXIST);
  const Step missing = {"inspect s1/a_converted.dat", {}, Of(Type::kMissing)};
  const std::vector<std::string> folder = {
      ".a_converted.dat.0123abcd.tmp",      // left by a process that died: removed
      ".b_converted.dat.89abcdef.tmp",     // another target's, held by a live process: stays
      "a_converted.dat", "in.dat",          // no temporary names
      ".a_converted.dat.0123abcd.tmp.bak",  // not ending as ours
      ".maintenance-notes.txt.89abcdef.tmp",  // another program's, not a copy's: stays
      "notes.0123abcd.tmp",          // not hidden
      ".x.0123ABCD.tmp",             // upper-case digits
      ".x.0123abc.tmp",              // seven digits
  };
  return {
      {"a new copy, after the temporary files left in its folder", "s1/a_converted.dat", Flush::kEach, true,
       {missing,
        {"create s1/(temporary for a_converted.dat)", unsupported},
        {"list s1", {}, {}, {}, folder},
        {"remove unheld s1/(temporary for a_converted.dat)"},
        {"remove unheld s1/(temporary for b_converted.dat)", held},
        {"create named s1/(temporary for a_converted.dat)"},
        {"write s1/(temporary for a_converted.dat) 5 bytes"},
        {"flush s1/(temporary for a_converted.dat)"},
        {"place s1/(temporary for a_converted.dat) at s1/a_converted.dat"},
        {"flush names s1"}},
       "ok"},
      {"flushed together: the copy still on its own, its name with the others'", "s2/a_converted.dat",
       Flush::kTogether, true,
       {{"inspect s2/a_converted.dat", {}, Of(Type::kMissing)},
        {"create s2/(temporary for a_converted.dat)", unsupported},
        {"list s2", {}, {}, {}, {"a_converted.dat"}},
        {"create named s2/(temporary for a_converted.dat)"},
        {"write s2/(temporary for a_converted.dat) 5 bytes"},
        {"flush s2/(temporary for a_converted.dat)"},
        {"place s2/(temporary for a_converted.dat) at s2/a_converted.dat"}},
       "ok"},
      {"over a file, whose permissions it keeps; a folder that cannot be listed", "s3/a_converted.dat",
       Flush::kEach, true,
       {{"inspect s3/a_converted.dat", {}, Of(Type::kRegular, 10)},
        {"probe write s3/a_converted.dat"},
        {"create s3/(temporary for a_converted.dat)", unsupported},
        {"list s3", eacces},
        {"create named s3/(temporary for a_converted.dat)", eexist},
        {"create named s3/(temporary for a_converted.dat)"},
        {"keep s3/(temporary for a_converted.dat) 640"},
        {"write s3/(temporary for a_converted.dat) 5 bytes"},
        {"flush s3/(temporary for a_converted.dat)"},
        {"place s3/(temporary for a_converted.dat) at s3/a_converted.dat"},
        {"flush names s3"}},
       "ok"},
      {"abandoned while it waits: nothing was made", "s4/a_converted.dat", Flush::kEach, false,
       {{"inspect s4/a_converted.dat", {}, Of(Type::kMissing)},
        {"create s4/(temporary for a_converted.dat)", unsupported}},
       "ok"},
      {"the write fails when it is finished: nothing is left", "s5/a_converted.dat", Flush::kEach, true,
       {{"inspect s5/a_converted.dat", {}, Of(Type::kMissing)},
        {"create s5/(temporary for a_converted.dat)", unsupported},
        {"list s5", {}, {}, {}, {}},
        {"create named s5/(temporary for a_converted.dat)"},
        {"write s5/(temporary for a_converted.dat) 5 bytes", enospc},
        {"discard s5/(temporary for a_converted.dat)"}},
       Failure("write a temporary file beside", "s5/a_converted.dat", "No space left on device")},
      {"a bare name: its folder is the current one", "a_converted.dat", Flush::kEach, true,
       {{"inspect a_converted.dat", {}, Of(Type::kMissing)},
        {"create ./(temporary for a_converted.dat)", unsupported},
        {"list .", {}, {}, {}, {}},
        {"create named ./(temporary for a_converted.dat)"},
        {"write ./(temporary for a_converted.dat) 5 bytes"},
        {"flush ./(temporary for a_converted.dat)"},
        {"place ./(temporary for a_converted.dat) at a_converted.dat"},
        {"flush names ."}},
       "ok"},
  };
}

TEST(FileIoPolicy, WhereNewFilesKeepTheirNamesTheyAreWrittenLastAndLeftOnesGo) {
  for (const StickCase& c : StickCases()) {
    SCOPED_TRACE(c.name);
    test::FakeFileSystem system(c.script);
    Result<Replacement> replacement = Replacement::Write(c.target, kBytes, c.flush, system);
    ASSERT_TRUE(replacement) << replacement.error().Message();
    if (!c.finish) continue;
    const Result<void> finished = replacement->Finish();
    EXPECT_EQ(finished ? std::string("ok") : finished.error().Message(), c.result);
  }
}

TEST(FileIoPolicy, AFolderIsClearedOfLeftTemporariesOnceAProcess) {
  const std::error_code unsupported = std::make_error_code(std::errc::not_supported);
  std::vector<Step> script;
  for (int copy = 0; copy < 2; ++copy) {
    script.push_back({"inspect once/a_converted.dat", {}, Of(Type::kMissing)});
    script.push_back({"create once/(temporary for a_converted.dat)", unsupported});
    if (copy == 0) script.push_back({"list once", {}, {}, {}, {".a_converted.dat.0123abcd.tmp"}});
    if (copy == 0) script.push_back({"remove unheld once/(temporary for a_converted.dat)"});
    script.push_back({"create named once/(temporary for a_converted.dat)"});
    script.push_back({"write once/(temporary for a_converted.dat) 5 bytes"});
    script.push_back({"flush once/(temporary for a_converted.dat)"});
    script.push_back({"place once/(temporary for a_converted.dat) at once/a_converted.dat"});
    script.push_back({"flush names once"});
  }
  test::FakeFileSystem system(script);
  for (int copy = 0; copy < 2; ++copy) {
    Result<Replacement> replacement = Replacement::Write("once/a_converted.dat", kBytes, Flush::kEach, system);
    ASSERT_TRUE(replacement);
    EXPECT_TRUE(replacement->Finish());
  }
}

// More than 64 MB may not wait in a process: such a copy is written at once, and is at risk
// until it is in place.
TEST(FileIoPolicy, BeyondWhatMayWaitTheFileIsWrittenAtOnce) {
  const std::string bytes((std::size_t{64} << 20) + 1, 'x');
  test::FakeFileSystem system({{"inspect big/copy.dat", {}, Of(Type::kMissing)},
                               {"create big/(temporary for copy.dat)", std::make_error_code(std::errc::not_supported)},
                               {"list big", {}, {}, {}, {}},
                               {"create named big/(temporary for copy.dat)"},
                               {"write big/(temporary for copy.dat) 67108865 bytes"},
                               {"flush big/(temporary for copy.dat)"},
                               {"place big/(temporary for copy.dat) at big/copy.dat"},
                               {"flush names big"}});
  Result<Replacement> replacement = Replacement::Write("big/copy.dat", bytes, Flush::kEach, system);
  ASSERT_TRUE(replacement);
  EXPECT_EQ(system.log.size(), 6u);  // written before Finish()
  EXPECT_TRUE(replacement->Finish());
}

#ifndef _WIN32
// The real calls beneath: a file made to stay if the process dies is held while it is open, and a
// held file is never removed as one left behind; an unheld one is, and only a regular file.
TEST(PosixFileSystem, AFileLeftBehindIsOneNoProcessHolds) {
  platform::FileSystem& system = platform::System();
  test::TempDir dir;
  const fs::path live = dir / ".live.dat.0123abcd.tmp", left = dir / ".left.dat.89abcdef.tmp",
                 fifo = dir / ".fifo.dat.00000000.tmp", link = dir / ".link.dat.11111111.tmp";
  platform::Fact<platform::NewFile> file = system.CreateNamed(live);
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_TRUE(file->stays);
  const platform::Fact<platform::NewFile> again = system.CreateNamed(live);
  ASSERT_FALSE(again);
  EXPECT_TRUE(platform::IsAlreadyThere(again.error()));
  test::WriteBytes(left, "half a copy");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(left.c_str(), link.c_str()), 0);

  const platform::Fact<bool> removed_live = system.RemoveUnheld(live);
  ASSERT_TRUE(removed_live);
  EXPECT_FALSE(*removed_live);
  const platform::Fact<bool> removed_left = system.RemoveUnheld(left);
  ASSERT_TRUE(removed_left);
  EXPECT_TRUE(*removed_left);
  const platform::Fact<bool> removed_fifo = system.RemoveUnheld(fifo);
  EXPECT_TRUE(removed_fifo && !*removed_fifo);
  const platform::Fact<bool> removed_link = system.RemoveUnheld(link);  // not followed
  EXPECT_FALSE(removed_link && *removed_link);
  EXPECT_EQ(test::Listing(dir.path()),
            ".fifo.dat.00000000.tmp\n.link.dat.11111111.tmp\n.live.dat.0123abcd.tmp\n");

  // Put in place, it is held until it has its new name; then nothing is left of its own.
  ASSERT_TRUE(system.Write(*file, "a copy"));
  ASSERT_TRUE(system.Place(*file, dir / "live.dat", dir / ".live.dat.22222222.tmp"));
  EXPECT_EQ(test::ReadBytes(dir / "live.dat"), "a copy");
  EXPECT_EQ(test::Listing(dir.path()), ".fifo.dat.00000000.tmp\n.link.dat.11111111.tmp\nlive.dat\n");
}
#endif

}  // namespace
}  // namespace dat
