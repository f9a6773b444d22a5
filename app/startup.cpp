#include "app/startup.h"

#include "app/conversion_loop.h"
#include "app/layout.h"
#include "convert/run_time_error.h"

namespace dat {

std::string RunTimeErrorText(int number) {
  return "Run-time error '" + std::to_string(number) + "'";
}

namespace {

// What the splash timer's tick needs. It lives on RunProgram's stack: the tick copies the pointer
// to it first, because unloading the splash may destroy the timer's callback while it runs.
struct Program {
  StartupWindows& windows;
  Desktop& desktop;
  Declarations& tables;
  bool handed_over = false;
  int status = 0;

  // Timer1's tick: unload the splash and run the hidden main window's load handler.
  void Timer1_Timer() {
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
  }
};

}  // namespace

int RunProgram(StartupWindows& windows, Desktop& desktop, Declarations& tables) {
  Program program{windows, desktop, tables};
  windows.LoadSplash();
  windows.StartSplashTimer(kSplashInterval, [context = &program] {
    Program* const running = context;
    running->Timer1_Timer();
  });
  // Splash's load handler.
  windows.ShowSplash();
  windows.FocusSplash();
  windows.RunEventLoop();
  return program.status;
}

}  // namespace dat
