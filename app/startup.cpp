#include "app/startup.h"

#include "app/conversion_loop.h"
#include "app/layout.h"
#include "convert/run_time_error.h"

namespace dat {

std::string RunTimeErrorText(int number) {
  return "Run-time error '" + std::to_string(number) + "'";
}

int RunProgram(StartupWindows& windows, Desktop& desktop, Declarations& tables) {
  int status = 0;
  bool handed_over = false;

  auto timer1_timer = [&] {
    if (handed_over) return;
    handed_over = true;
    windows.UnloadSplash();
    windows.LoadForm1();
    ConversionLoop loop(desktop, tables);
    try {
      loop.Form_Load();
    } catch (const RunTimeError& error) {
      desktop.ShowMessage(RunTimeErrorText(error.number()), "", Buttons::kOk);
      status = 1;
    }
    windows.QuitEventLoop();
  };

  windows.LoadSplash();
  windows.StartSplashTimer(kSplashInterval, timer1_timer);
  // Splash's load handler.
  windows.ShowSplash();
  windows.FocusSplash();
  windows.RunEventLoop();
  return status;
}

}  // namespace dat
