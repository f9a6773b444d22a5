#pragma once
// The start-up sequence both desktop programs run, on their own windows and event loop:
//   1. load Splash (its controls, and Timer1 counting 2000 ms);
//   2. Splash's load handler shows it modeless at its fixed place and gives it the focus;
//   3. the event loop runs;
//   4. the first tick of Timer1 unloads Splash (the timer with it: there is no second tick), loads
//      the hidden Form1 and runs its load handler, the conversion loop. When the loop returns the
//      program ends.
// A run-time error that leaves the loop is reported in a box ("Run-time error 'N'") and ends the
// program with status 1.

#include <chrono>
#include <functional>

#include "datfile/declarations.h"
#include "app/desktop.h"

namespace dat {

// What the start-up needs of a desktop backend's windows.
class StartupWindows {
 public:
  virtual ~StartupWindows() = default;
  virtual void LoadSplash() = 0;   // created hidden, from its layout
  virtual void ShowSplash() = 0;   // modeless, no owner; visible before it returns
  virtual void FocusSplash() = 0;  // the active window
  virtual void UnloadSplash() = 0;  // destroyed, with its timer
  // Starts Splash's Timer1: `tick` runs on the window thread at each tick until UnloadSplash().
  virtual void StartSplashTimer(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
  virtual void LoadForm1() = 0;  // created hidden and never shown; hosts the open-file dialog
  // Processes window events until QuitEventLoop() is called.
  virtual void RunEventLoop() = 0;
  virtual void QuitEventLoop() = 0;
};

// The text of the box that reports a run-time error nobody handled.
std::string RunTimeErrorText(int number);

// Runs the program from start to end; returns the process's exit status.
int RunProgram(StartupWindows& windows, Desktop& desktop, Declarations& tables);

}  // namespace dat
