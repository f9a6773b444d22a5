/*
 * Builds, shows and focuses the Splash window, drives its repeating tick through an FLTK timeout,
 * and runs the event loop until asked to quit. LoadSplash must come before ShowSplash, FocusSplash
 * or UnloadSplash use `splash_`, and `timer_running_` tells whether a timeout is still registered.
 */
#include "platform/fltk/fltk_startup.h"

#include <FL/Fl.H>

#include "app/layout.h"
#include "platform/fltk/layout_window.h"
#include "platform/fltk/x11_window.h"

namespace dat::fltk {

FltkStartupWindows::FltkStartupWindows() = default;

FltkStartupWindows::~FltkStartupWindows() {
  // Removing the timeout keeps FLTK from calling OnTimer with a pointer to a destroyed object.
  if (timer_running_) Fl::remove_timeout(OnTimer, this);
}

void FltkStartupWindows::LoadSplash() {
  splash_ = BuildWindow(kSplashLayout);
  PlaceWindow(*splash_, kSplashLayout);
}

void FltkStartupWindows::ShowSplash() {
  splash_->show();
  SetBorderlessHints(*splash_, "_NET_WM_WINDOW_TYPE_SPLASH");
  SetWindowRole(*splash_, "Splash");
  WaitUntilPainted(*splash_);
}

void FltkStartupWindows::FocusSplash() {
  ActivateWindow(*splash_);
  Fl::focus(splash_.get());
}

void FltkStartupWindows::UnloadSplash() {
  // With the flag cleared, OnTimer returns without scheduling another tick.
  if (timer_running_) Fl::remove_timeout(OnTimer, this);
  timer_running_ = false;
  splash_.reset();
}

void FltkStartupWindows::StartSplashTimer(std::chrono::milliseconds interval,
                                          std::function<void()> tick) {
  tick_ = std::move(tick);
  interval_seconds_ = std::chrono::duration<double>(interval).count();
  timer_running_ = true;
  Fl::add_timeout(interval_seconds_, OnTimer, this);
}

void FltkStartupWindows::OnTimer(void* self) {
  auto* windows = static_cast<FltkStartupWindows*>(self);
  if (!windows->timer_running_) return;
  // Next tick first, so a tick that runs long keeps the rhythm; unloading the splash inside the
  // tick removes it again. `tick_` is kept alive while it runs, even across UnloadSplash.
  Fl::repeat_timeout(windows->interval_seconds_, OnTimer, self);
  const std::function<void()> tick = windows->tick_;
  tick();
}

void FltkStartupWindows::LoadForm1() { form1_ = BuildWindow(kForm1Layout); }

// Fl::wait returns after handling events, so `quit_` set by QuitEventLoop inside a handler or tick
// is seen at the next pass.
void FltkStartupWindows::RunEventLoop() {
  while (!quit_) Fl::wait();
}

void FltkStartupWindows::QuitEventLoop() { quit_ = true; }

}  // namespace dat::fltk
