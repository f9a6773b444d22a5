/*
 * Turns the program's arguments into the files of a run and drives start-up. OptionText looks for
 * an option before any "--", FileArguments drops the first "--", and FullPaths anchors each file
 * to the working folder. RunProgram then shows the splash, appends the files handed over
 * meanwhile, loads Form1 and runs the conversion loop. A RunTimeError that escapes the loop
 * becomes a message box and exit status 1; a false return from ShowSplashFor, like a normal end,
 * gives 0.
 */
#include "app/startup.h"

#include <algorithm>

#include "app/conversion_loop.h"
#include "app/layout.h"
#include "app/program.h"
#include "convert/run_time_error.h"

namespace dat {
namespace {

// The argument after which every argument is a file, whatever its spelling.
constexpr std::string_view kEndOfOptions = "--";

}  // namespace

std::string RunTimeErrorText(int number) {
  return "Run-time error '" + std::to_string(number) + "'";
}

std::optional<std::string> OptionText(const std::vector<std::string>& arguments,
                                      std::string_view program) {
  const std::string name(program);
  for (const std::string& argument : arguments) {
    // Options are looked for only before the first "--", so {"--", "--help"} holds no option and
    // the result is nullopt.
    if (argument == kEndOfOptions) break;
    if (argument == "--version") return name + " " + std::string(kProgramVersion);
    // The first option met wins: {"-h", "--version"} gives the usage text, not the version.
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      return "Usage: " + name + " [FILE...]\n\n" +
             "Converts Orvel .dat files for the new firmware. Each file's converted copy is written "
             "beside it, named with \"_converted\" before \".dat\"; the file itself is never "
             "written.\n\n"
             "Without a file, the program asks for one. One file goes straight to the confirmation; "
             "two or more are converted in one pass. An existing copy that differs from the one "
             "the conversion makes now (corrected by hand, or made from an older file) is kept "
             "unless you answer that it be replaced.\n\n"
             "  --help, -h, /?   show this text\n"
             "  --version        show the program's version\n"
             "  --               end the options: every argument after it is a file";
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> FileArguments(std::vector<std::filesystem::path> arguments) {
  // Only the first "--" is erased; any later one stays a file name, so {"a.dat", "--", "--"} keeps
  // one "--".
  const auto end = std::find(arguments.begin(), arguments.end(), std::filesystem::path(kEndOfOptions));
  if (end != arguments.end()) arguments.erase(end);
  return arguments;
}

std::vector<std::filesystem::path> FullPaths(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> full_paths;
  for (const std::filesystem::path& file : files) {
    std::error_code error;
    // The error_code overload reports a failure instead of throwing, and the path is then kept as
    // given.
    std::filesystem::path full = std::filesystem::absolute(file, error);
    full_paths.push_back(error ? file : std::move(full));
  }
  return full_paths;
}

int RunProgram(Desktop& desktop, const CodePage& page, platform::FileSystem& system,
               const std::vector<std::filesystem::path>& given_files) {
  std::vector<std::filesystem::path> full_paths = FullPaths(given_files);
  // A false return ends the program with status 0 before any file is read.
  if (!desktop.ShowSplashFor(kSplashInterval)) return 0;
  // Handed-over files are appended unchanged after the given ones, so the files given at start
  // keep the front of the order.
  for (std::filesystem::path& file : desktop.TakeHandedOverFiles()) {
    full_paths.push_back(std::move(file));
  }
  // Timer1's tick: the splash is gone; the hidden main window loads and runs its load handler.
  desktop.LoadForm1();
  ConversionLoop loop(desktop, page, system, std::move(full_paths));
  // Only RunTimeError is caught here; its number becomes the box text, as 7 gives "Run-time error
  // '7'".
  try {
    loop.Form_Load();
  } catch (const RunTimeError& error) {
    desktop.ShowMessage(RunTimeErrorText(error.number()), kProgramTitle, Buttons::kOk);
    return 1;
  }
  return 0;
}

}  // namespace dat
