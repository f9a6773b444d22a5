#include "app/startup.h"

#include "app/conversion_loop.h"
#include "app/layout.h"
#include "app/program.h"
#include "convert/run_time_error.h"

namespace dat {

std::string RunTimeErrorText(int number) {
  return "Run-time error '" + std::to_string(number) + "'";
}

std::vector<std::filesystem::path> FullPaths(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> full_paths;
  for (const std::filesystem::path& file : files) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(file, error);
    full_paths.push_back(error ? file : std::move(full));
  }
  return full_paths;
}

int RunProgram(Desktop& desktop, const CodePage& page,
               const std::vector<std::filesystem::path>& given_files) {
  std::vector<std::filesystem::path> full_paths = FullPaths(given_files);
  if (!desktop.ShowSplashFor(kSplashInterval)) return 0;
  for (std::filesystem::path& file : desktop.TakeHandedOverFiles()) {
    full_paths.push_back(std::move(file));
  }
  // Timer1's tick: the splash is gone; the hidden main window loads and runs its load handler.
  desktop.LoadForm1();
  ConversionLoop loop(desktop, page, std::move(full_paths));
  try {
    loop.Form_Load();
  } catch (const RunTimeError& error) {
    desktop.ShowMessage(RunTimeErrorText(error.number()), kProgramTitle, Buttons::kOk);
    return 1;
  }
  return 0;
}

}  // namespace dat
