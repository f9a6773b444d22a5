// Running again on a folder that already holds copies, some corrected by hand: every original is
// converted, a copy given with its original is told as a copy and nothing more, a copy that
// differs from the copy made now is kept unless its replacement is asked for, and one file given
// under two spellings is one file. Each folder state goes through the batch converter and through
// the desktop's loop on the scripted desktop, with what each writes, keeps and says.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "app/conversion_loop.h"
#include "app/program.h"
#include "app/startup.h"
#include "cli/datconv.h"
#include "fake_desktop.h"
#include "stick_file_system.h"
#include "test_support.h"

namespace dat {
namespace {

namespace fs = std::filesystem;
using test::FakeDesktop;
using test::Listing;
using test::ReadBytes;
using test::TempDir;

// Sets up each row of kStates in a fresh temporary folder that holds a.dat and b.dat, both the
// example original, and runs it twice: through RunDatconv with arguments built from the row, and
// through RunProgram on a FakeDesktop scripted with the row's answers. Folder stamps every file
// before the run. CheckAfter then compares the listing, the originals, the copies made and the
// stamps of files that must stay unwritten. The batch converter's report is matched word by word
// in any order, and the desktop's boxes in order. Two further tests cover a fourteen-copy
// confirmation and several files chosen at once in the dialog.
const fs::path kExamples(DAT_EXAMPLES);
// Both byte strings are read during static initialisation. Every state compares its originals
// against kOriginal and its made copies against kConverted, so the example pair must stay in step
// with what the converter writes.
const std::string kOriginal = ReadBytes(kExamples / "riverside.dat");
const std::string kConverted = ReadBytes(kExamples / "expected" / "riverside_converted.dat");

// One row of kStates, used by both runs. Rows are aggregate-initialised by position, so field
// order is part of the table; rows that leave out the last field get stick false.
struct FolderState {
  const char* name;
  // The folder holds a.dat and b.dat (both the example file); this adds to it.
  std::function<void(const fs::path& dir)> setup;
  // Folder::Given joins each name to the folder, except ".", which becomes the folder path itself.
  std::vector<std::string> given;  // names in the folder ("." the folder itself)
  // The batch converter: extra options, exit status, words in its report.
  std::vector<std::string> options;
  // Compared with RunDatconv's return value only; the desktop run has no status to check.
  int status;
  // Each entry must occur somewhere in stdout and stderr joined together, in any order and any
  // number of times.
  std::vector<std::string> datconv_says;
  // The desktop: the answers to its boxes (none: a folder, which the desktop does not take), and
  // words in its boxes, in order.
  std::vector<Answer> answers;
  // Matched in order against all boxes joined, each box followed by "\n---\n". An entry that ends
  // in "---" therefore pins where a box ends, as in the second row, where the whole text of one
  // box is given.
  std::vector<std::string> desktop_says;
  // Both: the folder afterwards, the copies made now (the expected conversion), and the files
  // that must not have been written at all.
  std::string listing;
  // Each name here must read back as exactly kConverted after the run.
  std::vector<std::string> made;
  // Each name here must have the same Stamp after the run as before it; the name must exist before
  // the run.
  std::vector<std::string> untouched;
  // The folder is on a USB stick: names in any letter case, no unnamed files.
  bool stick = false;
};

// Passing kConverted gives a copy that is up to date; any other text gives a copy that differs, as
// one corrected by hand would.
void WriteCopies(const fs::path& dir, const std::string& a, const std::string& b) {
  test::WriteBytes(dir / "a_converted.dat", a);
  test::WriteBytes(dir / "b_converted.dat", b);
}

// The listing of a folder holding both originals and both copies and nothing else.
const std::string kAll = "a.dat\na_converted.dat\nb.dat\nb_converted.dat\n";

// A third spelling of a.dat: a link to it; on Windows, where making links needs a privilege, the
// name in other letters.
#if defined(_WIN32)
#define THIRD_SPELLING "A.DAT"
// On Windows "A.DAT" names a.dat itself, so there is nothing to create and no extra name in the
// listing.
#define THIRD_LISTED ""
void MakeThirdSpelling(const fs::path&) {}
#else
// The link is a separate directory entry, so it shows up in the listing even though it names the
// same file as a.dat.
#define THIRD_SPELLING "link.dat"
#define THIRD_LISTED "link.dat\n"
// The target is relative, so it resolves against the link's own folder to a.dat there.
void MakeThirdSpelling(const fs::path& dir) { fs::create_symlink("a.dat", dir / THIRD_SPELLING); }
#endif

// An answer script such as Yes, Ok, No is consumed box by box. Here Yes answers the confirmation
// and Ok the result box. The last row has no answers, so TheDesktop skips it. The rows inside the
// non-Windows block need names that differ only in letter case, or files starting with a dot.
const FolderState kStates[] = {
    {"originals only", [](const fs::path&) {}, {"a.dat", "b.dat"},
     {}, 0, {"a.dat -> ", "b.dat -> "},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"copies will be made, named:\n\na_converted.dat\nb_converted.dat\n\n", "2 copies were made in full."},
     kAll, {"a_converted.dat", "b_converted.dat"}, {}},
    {"copies up to date, every file given",
     [](const fs::path& dir) { WriteCopies(dir, kConverted, kConverted); },
     {"a.dat", "a_converted.dat", "b.dat", "b_converted.dat"},
     {}, 0,
     {"a_converted.dat: 13 lines renumbered; the copy there is up to date, nothing written\n",
      "Skipped 2 files whose names end in _converted.dat (copies).\n"},
     {Answer::kOk, Answer::kNo},
     {"No copy was written.\n\nNeeding nothing: 2 copies already up to date, 2 copies given with "
      "their originals.\n---\n"},
     kAll, {}, {"a_converted.dat", "b_converted.dat"}},
    {"a copy corrected by hand is kept",
     [](const fs::path& dir) { WriteCopies(dir, "corrected by hand\n", kConverted); },
     {"a.dat", "a_converted.dat", "b.dat", "b_converted.dat"},
     {}, 1,
     {"a_converted.dat: kept: it differs from the copy made now from ", "give --replace",
      "b_converted.dat: 13 lines renumbered; the copy there is up to date"},
     {Answer::kNo, Answer::kOk, Answer::kNo},
     {"1 copy is already up to date: nothing is written to it.\n\nThis copy is already there and "
      "differs from the copy made now (corrected by hand, or made from an older dat file):\n"
      "a_converted.dat\n\n2 files given are the copies of other files given, and are taken as their "
      "copies.",
      "Do you wish to replace it? Yes replaces it; No keeps it; Cancel makes no copy.",
      "No copy was written.\n\n1 copy was kept as it was: it differs from the copy the "
      "conversion makes now (corrected by hand, or made from an older dat file).\na_converted.dat\n\n"
      "Needing nothing: 1 copy already up to date, 2 copies given with their originals.\n\n"},
     kAll, {}, {"a_converted.dat", "b_converted.dat"}},
    {"a copy corrected by hand, replaced as asked",
     [](const fs::path& dir) { WriteCopies(dir, "corrected by hand\n", kConverted); },
     {"a.dat", "a_converted.dat", "b.dat", "b_converted.dat"},
     {"--replace"}, 0, {"a_converted.dat: 13 lines renumbered, the copy replaced an existing file\n"},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"Do you wish to replace it?", "1 copy that differed was replaced, as asked:\na_converted.dat"},
     kAll, {"a_converted.dat", "b_converted.dat"}, {}},
    {"a copy given alone is refused",
     [](const fs::path& dir) { test::WriteBytes(dir / "b_converted.dat", kConverted); },
     {"b_converted.dat"},
     {}, 1, {"b_converted.dat: refused: already a converted copy"},
     {Answer::kCancel},
     {std::string(kAlreadyACopy)},
     "a.dat\nb.dat\nb_converted.dat\n", {}, {"b_converted.dat"}},
    {"one file under three spellings", MakeThirdSpelling,
     {"a.dat", "./a.dat", THIRD_SPELLING},
     {}, 0, {"a.dat: the same file as ", ", given twice; converted once\n", THIRD_SPELLING ": the same file as "},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"named:\n\na_converted.dat\n\n2 other files given will not be converted (2 given twice)",
      "1 copy was made in full.\n\nNeeding nothing: 2 files given twice.\n\n"},
     "a.dat\na_converted.dat\nb.dat\n" THIRD_LISTED, {"a_converted.dat"}, {}},
    {"a UTF-16 file is not offered a copy",
     [](const fs::path& dir) { test::WriteBytes(dir / "w.dat", std::string("[\0V\0]\0\r\0\n\0", 10)); },
     {"a.dat", "w.dat"},
     {}, 1, {"a.dat -> ", "w.dat\": The file is in UTF-16"},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"named:\n\na_converted.dat\n\n1 other file given will not be converted (1 UTF-16)",
      "1 copy was made in full.\n\n1 file was not converted:\nCould not read \"w.dat\""},
     "a.dat\na_converted.dat\nb.dat\nw.dat\n", {"a_converted.dat"}, {}},
    {"copies up to date, replacement asked: nothing is written",
     [](const fs::path& dir) { WriteCopies(dir, kConverted, kConverted); },
     {"a.dat", "b.dat"},
     {"--replace"}, 0,
     {"a_converted.dat: 13 lines renumbered; the copy there is up to date, nothing written\n",
      "b_converted.dat: 13 lines renumbered; the copy there is up to date, nothing written\n"},
     {Answer::kOk, Answer::kNo},
     {"No copy was written.\n\nNeeding nothing: 2 copies already up to date.\n---\n"},
     kAll, {}, {"a_converted.dat", "b_converted.dat"}},
    {"two files with one copy path: the first has it, the second is refused",
     [](const fs::path& dir) { test::WriteBytes(dir / "a.bak", kOriginal); },
     {"a.dat", "a.bak"},
     {}, 1, {"a.dat -> ", "a.bak: Could not write the copy", "it is already the copy of"},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"named:\n\na_converted.dat\n\n1 other file given will not be converted (1 another file's copy "
      "path)",
      "1 copy was made in full.\n\n1 file was not converted:\n\"a.bak\" would have the copy "
      "a_converted.dat, which is the copy of \"a.dat\"."},
     "a.bak\na.dat\na_converted.dat\nb.dat\n", {"a_converted.dat"}, {"a.bak"}},
    {"on a stick, copy paths that differ only in letter case are one",
     [](const fs::path& dir) { test::WriteBytes(dir / "A.old", kOriginal); },
     {"a.dat", "A.old"},
     {}, 1, {"a.dat -> ", "A.old: Could not write the copy", "it is already the copy of"},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"named:\n\na_converted.dat\n\n1 other file given will not be converted (1 another file's copy "
      "path)",
      "1 copy was made in full.\n\n1 file was not converted:\n\"A.old\" would have the copy "
      "A_converted.dat, which is the copy of \"a.dat\"."},
     "A.old\na.dat\na_converted.dat\nb.dat\n", {"a_converted.dat"}, {"A.old"}, true},
#if !defined(_WIN32)
    {"on a folder that tells letter case apart, names in other letters are other files",
     [](const fs::path& dir) { test::WriteBytes(dir / "A.DAT", kOriginal); },
     {"a.dat", "A.DAT"},
     {}, 0, {"a.dat -> ", "A.DAT -> "},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"named:\n\na_converted.dat\nA_converted.dat\n\n", "2 copies were made in full."},
     "A.DAT\nA_converted.dat\na.dat\na_converted.dat\nb.dat\n", {"a_converted.dat", "A_converted.dat"},
     {}},
    {"on a stick, a run removes only its own copies' temporaries left behind",
     [](const fs::path& dir) {
       // Another program's temporary: it is listed as untouched, so it must survive with its stamp
       // unchanged.
       test::WriteBytes(dir / ".maintenance-notes.txt.89abcdef.tmp", "another program's\n");
       // A temporary named after a copy this run writes. It is absent from the expected listing,
       // so the run must remove it.
       test::WriteBytes(dir / ".a_converted.dat.0123abcd.tmp", "left by a run that died\n");
     },
     {"a.dat", "b.dat"},
     {}, 0, {"a.dat -> ", "b.dat -> "},
     {Answer::kYes, Answer::kOk, Answer::kNo},
     {"2 copies were made in full."},
     ".maintenance-notes.txt.89abcdef.tmp\n" + kAll, {"a_converted.dat", "b_converted.dat"},
     {".maintenance-notes.txt.89abcdef.tmp"}, true},
#endif
    {"the folder, with copies up to date",
     [](const fs::path& dir) { WriteCopies(dir, kConverted, kConverted); },
     {"."},
     {}, 0, {"up to date, nothing written", "Skipped 2 files whose names end in _converted.dat"},
     {}, {},
     kAll, {}, {"a_converted.dat", "b_converted.dat"}},
};

// What identifies a file's bytes as written: its identity and time of change.
std::string Stamp(const fs::path& file) {
#if defined(_WIN32)
  // Without an inode, the stamp is the content plus the raw count of the last write time, so any
  // rewrite that changes either one shows up.
  return ReadBytes(file) + std::to_string(fs::last_write_time(file).time_since_epoch().count());
#else
  // The inode changes when a file is replaced by a rename, and the nanosecond mtime changes when
  // it is rewritten in place, so both kinds of write change the stamp.
  struct stat facts {};
  // A file absent before or after the run stamps as "missing" instead of failing inside stat.
  if (stat(file.c_str(), &facts) != 0) return "missing";
  return std::to_string(facts.st_ino) + ":" + std::to_string(facts.st_mtim.tv_sec) + "." +
         std::to_string(facts.st_mtim.tv_nsec) + ":" + ReadBytes(file);
#endif
}

// The folder of a state, and the stamps of its files before a run.
struct Folder {
  TempDir dir;
  // Maps each file name in the folder to its stamp, taken once at construction.
  std::map<std::string, std::string> before;
  // Originals are written first, then setup runs, so setup can link to a.dat or add copies, and
  // the files it writes are stamped too.
  explicit Folder(const FolderState& state) {
    test::WriteBytes(dir / "a.dat", kOriginal);
    test::WriteBytes(dir / "b.dat", kOriginal);
    state.setup(dir.path());
    // Only the folder's top level is stamped, which matches the flat folders every state builds.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      before[entry.path().filename().string()] = Stamp(entry.path());
    }
  }
  // Builds the paths fresh on each call; the order of state.given is kept, so duplicates and
  // spellings reach the program as listed.
  std::vector<fs::path> Given(const FolderState& state) const {
    std::vector<fs::path> given;
    for (const std::string& name : state.given) given.push_back(name == "." ? dir.path() : dir / name);
    return given;
  }
  void CheckAfter(const FolderState& state) const {
    EXPECT_EQ(Listing(dir.path()), state.listing);
    // Originals are checked on every row, whether or not untouched names them.
    EXPECT_EQ(ReadBytes(dir / "a.dat"), kOriginal) << "an original is never written";
    EXPECT_EQ(ReadBytes(dir / "b.dat"), kOriginal) << "an original is never written";
    for (const std::string& name : state.made) EXPECT_EQ(ReadBytes(dir / name), kConverted) << name;
    for (const std::string& name : state.untouched) {
      // before.at throws std::out_of_range for a name that did not exist before the run, so
      // untouched may name only files that setup or the constructor created.
      EXPECT_EQ(Stamp(dir / name), before.at(name)) << name << " was written";
    }
  }
};

// Each of `words` is in `text`, in order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& words) {
  // Each search starts just past the previous match, so the words must appear in the given order
  // without overlapping. With words "copy" then "made", the text "made a copy" fails.
  std::size_t at = 0;
  for (const std::string& word : words) {
    const std::size_t found = text.find(word, at);
    // ASSERT_NE returns only from this helper; the calling test goes on to CheckAfter regardless.
    ASSERT_NE(found, std::string::npos) << "missing: " << word << "\nin:\n" << text;
    at = found + word.size();
  }
}

TEST(RunningAgain, TheBatchConverter) {
  for (const FolderState& state : kStates) {
    SCOPED_TRACE(state.name);
    const Folder folder(state);
    // Arguments are native path strings, wide on Windows, so options pass through fs::path to get
    // the same form.
    std::vector<fs::path::string_type> args;
    for (const std::string& option : state.options) args.push_back(fs::path(option).native());
    for (const fs::path& file : folder.Given(state)) args.push_back(file.native());
    std::ostringstream out, err;
    test::StickFileSystem stick;
    // StickFileSystem stands in for the real file system only on rows marked stick.
    platform::FileSystem& system = state.stick ? stick : platform::System();
    // Both streams are printed on a status mismatch to show what the converter said.
    EXPECT_EQ(RunDatconv(args, {out, err, false, {}, Windows1252(), system}), state.status)
        << out.str() << err.str();
    // Stdout and stderr are joined, so a row's words may come from either stream.
    const std::string report = out.str() + err.str();
    for (const std::string& words : state.datconv_says) {
      EXPECT_NE(report.find(words), std::string::npos) << words << "\nin:\n" << report;
    }
    folder.CheckAfter(state);
  }
}

TEST(RunningAgain, TheDesktop) {
  for (const FolderState& state : kStates) {
    // Rows without answers are skipped; they give the folder itself, which the desktop does not
    // take.
    if (state.answers.empty()) continue;
    SCOPED_TRACE(state.name);
    const Folder folder(state);
    FakeDesktop desktop;
    for (const Answer answer : state.answers) desktop.Answer(answer);
    test::StickFileSystem stick;
    // A run that asks past the end of the script can end by throwing ScriptExhausted. It is caught
    // here so the script, the boxes and the folder are still checked.
    try {
      RunProgram(desktop, Windows1252(), state.stick ? static_cast<platform::FileSystem&>(stick) : platform::System(),
                 folder.Given(state));
    } catch (const test::ScriptExhausted&) {
    }
    // Fails if any scripted answer was left unused.
    EXPECT_TRUE(desktop.ScriptDone());
    std::string boxes;
    for (const auto& box : desktop.boxes) boxes += box.text + "\n---\n";
    ExpectInOrder(boxes, state.desktop_says);
    folder.CheckAfter(state);
  }
}

// A copy that differs is named in the confirmation whatever the length of the list, and No (the
// default) and Cancel (a dismissed box) both keep it.
TEST(RunningAgain, EveryDifferingCopyIsNamedAndKeptUnlessReplacementIsAsked) {
  // After No the run goes on, so Ok and No answer its further boxes; Cancel alone ends it.
  for (const Answer answer : {Answer::kNo, Answer::kCancel}) {
    TempDir dir;
    std::vector<fs::path> given;
    // Fourteen originals, each with an existing copy whose text differs from kConverted, so every
    // copy differs from the one made now.
    for (int i = 0; i < 14; ++i) {
      std::string stem = "s";
      stem += std::to_string(i);
      test::WriteBytes(dir / (stem + ".dat"), kOriginal);
      test::WriteBytes(dir / (stem + "_converted.dat"), "corrected " + stem + "\n");
      given.push_back(dir / (stem + ".dat"));
    }
    FakeDesktop desktop;
    desktop.Answer(answer);
    if (answer == Answer::kNo) {
      desktop.Answer(Answer::kOk);
      desktop.Answer(Answer::kNo);
    }
    RunProgram(desktop, Windows1252(), platform::System(), given);
    ASSERT_FALSE(desktop.boxes.empty());
    // The first box must be the confirmation with three buttons, and its default must be No, so a
    // box dismissed by the default keeps the copies.
    EXPECT_EQ(desktop.boxes[0].buttons, Buttons::kYesNoCancel);
    EXPECT_EQ(DefaultAnswer(desktop.boxes[0].buttons), Answer::kNo);
    for (int i = 0; i < 14; ++i) {
      std::string copy = "s";
      copy += std::to_string(i);
      copy += "_converted.dat";
      // The newlines on both sides require the name as a whole line, so "s1_converted.dat" cannot
      // match inside "s11_converted.dat".
      EXPECT_NE(desktop.boxes[0].text.find("\n" + copy + "\n"), std::string::npos) << copy;
      std::string corrected = "corrected s";
      corrected += std::to_string(i);
      corrected += "\n";
      // Each copy still holds its own corrected text, under both No and Cancel.
      EXPECT_EQ(ReadBytes(dir / copy), corrected);
    }
    // No "more" anywhere in the confirmation means its list was not shortened.
    EXPECT_EQ(desktop.boxes[0].text.find("more"), std::string::npos) << desktop.boxes[0].text;
  }
}

// Several files chosen at once in the dialog take the pass of files given together.
TEST(RunningAgain, SeveralFilesChosenInTheDialogGoThroughOnePass) {
  TempDir dir;
  test::WriteBytes(dir / "a.dat", kOriginal);
  test::WriteBytes(dir / "b.dat", kOriginal);
  FakeDesktop desktop;
  // The list of given files is empty, so the files come from the dialog's scripted selection of
  // both originals.
  desktop.ChooseSeveral({dir / "a.dat", dir / "b.dat"});
  desktop.Answer(Answer::kYes);
  desktop.Answer(Answer::kOk);
  desktop.Answer(Answer::kNo);
  RunProgram(desktop, Windows1252(), platform::System(), {});
  EXPECT_TRUE(desktop.ScriptDone());
  // Exactly one dialog settings call, and it asked for several files at once.
  ASSERT_EQ(desktop.settings_calls.size(), 1u);
  EXPECT_TRUE(desktop.settings_calls[0].multiple);
  // Exactly one "wait" in the desktop's log for the two files taken together.
  EXPECT_EQ(std::count(desktop.log.begin(), desktop.log.end(), "wait"), 1);
  EXPECT_EQ(ReadBytes(dir / "a_converted.dat"), kConverted);
  EXPECT_EQ(ReadBytes(dir / "b_converted.dat"), kConverted);
}

}  // namespace
}  // namespace dat
