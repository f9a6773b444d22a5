#pragma once
// The start-up windows on FLTK: Splash with its Timer1, the hidden Form1, and the event loop.

#include <FL/Fl_Double_Window.H>

#include <chrono>
#include <functional>
#include <memory>

#include "app/startup.h"

namespace dat::fltk {

class FltkStartupWindows : public StartupWindows {
 public:
  FltkStartupWindows();
  ~FltkStartupWindows() override;

  void LoadSplash() override;
  void ShowSplash() override;
  void FocusSplash() override;
  void UnloadSplash() override;
  void StartSplashTimer(std::chrono::milliseconds interval, std::function<void()> tick) override;
  void LoadForm1() override;
  void RunEventLoop() override;
  void QuitEventLoop() override;

 private:
  static void OnTimer(void* self);

  std::unique_ptr<Fl_Double_Window> splash_;
  std::unique_ptr<Fl_Double_Window> form1_;
  std::function<void()> tick_;
  double interval_seconds_ = 0;
  bool timer_running_ = false;
  bool quit_ = false;
};

}  // namespace dat::fltk
