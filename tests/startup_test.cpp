/*
 * Runs the whole startup against a test::FakeDesktop, which is told in advance how to answer, and
 * checks the exit code and the log of what was shown. It also checks how the command line splits
 * into options and file names. OptionText gives a text to show when any option stands before the
 * first "--", and nullopt otherwise. FileArguments keeps every other argument as a file.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/program.h"
#include "fake_desktop.h"

namespace dat {
namespace {

// Copied into a std::string so that it can be joined with + when building the expected box lines.
const std::string kTitle(kProgramTitle);

// The script cancels and then answers Yes to the confirmation, so the run ends with exit code 0.
// The log lists, in order, the 2000 ms splash, loading form1, the settings, the dialog and the
// question box with the program title as its caption.
TEST(Startup, SplashForTimer1sIntervalThenTheLoopOnTheHiddenMainWindow) {
  test::FakeDesktop desktop;
  desktop.Cancel();
  desktop.Answer(Answer::kYes);
  EXPECT_EQ(RunProgram(desktop, Windows1252(), platform::System()), 0);
  const std::vector<std::string> expected{"splash 2000 ms", "load form1", "settings", "dialog",
                                          "box:" + kTitle + ":Are you sure you want to cancel?"};
  EXPECT_EQ(desktop.log, expected);
}

// A quit that comes during the splash stops startup right there: only the splash is logged, and
// the exit code is still 0.
TEST(Startup, AQuitWhileTheSplashIsUpEndsTheProgram) {
  test::FakeDesktop desktop;
  desktop.quit_during_splash = true;
  EXPECT_EQ(RunProgram(desktop, Windows1252(), platform::System()), 0);
  EXPECT_EQ(desktop.log, std::vector<std::string>{"splash 2000 ms"});
}

// The 5 passed to FailSettingsCall comes back as the number in the box text. The error is shown as
// one OK box under the program title, the exit code is 1, and ScriptDone confirms that the
// scripted OK was used.
TEST(Startup, RunTimeErrorOutOfTheLoopIsReportedAndEndsTheProgram) {
  test::FakeDesktop desktop;
  desktop.FailSettingsCall(1, 5);
  desktop.Answer(Answer::kOk);
  EXPECT_EQ(RunProgram(desktop, Windows1252(), platform::System()), 1);
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, "Run-time error '5'");
  EXPECT_EQ(desktop.boxes[0].caption, kTitle);
  EXPECT_EQ(desktop.boxes[0].buttons, Buttons::kOk);
  EXPECT_TRUE(desktop.ScriptDone());
}

}  // namespace
}  // namespace dat

// An option is an option wherever it stands before "--"; every other argument is a file.
TEST(Startup, OptionsAreToldApartFromFiles) {
  // In `starts`, nullopt means "no text, treat all as files"; otherwise only this prefix of the
  // shown text is compared.
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> starts;  // the start of the text shown, nullopt for files
  };
  // "-help", "--helpful.dat" and "/tmp/x.dat" are files, while "/?" is an option. An option after
  // a file still counts, but one after "--" does not. Only "--help" is checked beyond the usage
  // line.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"a.dat", "b.dat"}, std::nullopt},
      {{"-help"}, std::nullopt},
      {{"--helpful.dat"}, std::nullopt},
      {{"/tmp/x.dat"}, std::nullopt},
      {{"--help"}, "Usage: dat-converter [FILE...]\n\nConverts Orvel .dat files"},
      {{"-h"}, "Usage: dat-converter [FILE...]"},
      {{"/?"}, "Usage: dat-converter [FILE...]"},
      {{"a.dat", "--help"}, "Usage: dat-converter [FILE...]"},
      {{"--version"}, "dat-converter 1."},
      {{"--"}, std::nullopt},
      {{"--", "--help"}, std::nullopt},
      {{"a.dat", "--", "--version", "-h"}, std::nullopt},
      {{"--help", "--"}, "Usage: dat-converter [FILE...]"},
  };
  for (const Case& c : cases) {
    // Comparing a prefix keeps the version number and the rest of the help out of the test.
    const std::optional<std::string> text = dat::OptionText(c.arguments, "dat-converter");
    ASSERT_EQ(text.has_value(), c.starts.has_value()) << testing::PrintToString(c.arguments);
    if (text) {
      EXPECT_EQ(text->substr(0, c.starts->size()), *c.starts);
    }
  }
}

// "--" ends the options and is not a file itself; a second "--" is a file's name.
TEST(Startup, FilesAreTheArgumentsButTheEndOfTheOptions) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::filesystem::path> files;
  };
  // Only the first "--" is removed. In {"--", "--"} the second one is kept as a file name, and
  // after it "--help" and "-" are files too.
  const Case cases[] = {
      {{}, {}},
      {{"a.dat", "b.dat"}, {"a.dat", "b.dat"}},
      {{"--", "a.dat"}, {"a.dat"}},
      {{"a.dat", "--", "--help", "-"}, {"a.dat", "--help", "-"}},
      {{"--", "--"}, {"--"}},
      {{"--"}, {}},
  };
  for (const Case& c : cases) {
    // The braced list builds whatever argument type FileArguments takes from the strings.
    EXPECT_EQ(dat::FileArguments({c.arguments.begin(), c.arguments.end()}), c.files)
        << testing::PrintToString(c.arguments);
  }
}
