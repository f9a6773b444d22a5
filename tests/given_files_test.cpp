// Files given to the program at start (dropped on it, opened with it from the file manager): each
// stands for the dialog's choice of one pass, in order; after the last one the dialog comes as
// usual. Driven through the start-up and the loop on the scripted desktop.

#include <gtest/gtest.h>

#include "app/conversion_loop.h"
#include "app/copy_path.h"
#include "app/startup.h"
#include "app/program.h"
#include "cli/datconv.h"
#include "fake_desktop.h"
#include "test_support.h"

#include <algorithm>
#include <map>
#include <sstream>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace dat {
namespace {

using test::FakeDesktop;
using test::Fixture;
using test::Listing;
using test::ReadBytes;
using test::TempDir;

const std::string kTitle(kProgramTitle);
const std::string kComplete(kCompleteCaption);
const std::string kConfirmBox = "box:" + kTitle + ":Your orginal dat file will be untouched ";
const std::string kAnotherBox = "box:" + kComplete + ":Would you like to convert another .dat f";
const std::string kAlreadyBox = "box:" + kTitle + ":This dat file has already been converted";
const std::string kCancelBox = "box:" + kTitle + ":Are you sure you want to cancel?";
const std::vector<std::string> kPass{kConfirmBox, "wait", "sleep 5000", "unload wait", kAnotherBox};
const std::filesystem::path kExamples(DAT_EXAMPLES);

std::filesystem::path CopyIn(const TempDir& dir, const std::filesystem::path& from) {
  const std::filesystem::path target = dir / from.filename();
  std::filesystem::copy_file(from, target);
  return target;
}
std::filesystem::path CopyInFixture(const TempDir& dir, std::string_view name) {
  return CopyIn(dir, Fixture(std::filesystem::path("dat") / std::string(name)));
}

// Runs the program as started with `files`; the script must be used up.
int RunStarted(FakeDesktop& desktop,
               const std::vector<std::filesystem::path>& files) {
  int status = -1;
  try {
    status = RunProgram(desktop, Windows1252(), platform::System(), files);
  } catch (const test::ScriptExhausted&) {
  }
  EXPECT_TRUE(desktop.ScriptDone()) << "the program ended before the script did";
  return status;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(GivenFiles, OneGoesThroughThePassThenTheDialogComesAsUsual) {
  TempDir dir;
  const auto example = CopyIn(dir, kExamples / "riverside.dat");
  const std::string example_before = ReadBytes(example);
  FakeDesktop desktop;
  desktop.Answer(Answer::kYes);  // make the copy
  desktop.Answer(Answer::kYes);  // another file
  desktop.Cancel();
  desktop.Answer(Answer::kYes);  // sure to cancel
  EXPECT_EQ(RunStarted(desktop, {example}), 0);

  EXPECT_EQ(desktop.log, Concat({{"splash 2000 ms", "load form1"}, kPass,
                                 {"settings", "dialog", kCancelBox}}));
  EXPECT_EQ(desktop.boxes[0].text, ConfirmationText(dir / "riverside_converted.dat"));
  EXPECT_EQ(ReadBytes(dir / "riverside_converted.dat"),
            ReadBytes(kExamples / "expected" / "riverside_converted.dat"));
  EXPECT_EQ(ReadBytes(example), example_before) << "a given file is never written";
  // The dialog after the given file is the usual one.
  ASSERT_EQ(desktop.settings_calls.size(), 1u);
  EXPECT_EQ(desktop.settings_calls[0].title, kDialogTitle);
  EXPECT_TRUE(desktop.settings_calls[0].cancel_is_error);
}

// Every answer does what it does for a file chosen in the dialog: No and Cancel end the program,
// Retry and "another file?" Yes go on to the dialog.
TEST(GivenFiles, AnswersToOneGivenFileAreTheDialogsPassAnswers) {
  const std::filesystem::path site1 = Fixture("dat/site1.dat");
  const std::filesystem::path converted = Fixture("dat/converted.dat");
  const std::filesystem::path example = kExamples / "riverside.dat";
  const std::vector<std::string> kDialogCancelled{"settings", "dialog", kCancelBox};
  const struct {
    std::string name;
    std::filesystem::path given;
    std::vector<Answer> answers;  // then the dialog is cancelled where it comes
    std::vector<std::string> log;  // after the splash and Form1's load
    std::string listing;
  } cases[] = {
      {"No to the copy ends the program before anything is read",
       site1, {Answer::kNo}, {kConfirmBox}, "site1.dat\n"},
      {"No to another file ends the program", example, {Answer::kYes, Answer::kNo}, kPass,
       "riverside.dat\nriverside_converted.dat\n"},
      {"Yes to another file goes on to the dialog", example, {Answer::kYes, Answer::kYes},
       Concat({kPass, kDialogCancelled}), "riverside.dat\nriverside_converted.dat\n"},
      {"Cancel on an already converted file ends the program",
       converted, {Answer::kYes, Answer::kCancel}, {kConfirmBox, kAlreadyBox}, "converted.dat\n"},
      {"Retry on an already converted file goes on to the dialog",
       converted, {Answer::kYes, Answer::kRetry}, Concat({{kConfirmBox, kAlreadyBox}, kDialogCancelled}),
       "converted.dat\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto given = CopyIn(dir, c.given);
    FakeDesktop desktop;
    for (const Answer answer : c.answers) desktop.Answer(answer);
    if (c.log.back() == kCancelBox) {
      desktop.Cancel();
      desktop.Answer(Answer::kYes);  // sure to cancel
    }
    EXPECT_EQ(RunStarted(desktop, {given}), 0);
    EXPECT_EQ(desktop.log, Concat({{"splash 2000 ms", "load form1"}, c.log}));
    EXPECT_EQ(Listing(dir.path()), c.listing);
  }
}

// A single given path that names no file is told in a box and skipped: the dialog follows.
// Nothing is read from it or written beside it.
TEST(GivenFiles, APathThatIsNotAFileIsToldAndSkipped) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.dat");
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string why;
  };
  std::vector<Case> cases{
      {"missing", dir / "missing.dat", "There is no such file"},
      {"folder", dir / "folder.dat", "It is a folder"},
  };
#if !defined(_WIN32)
  // A FIFO would block the read for good; a link that leads nowhere is a missing file.
  ASSERT_EQ(mkfifo((dir / "fifo.dat").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "gone.dat", dir / "dangling.dat");
  cases.push_back({"fifo", dir / "fifo.dat", "It is not a regular file"});
  cases.push_back({"dangling link", dir / "dangling.dat", "There is no such file"});
#endif
  const std::string before = Listing(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop desktop;
    desktop.Answer(Answer::kOk);
    desktop.Cancel();
    desktop.Answer(Answer::kYes);  // sure to cancel
    EXPECT_EQ(RunStarted(desktop, {c.path}), 0);
    ASSERT_FALSE(desktop.boxes.empty());
    EXPECT_EQ(desktop.boxes[0].text, "Could not read \"" + PathText(c.path) + "\": " + c.why + ".");
    EXPECT_EQ(desktop.boxes[0].buttons, Buttons::kOk);
    const std::string box = "box:" + kTitle + ":" + desktop.boxes[0].text.substr(0, 40);
    EXPECT_EQ(desktop.log,
              Concat({{"splash 2000 ms", "load form1", box}, {"settings", "dialog", kCancelBox}}));
    EXPECT_EQ(Listing(dir.path()), before);
  }
}

// Files given together: those that cannot be taken are set aside unasked, one confirmation
// names the copies (and the one that replaces a file), one wait, one summary names every file
// not converted with its reason and every copy holding lines in the old codes.
TEST(GivenFiles, TwoOrMoreGoThroughOnePassAndEveryFileNotConvertedIsNamed) {
  TempDir dir;
  const auto example = CopyIn(dir, kExamples / "riverside.dat");
  const auto site1 = CopyInFixture(dir, "site1.dat");          // two lines left unconverted
  const auto converted = CopyInFixture(dir, "converted.dat");  // for 8.053
  const auto own = dir / "own.dat";                            // a copy made before
  std::filesystem::copy_file(kExamples / "expected" / "riverside_converted.dat", own);
  const auto notes = CopyInFixture(dir, "notes.dat");          // no section at all
  const auto missing = dir / "missing.dat";
  const auto site2 = CopyInFixture(dir, "site2.dat");
  test::WriteBytes(dir / "site2_converted.dat", "edited by hand\n");
  const std::vector<std::filesystem::path> given{example, site1,   converted, own,
                                                 notes,   missing, site2};
  std::map<std::filesystem::path, std::string> before;
  for (const auto& file : given) {
    if (std::filesystem::exists(file)) before[file] = ReadBytes(file);
  }
  FakeDesktop desktop;
  desktop.Answer(Answer::kYes);  // make the copies
  desktop.Answer(Answer::kOk);   // the summary
  desktop.Answer(Answer::kNo);   // another file?
  EXPECT_EQ(RunStarted(desktop, given), 0);

  const std::string title_another = "box:" + kTitle + ":Would you like to convert another .dat f";
  EXPECT_EQ(desktop.log,
            Concat({{"splash 2000 ms", "load form1",
                     "box:" + kTitle + ":Your orginal dat files will be untouched", "wait",
                     "sleep 5000", "unload wait", "box:" + kTitle + ":2 copies were made in full.\n\n1 copy that",
                     title_another}}))
      << "one wait and pause for all; not complete while a file was not converted";
  ASSERT_EQ(desktop.boxes.size(), 3u);
  const std::string folder = "\n\nEvery file named is in " + PathText(dir.path()) + ".";
  EXPECT_EQ(desktop.boxes[0].text,
            "Your orginal dat files will be untouched but copies will be made, named:\n\n"
            "riverside_converted.dat\nsite1_converted.dat\n\n"
            "This copy is already there and differs from the copy made now (corrected by hand, or "
            "made from an older dat file):\nsite2_converted.dat\n\n"
            "4 other files given will not be converted (1 a copy already, 1 already converted, 1 not "
            "a dat file, 1 not a file): they are named when the copies are made." +
                folder +
                "\n\nDo you wish to replace it? Yes replaces it; No keeps it and makes the other "
                "copies; Cancel makes no copy.");
  EXPECT_EQ(desktop.boxes[0].buttons, Buttons::kYesNoCancel);
  EXPECT_EQ(desktop.boxes[1].text,
            "2 copies were made in full.\n\n"
            "1 copy that differed was replaced, as asked:\nsite2_converted.dat\n\n"
            "1 copy was made with macro lines that could not be converted. They still hold the old "
            "firmware's codes: correct them before the copy is loaded.\n"
            "site1_converted.dat (2 lines)\n\n4 files were not converted:\n"
            "\"converted.dat\" is already converted for use with Version 8.053.\n"
            "\"own.dat\" is already a converted copy.\n"
            "\"notes.dat\" is not a dat file: it has neither a [Version] nor a [Macros] section.\n"
            "Could not read \"missing.dat\": There is no such file." + folder);
  EXPECT_EQ(desktop.boxes[1].buttons, Buttons::kOk);

  EXPECT_EQ(Listing(dir.path()),
            "converted.dat\nnotes.dat\nown.dat\nriverside.dat\nriverside_converted.dat\n"
            "site1.dat\nsite1_converted.dat\nsite2.dat\nsite2_converted.dat\n");
  EXPECT_EQ(ReadBytes(dir / "riverside_converted.dat"),
            ReadBytes(kExamples / "expected" / "riverside_converted.dat"));
  EXPECT_EQ(ReadBytes(dir / "site1_converted.dat"), ReadBytes(Fixture("dat/site1_converted.golden.dat")));
  EXPECT_NE(ReadBytes(dir / "site2_converted.dat").find("Macro(1)= 92 93\n"), std::string::npos);
  for (const auto& [file, bytes] : before) EXPECT_EQ(ReadBytes(file), bytes) << "never written";
}

// The answers of a pass of files given together, and the caption of "another file?".
TEST(GivenFiles, AnswersToFilesGivenTogether) {
  const std::string confirm = "box:" + kTitle + ":Your orginal dat files will be untouched";
  const std::string summary = "box:" + kTitle + ":2 copies were made in full.\n\nEvery file ";
  const std::vector<std::string> dialog_cancelled{"settings", "dialog", kCancelBox};
  const struct {
    std::string name;
    std::vector<std::string> given;  // fixtures, "riverside.dat" from the examples, or "missing..."
    std::vector<Answer> answers;
    bool dialog;  // the dialog comes (and is cancelled)
    std::vector<std::string> log;  // after the splash and Form1's load
    std::string listing;  // the folder afterwards
  } cases[] = {
      {"No at the confirmation makes no copy and ends the program",
       {"riverside.dat", "site2.dat"}, {Answer::kNo}, false, {confirm}, "riverside.dat\nsite2.dat\n"},
      {"every file converted in full: complete",
       {"riverside.dat", "site2.dat"}, {Answer::kYes, Answer::kOk, Answer::kNo}, false,
       {confirm, "wait", "sleep 5000", "unload wait", summary, kAnotherBox},
       "riverside.dat\nriverside_converted.dat\nsite2.dat\nsite2_converted.dat\n"},
      {"Yes to another file goes on to the dialog",
       {"riverside.dat", "site2.dat"}, {Answer::kYes, Answer::kOk, Answer::kYes}, true,
       Concat({{confirm, "wait", "sleep 5000", "unload wait", summary, kAnotherBox}, dialog_cancelled}),
       "riverside.dat\nriverside_converted.dat\nsite2.dat\nsite2_converted.dat\n"},
      {"none can be taken: no confirmation and no wait, only the summary",
       {"converted.dat", "notes.dat"}, {Answer::kOk, Answer::kNo}, false,
       {"box:" + kTitle + ":No copy was written.\n\n2 files were not c",
        "box:" + kTitle + ":Would you like to convert another .dat f"},
       "converted.dat\nnotes.dat\n"},
      {"none is a file: no confirmation and no wait, only the summary",
       {"missing.dat", "missing2.dat"}, {Answer::kOk, Answer::kNo}, false,
       {"box:" + kTitle + ":No copy was written.\n\n2 files were not c",
        "box:" + kTitle + ":Would you like to convert another .dat f"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::filesystem::path> given;
    for (const std::string& name : c.given) {
      if (name.rfind("missing", 0) == 0) {
        given.push_back(dir / name);  // never made
      } else {
        given.push_back(name == "riverside.dat" ? CopyIn(dir, kExamples / name) : CopyInFixture(dir, name));
      }
    }
    FakeDesktop desktop;
    for (const Answer answer : c.answers) desktop.Answer(answer);
    if (c.dialog) {
      desktop.Cancel();
      desktop.Answer(Answer::kYes);  // sure to cancel
    }
    EXPECT_EQ(RunStarted(desktop, given), 0);
    EXPECT_EQ(desktop.log, Concat({{"splash 2000 ms", "load form1"}, c.log}));
    EXPECT_EQ(Listing(dir.path()), c.listing);
  }
}

// The confirmation lists ten copies to be made, then how many more (and how many of those
// replace a file); the summary names every file not converted, its folder said once when all
// share it; a file given twice is counted, and its copy made once.
TEST(GivenFiles, LongListsAndAFileGivenTwice) {
  std::vector<GivenFile> files(14);
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].conversion.chosen = "/d/f" + std::to_string(i) + ".dat";
    files[i].conversion.copy = CopyPathFor(files[i].conversion.chosen);
    files[i].conversion.existing =  // the first hidden one too
        (i == 0 || i == 10 || i >= 12) ? ExistingCopy::kReplaced : ExistingCopy::kNone;
  }
  std::string text = SetConfirmationText(files);
  EXPECT_NE(text.find("named:\n\nf0_converted.dat (replaces an existing file)\nf1_converted.dat\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nf9_converted.dat\nand 4 more (3 of them replace an existing file).\n\n"
                      "Every file named is in " + PathText(NormalPath("/d")) + ".\n\nDo you wish"),
            std::string::npos)
      << text;

  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i].not_taken = std::to_string(i) + ".dat is already a converted copy.";
  }
  text = SummaryText(files);
  EXPECT_NE(text.find("No copy was written.\n\n14 files were not converted:\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n9.dat is already a converted copy.\n10.dat is already a converted copy.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n13.dat is already a converted copy.\n\nEvery file named is in "), std::string::npos)
      << text;
  EXPECT_EQ(text.find("more"), std::string::npos) << "every file is named\n" << text;
  files[13].conversion.chosen = "/e/f13.dat";
  EXPECT_EQ(SummaryText(files).find("Every file named is in"), std::string::npos) << "two folders";

  TempDir dir;
  const auto site2 = CopyInFixture(dir, "site2.dat");
  FakeDesktop desktop;
  desktop.Answer(Answer::kYes);
  desktop.Answer(Answer::kOk);
  desktop.Answer(Answer::kNo);
  RunStarted(desktop, {site2, site2});
  ASSERT_EQ(desktop.boxes.size(), 3u);
  EXPECT_EQ(desktop.boxes[1].text, "1 copy was made in full.\n\nNeeding nothing: 1 file given twice.\n\n"
                                   "Every file named is in " + PathText(dir.path()) + ".");
  EXPECT_EQ(Listing(dir.path()), "site2.dat\nsite2_converted.dat\n");
}

// A path that is not a file is told in the same words whichever way it came: given at start,
// chosen in the dialog, or given to the batch converter.
TEST(GivenFiles, APathThatIsNotAFileIsWordedAlikeEverywhere) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.dat");
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string words;
    bool batch;  // a folder given to the batch converter stands for its files instead
  };
  std::vector<Case> cases{
      {"missing", dir / "missing.dat", "There is no such file", true},
      {"missing folder on the way", dir / "none" / "x.dat", "There is no such file", true},
      {"folder", dir / "folder.dat", "It is a folder", false},
  };
#if defined(_WIN32)
  cases.push_back({"device", "NUL", "It is not a regular file", true});
#else
  ASSERT_EQ(mkfifo((dir / "fifo.dat").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", dir / "device.dat");
  std::filesystem::create_symlink(dir / "gone.dat", dir / "dangling.dat");
  cases.push_back({"fifo", dir / "fifo.dat", "It is not a regular file", true});
  cases.push_back({"device", dir / "device.dat", "It is not a regular file", true});
  cases.push_back({"dangling link", dir / "dangling.dat", "There is no such file", true});
#endif
  const std::string before = Listing(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The desktop shows the path made full (the same here but for a device: NUL is \\.\NUL);
    // the batch converter as it was given. The paths are ASCII: the same however they are shown.
    const std::string shown = "Could not read \"" + std::filesystem::absolute(c.path).string() +
                              "\": " + c.words + ".";
    const std::string sentence = "Could not read \"" + c.path.string() + "\": " + c.words + ".";
    {
      SCOPED_TRACE("given at start");
      FakeDesktop desktop;
      desktop.Answer(Answer::kOk);
      desktop.Cancel();
      desktop.Answer(Answer::kYes);  // sure to cancel
      RunStarted(desktop, {c.path});
      ASSERT_FALSE(desktop.boxes.empty());
      EXPECT_EQ(desktop.boxes[0].text, shown);
    }
    {
      SCOPED_TRACE("chosen in the dialog");
      FakeDesktop desktop;
      desktop.Choose(c.path);
      desktop.Answer(Answer::kOk);   // the failure, told before a copy is offered
      desktop.Answer(Answer::kNo);   // another file?
      RunStarted(desktop, {});
      ASSERT_EQ(desktop.boxes.size(), 2u);
      EXPECT_NE(desktop.boxes[0].text.find("\n\n" + shown + "\n\n"), std::string::npos)
          << desktop.boxes[0].text;
    }
    if (c.batch) {
      SCOPED_TRACE("given to datconv");
      std::ostringstream out, err;
      EXPECT_EQ(RunDatconv({c.path.native()}, {out, err, false, {}, Windows1252(), platform::System()}), 1);
      EXPECT_EQ(err.str(), "datconv: " + c.path.string() + ": " + sentence + "\n");
    }
    EXPECT_EQ(Listing(dir.path()), before);
  }
}

#if !defined(_WIN32)
TEST(GivenFiles, ALinkToAFileIsConvertedBesideTheLink) {
  TempDir dir;
  const auto site2 = CopyInFixture(dir, "site2.dat");
  std::filesystem::create_directory(dir / "links");
  std::filesystem::create_symlink(site2, dir / "links" / "site.dat");
  FakeDesktop desktop;
  desktop.Answer(Answer::kYes);
  desktop.Answer(Answer::kNo);
  EXPECT_EQ(RunStarted(desktop, {dir / "links" / "site.dat"}), 0);
  EXPECT_EQ(Listing(dir / "links"), "site.dat\nsite_converted.dat\n");
  EXPECT_EQ(ReadBytes(site2), ReadBytes(Fixture("dat/site2.dat")));
}

// A link at a copy path is a file the copy replaces, even one that leads nowhere.
TEST(GivenFiles, TheConfirmationCountsALinkThatLeadsNowhereAsAFileReplaced) {
  TempDir dir;
  const auto site2 = CopyInFixture(dir, "site2.dat");
  const auto example = CopyIn(dir, kExamples / "riverside.dat");
  std::filesystem::create_symlink(dir / "gone.dat", dir / "site2_converted.dat");
  FakeDesktop desktop;
  desktop.Answer(Answer::kNo);
  EXPECT_EQ(RunStarted(desktop, {example, site2}), 0);
  ASSERT_FALSE(desktop.boxes.empty());
  EXPECT_NE(desktop.boxes[0].text.find("\nsite2_converted.dat (replaces an existing file)\n"),
            std::string::npos)
      << desktop.boxes[0].text;
}
#endif

// A relative path counts from the folder the program was started in, and the confirmation names
// the copy's full path, as for a file chosen in the dialog, as a user would write it.
TEST(GivenFiles, ARelativePathIsTakenFromTheStartFolder) {
  TempDir dir;
  CopyInFixture(dir, "site2.dat");
  const std::filesystem::path started_in = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  FakeDesktop desktop;
  desktop.Answer(Answer::kYes);
  desktop.Answer(Answer::kNo);
  std::filesystem::create_directory(dir / "sub");
  const int status = RunStarted(desktop, {"./sub/../site2.dat"});
  std::filesystem::current_path(started_in);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(desktop.boxes.empty());
  EXPECT_EQ(desktop.boxes[0].text,
            "Your orginal dat file will be untouched but a copy will be made, named " +
                PathText(std::filesystem::canonical(dir.path()) / "site2_converted.dat") +
                ". Do you wish to continue?")
      << "shown without \".\" or \"..\"";
  EXPECT_TRUE(std::filesystem::exists(dir / "site2_converted.dat"));
}

// Files other instances handed over while the splash was shown (Windows' "Open with" on a
// selection starts one program a file) come after the program's own given files, in the order
// they came, and all go through the one pass of files given together; an instance started
// without a file takes them the same way.
TEST(GivenFiles, FilesHandedOverDuringTheSplashJoinTheGivenFilesInOrder) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> handed_over;
    std::vector<std::string> copies;  // named by the confirmation, in this order
  };
  const Case cases[] = {
      {{"site2.dat"}, {"site1.dat", "riverside.dat"},
       {"site2_converted.dat", "site1_converted.dat", "riverside_converted.dat"}},
      {{"riverside.dat", "site2.dat"}, {"site1.dat"},
       {"riverside_converted.dat", "site2_converted.dat", "site1_converted.dat"}},
      {{}, {"site1.dat", "site2.dat"}, {"site1_converted.dat", "site2_converted.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copies.front());
    TempDir dir;
    CopyIn(dir, kExamples / "riverside.dat");
    CopyInFixture(dir, "site1.dat");
    CopyInFixture(dir, "site2.dat");
    std::vector<std::filesystem::path> given;
    for (const std::string& name : c.given) given.push_back(dir / name);
    FakeDesktop desktop;
    for (const std::string& name : c.handed_over) desktop.handed_over.push_back(dir / name);
    desktop.Answer(Answer::kYes);  // make the copies
    desktop.Answer(Answer::kOk);   // the summary
    desktop.Answer(Answer::kNo);   // another file?
    EXPECT_EQ(RunStarted(desktop, given), 0);

    ASSERT_FALSE(desktop.boxes.empty());
    std::string named;
    for (const std::string& copy : c.copies) named += copy + "\n";
    EXPECT_EQ(desktop.boxes[0].text,
              "Your orginal dat files will be untouched but copies will be made, named:\n\n" +
                  named + "\nEvery file named is in " + PathText(dir.path()) +
                  ".\n\nDo you wish to continue?");
    EXPECT_EQ(std::count(desktop.log.begin(), desktop.log.end(), "wait"), 1);
    for (const std::string& copy : c.copies) {
      EXPECT_TRUE(std::filesystem::exists(dir / copy)) << copy;
    }
  }
}

}  // namespace
}  // namespace dat
