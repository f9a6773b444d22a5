/*
 * Drives ConversionLoop::Form_Load against a FakeDesktop whose script of chosen files, cancels and
 * answers is queued before the run, then checks the boxes shown, the desktop's log, the dialog
 * settings and the files left in a TempDir. Each LoopRun holds its own fake and loop, so no state
 * passes between runs unless a test chains passes inside one Form_Load. Script entries are taken
 * in the order the loop asks for them, so each test queues them in the exact order of dialogs and
 * boxes it expects. RefusalOf and UnconvertedText are also tested on their own, without the loop.
 */
#include "app/conversion_loop.h"

#include <gtest/gtest.h>

#include "app/copy_path.h"
#include "datfile/file_io.h"
#include "app/program.h"
#include "fake_desktop.h"
#include "test_support.h"

namespace dat {
namespace {

using test::FakeDesktop;
using test::Fixture;
using test::Listing;
using test::ReadBytes;
using test::TempDir;

// Kept as std::string so they can be joined with "box:" into log entries and compared with box
// captions.
const std::string kTitle(kProgramTitle);
const std::string kComplete(kCompleteCaption);
// What the box of lines left unconverted says after the list.
const std::string kStillOldOne =
    "\n\nIt still holds the old firmware's codes, which the new firmware takes for others: correct "
    "it in the copy before the copy is loaded.";
// The plural ending closes a box that lists several lines; kStillOldOne closes a box with a single
// line, as the UnconvertedText tests show.
const std::string kStillOldMany =
    "\n\nThey still hold the old firmware's codes, which the new firmware takes for others: "
    "correct them in the copy before the copy is loaded.";

// One run of the program's loop against the fake.
struct LoopRun {
  // Declared before the loop: members are built in declaration order, so the fake already exists
  // when the loop is built from it.
  FakeDesktop desktop;
  // Built the same way as in the failure tests: the Windows-1252 code page and the real system.
  ConversionLoop loop{desktop, Windows1252(), platform::System()};

  // Runs the program once; a script that runs out ends the run quietly, and the check below then
  // catches a loop that stopped early.
  void Go() {
    try {
      // Returns only when the program ends, or throws ScriptExhausted when the loop asks for more
      // than was scripted.
      loop.Form_Load();
    } catch (const test::ScriptExhausted&) {
    }
    // Fails when scripted answers are left over, meaning the loop showed fewer dialogs or boxes
    // than the test expected.
    EXPECT_TRUE(desktop.ScriptDone()) << "the loop ended before the script did";
  }
};

// Copies the fixture dat/<fixture> into the folder, under the name `as` when one is given, and
// returns the path of the copy.
std::filesystem::path CopyIn(const TempDir& dir, std::string_view fixture, std::string_view as = {}) {
  // For example, CopyIn(dir, "site1.dat") gives dir/site1.dat. copy_file with default options
  // fails if the target already exists, so each name is copied once per folder.
  const std::filesystem::path target = dir / std::string(as.empty() ? fixture : as);
  std::filesystem::copy_file(Fixture(std::filesystem::path("dat") / fixture), target);
  return target;
}

TEST(ConversionLoop, ConvertsAFileAndAsksForAnother) {
  TempDir dir;
  const auto chosen = CopyIn(dir, "site1.dat");
  const std::string original = ReadBytes(chosen);
  LoopRun run;
  // Queued in the order the loop uses them: the dialog's file, the confirmation, the box of
  // unconverted lines, then "another file?".
  run.desktop.Choose(chosen);
  run.desktop.Answer(Answer::kYes);  // confirm the copy
  run.desktop.Answer(Answer::kOk);   // the list of lines left unconverted
  run.desktop.Answer(Answer::kNo);   // no other file
  const auto copy = dir / "site1_converted.dat";
  std::string at_pause;
  // The hook runs when the fake is asked to sleep, so it records the copy as it stands at that
  // moment.
  run.desktop.on_sleep = [&] { at_pause = ReadBytes(copy); };
  run.Go();

  EXPECT_EQ(ReadBytes(copy), ReadBytes(Fixture("dat/site1_converted.golden.dat")));
  EXPECT_EQ(at_pause, ReadBytes(copy)) << "every write is made before the 5000 ms pause";
  EXPECT_EQ(ReadBytes(chosen), original) << "the chosen file is never written";
  // Listing gives one name per line, each ending in a newline; only the chosen file and its copy
  // may be there.
  EXPECT_EQ(Listing(dir.path()), "site1.dat\nsite1_converted.dat\n") << "no temporary file left";
  EXPECT_EQ(run.desktop.pending_event_calls, 105);

  // Box entries keep only the caption and the first 40 characters of the text: "Your orginal dat
  // file will be untouched " and "These macro lines could not be converted" are each exactly 40
  // characters.
  const std::vector<std::string> expected_log{
      "settings", "dialog", "box:" + kTitle + ":Your orginal dat file will be untouched ",
      "wait", "sleep 5000", "unload wait", "box:" + kTitle + ":These macro lines could not be converted",
      "box:" + kTitle + ":Would you like to convert another .dat f"};  // a copy in part is no success
  EXPECT_EQ(run.desktop.log, expected_log);

  // The settings are recorded once for each pass, before its dialog.
  ASSERT_EQ(run.desktop.settings_calls.size(), 1u);
  const OpenFileSettings& settings = run.desktop.settings_calls[0];
  EXPECT_EQ(settings.title, "Open Orvel Data File");
  EXPECT_EQ(settings.filter_description, "Orvel Data File (*.dat)");
  EXPECT_EQ(settings.filter_pattern, "*.dat");
  EXPECT_TRUE(settings.file_must_exist);
  EXPECT_TRUE(settings.path_must_exist);
  EXPECT_TRUE(settings.hide_read_only);
  EXPECT_TRUE(settings.cancel_is_error);

  const auto& boxes = run.desktop.boxes;
  // Confirmation, unconverted lines, and "another file?", in that order.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text, "Your orginal dat file will be untouched but a copy will be made, named " +
                               PathText(copy) + ". Do you wish to continue?");
  EXPECT_EQ(boxes[0].buttons, Buttons::kYesNo);
  // Two lines are listed, so the box uses the plural heading and ends with the kStillOldMany
  // wording.
  EXPECT_EQ(boxes[1].text,
            "These macro lines could not be converted. The copy holds them as shown:\n"
            "\nMacro(7): 87 JUMP 88\nMacro(10): 87  88\n\n"
            "They still hold the old firmware's codes, which the new firmware takes for others: "
            "correct them in the copy before the copy is loaded.");
  EXPECT_EQ(boxes[2].text, "Would you like to convert another .dat file?");
  EXPECT_EQ(boxes[2].buttons, Buttons::kYesNo);
}

TEST(ConversionLoop, CancelThenYesEndsWithoutTouchingAnyFile) {
  TempDir dir;
  CopyIn(dir, "site1.dat");
  const std::string before = Listing(dir.path());
  LoopRun run;
  // The dialog returns as cancelled, which leads to the cancel question answered just below.
  run.desktop.Cancel();
  run.desktop.Answer(Answer::kYes);
  run.Go();
  EXPECT_EQ(run.desktop.log, (std::vector<std::string>{
                                 "settings", "dialog", "box:" + kTitle + ":Are you sure you want to cancel?"}));
  EXPECT_EQ(run.desktop.boxes[0].buttons, Buttons::kYesNo);
  EXPECT_EQ(Listing(dir.path()), before);
}

// After No to the cancel question the dialog is shown again, but its settings are not made again:
// the log holds a single "settings".
TEST(ConversionLoop, CancelThenNoShowsTheDialogAgainWithoutNewSettings) {
  TempDir dir;
  const auto chosen = CopyIn(dir, "site1.dat");
  LoopRun run;
  run.desktop.Cancel();
  run.desktop.Answer(Answer::kNo);
  run.desktop.Choose(chosen);
  run.desktop.Answer(Answer::kNo);  // do not continue: the program ends before any read
  run.Go();
  EXPECT_EQ(run.desktop.log,
            (std::vector<std::string>{"settings", "dialog",
                                      "box:" + kTitle + ":Are you sure you want to cancel?", "dialog",
                                      "box:" + kTitle + ":Your orginal dat file will be untouched "}));
  EXPECT_EQ(Listing(dir.path()), "site1.dat\n");
}

// FailDialog makes the dialog call fail instead of returning a file; the loop then asks the cancel
// question, as after a Cancel.
TEST(ConversionLoop, AFailedDialogIsTreatedLikeACancel) {
  TempDir dir;
  const auto chosen = CopyIn(dir, "site2.dat");
  // No must lead back to the dialog, and Yes must end the program; a fresh run and script are used
  // for each answer.
  for (const Answer answer : {Answer::kNo, Answer::kYes}) {
    SCOPED_TRACE(answer == Answer::kNo ? "no: the dialog again" : "yes: the end");
    LoopRun run;
    run.desktop.FailDialog(2);
    run.desktop.Answer(answer);  // "Are you sure you want to cancel?"
    if (answer == Answer::kNo) {
      run.desktop.Choose(chosen);
      run.desktop.Answer(Answer::kNo);  // do not continue
    }
    run.Go();
    std::vector<std::string> expected{"settings", "dialog",
                                      "box:" + kTitle + ":Are you sure you want to cancel?"};
    if (answer == Answer::kNo) {
      expected.push_back("dialog");
      expected.push_back("box:" + kTitle + ":Your orginal dat file will be untouched ");
    }
    EXPECT_EQ(run.desktop.log, expected);
    EXPECT_EQ(Listing(dir.path()), "site2.dat\n");
  }
}

// Unlike the refusals in the next test, this one comes after the confirmation (box 1), and Retry
// starts a new pass with fresh settings.
TEST(ConversionLoop, AlreadyConvertedFileOffersRetryOrCancel) {
  for (const Answer answer : {Answer::kRetry, Answer::kCancel}) {
    SCOPED_TRACE(answer == Answer::kRetry ? "retry" : "cancel");
    TempDir dir;
    const auto chosen = CopyIn(dir, "converted.dat");
    LoopRun run;
    run.desktop.Choose(chosen);
    run.desktop.Answer(Answer::kYes);
    run.desktop.Answer(answer);
    // After Retry the new dialog is cancelled and the cancel question is answered Yes, so the
    // program ends.
    if (answer == Answer::kRetry) {
      run.desktop.Cancel();
      run.desktop.Answer(Answer::kYes);
    }
    run.Go();
    ASSERT_GE(run.desktop.boxes.size(), 2u);
    EXPECT_EQ(run.desktop.boxes[1].text,
              "This dat file has already been converted for use with Version 8.053. Please "
              "choose another file");
    EXPECT_EQ(run.desktop.boxes[1].caption, kTitle);
    EXPECT_EQ(run.desktop.boxes[1].buttons, Buttons::kRetryCancel);
    EXPECT_EQ(run.desktop.settings_calls.size(), answer == Answer::kRetry ? 2u : 1u)
        << "Retry goes back to the dialog's settings";
    EXPECT_EQ(Listing(dir.path()), "converted.dat\n") << "no copy of a refused file";
  }
}

// The refusals other than 8.053's: a copy made by this conversion (its Converted value is
// "800"), and a file with no dat section; each at the test's place, with Retry or Cancel.
TEST(ConversionLoop, OwnCopiesAndFilesWithoutASectionAreRefused) {
  // A copy made by this conversion, taken from the examples' expected output; its Converted value
  // marks it as such.
  TempDir dir;
  const auto own = dir / "riverside_converted.dat";
  std::filesystem::copy_file(std::filesystem::path(DAT_EXAMPLES) / "expected" / "riverside_converted.dat",
                             own);
  const auto notes = CopyIn(dir, "notes.dat");
  const auto binary = dir / "logo.dat";
  // The length is given because the bytes include zeros, which would end a plain C string early;
  // the file has no section header at all.
  test::WriteBytes(binary, std::string("GIF89a\x01\x00\x01\x00\x80\xFF\x00", 13));
  const struct {
    std::string name;
    std::filesystem::path chosen;
    std::string text;
  } cases[] = {
      {"own copy", own,
       "This dat file is already a converted copy, made for use with the new firmware: converting "
       "it again would renumber its macro lines a second time. Please choose another file"},
      {"prose", notes,
       std::string(1, '"') + PathText(notes) +
           "\" is not a dat file: it has neither a [Version] nor a [Macros] section, and nothing was "
           "written. Please choose another file"},
      {"binary", binary,
       std::string(1, '"') + PathText(binary) +
           "\" is not a dat file: it has neither a [Version] nor a [Macros] section, and nothing was "
           "written. Please choose another file"},
  };
  // Taken once: none of the six runs below may add or change a file.
  const std::string before = Listing(dir.path());
  for (const auto& c : cases) {
    for (const Answer answer : {Answer::kRetry, Answer::kCancel}) {
      SCOPED_TRACE(c.name + (answer == Answer::kRetry ? ", retry" : ", cancel"));
      LoopRun run;
      run.desktop.Choose(c.chosen);
      run.desktop.Answer(answer);
      if (answer == Answer::kRetry) {
        run.desktop.Cancel();
        run.desktop.Answer(Answer::kYes);
      }
      run.Go();
      ASSERT_GE(run.desktop.boxes.size(), 1u);
      EXPECT_EQ(run.desktop.boxes[0].text, c.text);
      EXPECT_EQ(run.desktop.boxes[0].caption, kTitle);
      EXPECT_EQ(run.desktop.boxes[0].buttons, Buttons::kRetryCancel);
      // Entry 2 follows "settings" and "dialog", so the refusal is the first box, shown before any
      // confirmation; the log keeps only its first 40 characters.
      EXPECT_EQ(run.desktop.log[2], "box:" + kTitle + ":" + c.text.substr(0, 40))
          << "refused before the confirmation offers a copy";
      EXPECT_EQ(run.desktop.settings_calls.size(), answer == Answer::kRetry ? 2u : 1u);
      EXPECT_EQ(Listing(dir.path()), before) << "nothing written";
    }
  }
}

// Something already at the copy path: the confirmation says it will be replaced (a link, never
// followed), or, for a file that differs from the copy made now, asks whether to replace it, No
// (the default) keeping it; a copy up to date is told and not written; nothing there, the
// confirmation is the usual one.
TEST(ConversionLoop, TheConfirmationSaysWhatIsAtTheCopyPath) {
  // The texts built below are the expected boxes; `named` is the part that every confirmation
  // starts with.
  TempDir dir;
  const auto chosen = CopyIn(dir, "site2.dat");
  const auto copy = dir / "site2_converted.dat";
  const std::string named = "Your orginal dat file will be untouched but a copy will be made, named " +
                            PathText(copy) + ".";
  const std::string usual = named + " Do you wish to continue?";
  const std::string replacing =
      named + " A file of that name is already there, and the copy will replace it. Do you wish to continue?";
  const std::string differs =
      named + " A file of that name is already there and differs from the copy made now: it may have "
              "been corrected by hand, or made from an older dat file.\n\nDo you wish to replace it? "
              "Yes replaces it; No keeps it and makes no copy; Cancel ends the program.";
  const std::string kept = "The copy " + PathText(copy) +
                           " was kept as it is: it differs from the copy the conversion makes now, "
                           "and nothing was written.";
  const std::string up_to_date = "The copy " + PathText(copy) +
                                 " is already there and up to date: it holds what the conversion "
                                 "makes now, so nothing was written.";
  struct Case {
    std::string there;
    Answer answer;
    std::vector<std::pair<std::string, Buttons>> boxes;
    bool replaced;
  };
  // Each case gives the answer to the first box and the boxes expected in order; any later box is
  // answered OK when it is an OK box and No otherwise.
  std::vector<Case> cases{
      {"nothing there", Answer::kNo, {{usual, Buttons::kYesNo}}, false},
      {"a copy edited by hand, No keeps it", Answer::kNo,
       {{differs, Buttons::kYesNoCancel}, {kept, Buttons::kOk}, {std::string(kAnotherQuestion), Buttons::kYesNo}},
       false},
      {"a copy edited by hand, Cancel keeps it and ends", Answer::kCancel,
       {{differs, Buttons::kYesNoCancel}}, false},
      {"a copy edited by hand, Yes replaces it", Answer::kYes,
       {{differs, Buttons::kYesNoCancel}, {std::string(kAnotherQuestion), Buttons::kYesNo}}, true},
      {"a copy up to date", Answer::kOk,
       {{up_to_date, Buttons::kOk}, {std::string(kAnotherQuestion), Buttons::kYesNo}}, false},
  };
#if !defined(_WIN32)
  // A link whose target does not exist: the confirmation says the copy will replace it and asks
  // Yes or No, with no differs question.
  cases.push_back({"a link that leads nowhere", Answer::kNo, {{replacing, Buttons::kYesNo}}, false});
#endif
  // The copy a pass makes now, for the copy up to date.
  {
    // A pass with nothing at the copy path, so `made` below holds exactly what the conversion
    // writes now; site2 leaves no unconverted lines, so the next answer is the one to "another
    // file?".
    LoopRun first;
    first.desktop.Choose(chosen);
    first.desktop.Answer(Answer::kYes);
    first.desktop.Answer(Answer::kNo);
    first.Go();
  }
  const std::string made = ReadBytes(copy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.there);
    // Each case starts with nothing at the copy path and then sets up its own file, which for
    // "nothing there" is none.
    std::filesystem::remove(copy);
    // rfind with position 0 tests whether the name starts with the prefix, so both hand-edited
    // cases and the one that replaces share this setup.
    if (c.there.rfind("a copy edited", 0) == 0) test::WriteBytes(copy, "edited by hand\n");
    if (c.there == "a copy up to date") test::WriteBytes(copy, made);
    if (c.there == "a link that leads nowhere") std::filesystem::create_symlink(dir / "gone.dat", copy);
    LoopRun run;
    run.desktop.Choose(chosen);
    run.desktop.Answer(c.answer);
    // Starts at 1 because the first box is answered by c.answer.
    for (std::size_t i = 1; i < c.boxes.size(); ++i) {
      run.desktop.Answer(c.boxes[i].second == Buttons::kOk ? Answer::kOk : Answer::kNo);
    }
    run.Go();
    ASSERT_EQ(run.desktop.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(run.desktop.boxes[i].text, c.boxes[i].first);
      EXPECT_EQ(run.desktop.boxes[i].buttons, c.boxes[i].second);
    }
    // The edited copy must survive No and Cancel and be replaced by the fresh conversion only on
    // Yes.
    if (c.there.rfind("a copy edited", 0) == 0) {
      EXPECT_EQ(ReadBytes(copy), c.replaced ? made : "edited by hand\n");
    }
    // The up-to-date copy is not rewritten, and its bytes stay those of the first pass.
    if (c.there == "a copy up to date") {
      EXPECT_EQ(ReadBytes(copy), made);
    }
  }
}

// A macro value "Default" reads as empty and the copy holds it empty: the box of the pass says
// so, and as nothing is left in the old codes, the conversion is complete.
TEST(ConversionLoop, AValueEmptiedByTheReadingRuleIsTold) {
  // The fixture holds a macro entry whose value is Default.
  TempDir dir;
  const auto chosen = CopyIn(dir, "default.dat");
  LoopRun run;
  run.desktop.Choose(chosen);
  run.desktop.Answer(Answer::kYes);
  run.desktop.Answer(Answer::kOk);
  run.desktop.Answer(Answer::kNo);
  run.Go();
  ASSERT_EQ(run.desktop.boxes.size(), 3u);
  EXPECT_EQ(run.desktop.boxes[1].text,
            "The value of this macro entry, \"Default\", reads as empty; the copy holds it empty:\n"
            "\nMacro(4)");
  // Conversion Complete is the caption even though a box was shown, because no line was left in
  // the old codes.
  EXPECT_EQ(run.desktop.boxes[2].caption, kComplete);
  // The copy writes Macro(4) with an empty value.
  EXPECT_NE(ReadBytes(dir / "default_converted.dat").find("Macro(4)=\r\n"), std::string::npos);
}

// RefusalOf looks only at the parsed document. The cases show that 8053 is recognised with leading
// zeros, an inner blank, trailing text, ".0", quotes, blanks around "=", any case of section and
// key, and a UTF-8 mark; "8.053" is not. 800, 0800 and "800 " mark the program's own copy, while
// 8.00, 80 and 805 do not. A file whose only section is neither [Version] nor [Macros] is not a
// dat file, even with a Converted key before that section, but an empty [VERSION] section is
// enough.
TEST(ConversionLoop, ConvertedValuesAndSectionsThatRefuseAFile) {
  constexpr Refusal k8053 = Refusal::kConvertedFor8053, kCopy = Refusal::kConvertedCopy,
                    kNoSection = Refusal::kNotADatFile, kNone = Refusal::kNone;
  const struct {
    std::string_view content;
    Refusal refusal;
  } cases[] = {
      {"[Version]\nConverted=8053\n", k8053},      {"[Version]\nConverted=08053\n", k8053},
      {"[Version]\nConverted=80 53\n", k8053},     {"[Version]\nConverted=8053 rev 2\n", k8053},
      {"[Version]\nConverted=8053.0\n", k8053},    {"[version]\nCONVERTED = \"8053\"\n", k8053},
      {"[Version]\nConverted=8.053\n", kNone},     {"[Version]\nConverted=800\n", kCopy},
      {"[Version]\nConverted=0800\n", kCopy},      {"[Version]\nConverted=800 \n", kCopy},
      {"[Version]\nConverted=8.00\n", kNone},      {"[Version]\nConverted=80\n", kNone},
      {"[Version]\nConverted=805\n", kNone},       {"[Version]\nConverted=\n", kNone},
      {"[Version]\nHASEEPROM=8053\n", kNone},      {"[Macros]\nMacro(1)=87\n", kNone},
      {"[VERSION]\n", kNone},                      {"", kNoSection},
      {"Notes on the site.\nNothing here.\n", kNoSection},
      {"Converted=800\n[Other]\nMacro(1)=87\n", kNoSection},
      {"\x01\x02\x80\x90 binary\x7F", kNoSection},
      {"\xEF\xBB\xBF[Version]\r\nConverted=8053\r\n", k8053},  // saved with a UTF-8 mark
      {"\xEF\xBB\xBF[Macros]\r\n", kNone},
  };
  // SCOPED_TRACE prints the content of the case that fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(RefusalOf(ProfileDocument(std::string(c.content))), c.refusal);
  }
}

// One Form_Load runs two passes, so every per-pass state must be reset between them.
TEST(ConversionLoop, AnotherFileStartsAFreshPassAndNothingOfTheFirstReachesTheSecond) {
  TempDir dir;
  const auto first = CopyIn(dir, "site1.dat");   // HASEEPROM 1, extended lines
  const auto second = CopyIn(dir, "site2.dat");  // HASEEPROM 0
  LoopRun run;
  run.desktop.Choose(first);
  run.desktop.Answer(Answer::kYes);
  run.desktop.Answer(Answer::kOk);
  run.desktop.Answer(Answer::kYes);  // another file
  run.desktop.Choose(second);
  run.desktop.Answer(Answer::kYes);
  run.desktop.Answer(Answer::kNo);
  run.Go();
  ASSERT_EQ(run.desktop.settings_calls.size(), 2u);
  // The first pass offers no file; the second offers the path chosen before, as the check below
  // shows.
  EXPECT_EQ(run.desktop.settings_calls[0].file, "") << "nothing offered at first";
  EXPECT_EQ(run.desktop.settings_calls[1].file, first) << "the file chosen before is offered";
  // "wait" and "unload wait" are each logged once per pass that makes a copy.
  EXPECT_EQ(std::count(run.desktop.log.begin(), run.desktop.log.end(), "wait"), 2);
  EXPECT_EQ(std::count(run.desktop.log.begin(), run.desktop.log.end(), "unload wait"), 2);
  // site2's copy must hold only site2's data, with HASEEPROM 0 and Converted=800 marking it as a
  // copy, Macro(1) renumbered, and the other macro slots written empty.
  std::string expected =
      "[Version]\nOrvelVersion=800\nHASEEPROM=0\nFirmwareVersion=800\nConverted=800\n[Macros]\n"
      "Macro(1)= 92 93\n";
  // Macro(2) to Macro(40) and ShortMacro(1) to ShortMacro(50) each appear with an empty value.
  for (int n = 2; n <= 40; ++n) expected += "Macro(" + std::to_string(n) + ")=\n";
  for (int n = 1; n <= 50; ++n) expected += "ShortMacro(" + std::to_string(n) + ")=\n";
  EXPECT_EQ(ReadBytes(dir / "site2_converted.dat"), expected);
}

// Go catches only ScriptExhausted, so the first case calls Form_Load directly to see the
// RunTimeError leave it.
TEST(ConversionLoop, FailureInTheFirstSettingsEndsTheLoopButLaterOnesAreSuppressed) {
  {
    LoopRun run;
    // The first settings call fails with error number 5, as the caught error's number shows.
    run.desktop.FailSettingsCall(1, 5);
    try {
      run.loop.Form_Load();
      ADD_FAILURE() << "the error of the first pass's settings must leave the loop";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.number(), 5);
    }
    EXPECT_EQ(run.desktop.log, std::vector<std::string>{"settings"});
  }
  {
    TempDir dir;
    const auto chosen = CopyIn(dir, "site2.dat");
    LoopRun run;
    // Here the second settings call fails: the loop goes on to the dialog with no cancel question.
    run.desktop.FailSettingsCall(2, 5);
    run.desktop.Choose(chosen);
    run.desktop.Answer(Answer::kYes);
    run.desktop.Answer(Answer::kYes);  // another file: the settings fail, suppressed
    run.desktop.Choose(chosen);        // no cancel question: arming cleared the error
    // The same file again: the first pass's copy matches the conversion, so only the up-to-date
    // box is shown.
    run.desktop.Answer(Answer::kOk);   // up to date
    run.desktop.Answer(Answer::kNo);
    run.Go();
    ASSERT_GE(run.desktop.boxes.size(), 2u);
    // The box before the last is the up-to-date notice, and the last box is "another file?".
    EXPECT_EQ(run.desktop.boxes[run.desktop.boxes.size() - 2].text,
              UpToDateText(dir / "site2_converted.dat"))
        << "the first pass's copy is there now";
  }
}

// Each fault makes writing the copy fail after the confirmation; the loop must show an OK box
// naming the copy and then ask about another file.
TEST(ConversionLoop, FailedCopyIsToldAndLeavesNothingBehind) {
  enum class Fault { kCopyPathIsAFolder, kChosenFileDeleted };
  for (const Fault fault : {Fault::kCopyPathIsAFolder, Fault::kChosenFileDeleted}) {
    SCOPED_TRACE(static_cast<int>(fault));
    TempDir dir;
    const auto chosen = CopyIn(dir, "site1.dat");
    const auto copy = dir / "site1_converted.dat";
    if (fault == Fault::kCopyPathIsAFolder) std::filesystem::create_directory(copy);
    LoopRun run;
    run.desktop.Choose(chosen);
    // The hook runs as the confirmation is answered Yes, so the chosen file is gone when the loop
    // goes on past it.
    run.desktop.Answer(Answer::kYes, [&] {
      if (fault == Fault::kChosenFileDeleted) std::filesystem::remove(chosen);
    });
    run.desktop.Answer(Answer::kOk);   // the failure
    run.desktop.Answer(Answer::kNo);   // another file?
    run.Go();
    ASSERT_EQ(run.desktop.boxes.size(), 3u);
    const auto& failure = run.desktop.boxes[1];
    EXPECT_EQ(failure.caption, kTitle);
    EXPECT_EQ(failure.buttons, Buttons::kOk);
    EXPECT_NE(failure.text.find(PathText(copy)), std::string::npos) << failure.text;
    EXPECT_NE(failure.text.find("untouched"), std::string::npos) << failure.text;
    const std::string missing = "There is no such file";
    // A folder at the copy path reports a directory; a deleted chosen file reports that there is
    // no such file.
    const std::string reason = fault == Fault::kCopyPathIsAFolder ? "directory" : missing;
    EXPECT_NE(failure.text.find(reason), std::string::npos) << failure.text;
    EXPECT_EQ(run.desktop.boxes[2].text, kAnotherQuestion);
    // A failed pass keeps the program's title, as a pass with lines left unconverted does.
    EXPECT_EQ(run.desktop.boxes[2].caption, kTitle) << "not \"Conversion Complete!\"";
    // The folder at the copy path stays, still empty; after the deletion the folder holds nothing,
    // so no temporary file was left.
    if (fault == Fault::kCopyPathIsAFolder) {
      EXPECT_TRUE(std::filesystem::is_directory(copy));
      EXPECT_TRUE(std::filesystem::is_empty(copy));
      EXPECT_EQ(Listing(dir.path()), "site1.dat\nsite1_converted.dat\n");
    } else {
      EXPECT_EQ(Listing(dir.path()), "") << "no copy and no temporary file";
    }
  }
}

// The earlier copy differs from the fresh conversion, so the first box is the differs question,
// and Yes replaces the copy.
TEST(ConversionLoop, ReplacesAnEarlierCopyAtTheCopyPath) {
  TempDir dir;
  const auto chosen = CopyIn(dir, "site2.dat");
  test::WriteBytes(dir / "site2_converted.dat", "[Macros]\nMacro(1)=87\n");
  LoopRun run;
  run.desktop.Choose(chosen);
  run.desktop.Answer(Answer::kYes);
  run.desktop.Answer(Answer::kNo);
  run.Go();
  const std::string copy = ReadBytes(dir / "site2_converted.dat");
  // The replaced copy starts with site2's converted header, so it was made from the chosen file
  // and not from the earlier copy.
  EXPECT_EQ(copy.rfind("[Version]\nOrvelVersion=800\n", 0), 0u) << "a copy of the chosen file";
  EXPECT_NE(copy.find("Macro(1)= 92 93\n"), std::string::npos);
}

TEST(ConversionLoop, FileReplacedByAConvertedOneAfterTheTestIsRefused) {
  for (const Answer answer : {Answer::kCancel, Answer::kRetry}) {
    SCOPED_TRACE(answer == Answer::kRetry ? "retry" : "cancel");
    TempDir dir;
    const auto chosen = CopyIn(dir, "site2.dat");
    LoopRun run;
    run.desktop.Choose(chosen);
    run.desktop.Answer(Answer::kYes);
    // After the already-converted test passed, the file is replaced by a converted one.
    run.desktop.on_wait = [&] {
      test::WriteBytes(chosen, ReadBytes(Fixture("dat/converted.dat")));
    };
    run.desktop.Answer(answer);
    if (answer == Answer::kRetry) {
      run.desktop.Cancel();
      run.desktop.Answer(Answer::kYes);  // sure to cancel
    }
    run.Go();
    // Retry adds only the cancel question: no confirmation is shown again before the dialog.
    ASSERT_EQ(run.desktop.boxes.size(), answer == Answer::kRetry ? 3u : 2u)
        << "Retry goes straight back to the dialog";
    EXPECT_EQ(run.desktop.boxes[1].text, kAlreadyConverted);
    EXPECT_EQ(run.desktop.boxes[1].buttons, Buttons::kRetryCancel);
    EXPECT_EQ(run.desktop.settings_calls.size(), answer == Answer::kRetry ? 2u : 1u);
    EXPECT_EQ(Listing(dir.path()), "site2.dat\n") << "no copy of a converted file";
  }
}

// A box dismissed without a choice (Escape, the close button) answers with something other than
// the positive button; whatever it is, the loop takes it as the negative answer.
TEST(ConversionLoop, EveryAnswerButThePositiveOneIsTheNegativeOne) {
  // The boxes that ask a question; for each one, every non-positive answer must act like the
  // negative one.
  enum class Box { kCancelQuestion, kConfirmation, kAlreadyConverted, kAnotherAfterCopy,
                   kAnotherAfterFailure };
  struct Case {
    const char* name;
    Box box;
    const char* files_after;  // the folder's listing when the program has ended
  };
  const Case cases[] = {
      {"cancel question: back to the dialog", Box::kCancelQuestion, "site1.dat\n"},
      {"confirmation: ends before any copy", Box::kConfirmation, "site1.dat\n"},
      {"already converted: ends as Cancel", Box::kAlreadyConverted, "converted.dat\n"},
      {"another file: ends", Box::kAnotherAfterCopy, "site1.dat\nsite1_converted.dat\n"},
      {"another file after a failure: ends", Box::kAnotherAfterFailure,
       "site1.dat\nsite1_converted.dat\n"},
  };
  for (const Case& c : cases) {
    // No, Cancel and OK each stand for a box dismissed without the positive button.
    for (const Answer other : {Answer::kNo, Answer::kCancel, Answer::kOk}) {
      SCOPED_TRACE(std::string(c.name) + ", answered " +
                   (other == Answer::kNo ? "No" : other == Answer::kCancel ? "Cancel" : "OK"));
      TempDir dir;
      const auto chosen = CopyIn(dir, c.box == Box::kAlreadyConverted ? "converted.dat" : "site1.dat");
      if (c.box == Box::kAnotherAfterFailure) {
        // With a folder at the copy path, the pass ends in the failure box before "another file?".
        std::filesystem::create_directory(dir / "site1_converted.dat");  // the copy cannot be made
      }
      LoopRun run;
      switch (c.box) {
        case Box::kCancelQuestion:
          run.desktop.Cancel();
          run.desktop.Answer(other);                 // "Are you sure you want to cancel?"
          run.desktop.Choose(chosen);                // the dialog again
          run.desktop.Answer(Answer::kNo);           // the confirmation: end
          break;
        case Box::kConfirmation:
          run.desktop.Choose(chosen);
          run.desktop.Answer(other);
          break;
        case Box::kAlreadyConverted:
          run.desktop.Choose(chosen);
          run.desktop.Answer(Answer::kYes);
          run.desktop.Answer(other);
          break;
        case Box::kAnotherAfterCopy:
        case Box::kAnotherAfterFailure:
          run.desktop.Choose(chosen);
          run.desktop.Answer(Answer::kYes);
          run.desktop.Answer(Answer::kOk);           // the lines left unconverted, or the failure
          run.desktop.Answer(other);                 // another file?
          break;
      }
      run.Go();
      // A single settings call proves no second pass began, whatever the answer was.
      EXPECT_EQ(run.desktop.settings_calls.size(), 1u) << "no new pass";
      EXPECT_EQ(Listing(dir.path()), c.files_after);
    }
  }
}

// A line with a letter of the code page that cannot be converted: the box shows it as the copy
// holds it, upper-cased, decoded to UTF-8 (Windows-1252 0xE9 and 0xC9: é and É), and says where
// the copy's line is not the file's.
TEST(ConversionLoop, TheUnconvertedLinesBoxShowsTheCopysLine) {
  TempDir dir;
  const auto chosen = dir / "accents.dat";
  // Macro(3) to Macro(5) test blanks and quotes: in the expected box, Macro(4) loses its quotes
  // and Macro(5) loses its quotes and blanks and is upper-cased.
  test::WriteBytes(chosen, "[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nMacro(1)=87\r\nMacro(2)=abc \xE9 87\r\n"
                     "Macro(3)=87 X\r\nMacro(4)=\"87 Y\"\r\nMacro(5)= 'x 87' \r\n");
  LoopRun run;
  run.desktop.Choose(chosen);
  run.desktop.Answer(Answer::kYes);
  run.desktop.Answer(Answer::kOk);
  run.desktop.Answer(Answer::kNo);
  run.Go();
  ASSERT_EQ(run.desktop.boxes.size(), 3u);
  EXPECT_EQ(run.desktop.boxes[1].text,
            "These macro lines could not be converted. The copy holds them as shown:\n\n"
            "Macro(2): ABC \xC3\x89 87 (upper-cased)\nMacro(3): 87 X\n"
            "Macro(4): 87 Y (quotes or blanks dropped)\n"
            "Macro(5): X 87 (upper-cased, quotes or blanks dropped)" + kStillOldMany);
  const std::string copy = ReadBytes(dir / "accents_converted.dat");
  // The copy holds the upper-cased letter as the single code-page byte 0xC9, while the box shows
  // it in UTF-8.
  EXPECT_NE(copy.find("Macro(2)=ABC \xC9 87\r\nMacro(3)=87 X\r\nMacro(4)=87 Y\r\nMacro(5)= X 87\r\n"),
            std::string::npos)
      << copy;
}

// Twelve lines: only the first ten are listed, followed by "and 2 more."; the first line is 300
// characters and flagged too long, so only its first 60 are shown, followed by the note.
TEST(UnconvertedText, ListsTenLinesThenHowManyMore) {
  std::vector<UnconvertedLine> lines;
  for (int n = 1; n <= 12; ++n) lines.push_back({"Macro(" + std::to_string(n) + ")", "BAD", false});
  lines[0].line = std::string(300, '8');
  lines[0].too_long = true;
  const std::string text = UnconvertedText(lines, Windows1252());
  EXPECT_NE(text.find("Macro(1): " + std::string(60, '8') + "... (longer than 254 characters)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nMacro(10): BAD"), std::string::npos);
  EXPECT_EQ(text.find("Macro(11)"), std::string::npos);
  EXPECT_NE(text.find("and 2 more."), std::string::npos);

  // With exactly ten lines all are listed and no count of others follows.
  lines.resize(10);
  const std::string ten = UnconvertedText(lines, Windows1252());
  EXPECT_NE(ten.find("\nMacro(10): BAD"), std::string::npos) << ten;
  EXPECT_EQ(ten.find("more."), std::string::npos) << "ten are listed whole\n" << ten;
}

// The fourth and fifth values of each line set the upper-cased and the quotes-or-blanks-dropped
// notes. In the cut case, 59 A's and two 0xC9 bytes make 61 characters: the cut after 60 keeps one
// É whole, as two UTF-8 bytes, before the "...".
TEST(UnconvertedText, SaysWhatTheCopyHolds) {
  const struct {
    const char* name;
    UnconvertedLine line;
    std::string text;
  } cases[] = {
      {"as the file has it", {"ShortMacro(3)", "X", false, false},
       "This macro line could not be converted. The copy holds it as shown:\n\nShortMacro(3): X"},
      {"upper-cased, in the code page",
       {"Macro(2)", "ABC \xC9 87", false, true},
       "This macro line could not be converted. The copy holds it as shown:\n\n"
       "Macro(2): ABC \xC3\x89 87 (upper-cased)"},
      {"quotes or blanks dropped", {"Macro(5)", "87 Y", false, false, true},
       "This macro line could not be converted. The copy holds it as shown:\n\n"
       "Macro(5): 87 Y (quotes or blanks dropped)"},
      {"both", {"Macro(6)", "X 87", false, true, true},
       "This macro line could not be converted. The copy holds it as shown:\n\n"
       "Macro(6): X 87 (upper-cased, quotes or blanks dropped)"},
      {"control characters escaped", {"Macro(3)", "87\t\x01", false, false},
       "This macro line could not be converted. The copy holds it as shown:\n\nMacro(3): 87\\t\\x01"},
      {"cut after 60 characters, each whole",
       {"Macro(4)", std::string(59, 'A') + "\xC9\xC9", false, true},
       "This macro line could not be converted. The copy holds it as shown:\n\nMacro(4): " +
           std::string(59, 'A') + "\xC3\x89... (upper-cased)"},
  };
  for (const auto& c : cases) {
    // A single line takes the singular heading and ending.
    EXPECT_EQ(UnconvertedText({c.line}, Windows1252()), c.text + kStillOldOne) << c.name;
  }
  // The first 71 characters are exactly the plural heading used for two or more lines.
  EXPECT_EQ(UnconvertedText({{"Macro(1)", "A", false}, {"Macro(2)", "B", false}}, Windows1252())
                .substr(0, 71),
            "These macro lines could not be converted. The copy holds them as shown:");
}

}  // namespace
}  // namespace dat
