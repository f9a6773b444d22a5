#pragma once
// The Win32 desktop: the start-up windows (Splash, the hidden Form1, the event loop) and the
// desktop the conversion loop talks to (the open-file dialog, message boxes, the Wait window).

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "app/startup.h"
#include "app/desktop.h"
#include "platform/win32/win32_ui.h"

namespace dat::win32 {

class Win32StartupWindows : public StartupWindows {
 public:
  explicit Win32StartupWindows(Ui& ui);
  Win32StartupWindows(const Win32StartupWindows&) = delete;
  Win32StartupWindows& operator=(const Win32StartupWindows&) = delete;

  // Splash: no caption, a fixed dialog border, at its fixed place, no taskbar entry, no control
  // menu; the user cannot close it (Alt+F4 does nothing), only Timer1's tick unloads it.
  void LoadSplash() override;
  void ShowSplash() override;
  void FocusSplash() override;
  void UnloadSplash() override;
  // Timer1 is a SetTimer timer of Splash; its WM_TIMER runs `tick`.
  void StartSplashTimer(std::chrono::milliseconds interval, std::function<void()> tick) override;
  // Form1: an ordinary captioned window, created and never shown; it owns the dialog and boxes.
  void LoadForm1() override;
  // GetMessageW / DispatchMessageW until QuitEventLoop() posts WM_QUIT.
  void RunEventLoop() override;
  void QuitEventLoop() override;

  HWND form1() const { return form1_; }

 private:
  Ui& ui_;
  HWND splash_ = nullptr;
  HWND form1_ = nullptr;
  WindowEvents splash_events_;
  WindowEvents form1_events_;
  std::function<void()> tick_;
};

class Win32Desktop : public Desktop {
 public:
  // The dialog and the boxes are owned by `windows`' Form1.
  Win32Desktop(Ui& ui, const Win32StartupWindows& windows) : ui_(ui), windows_(windows) {}
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  void SetOpenFileSettings(const OpenFileSettings& settings) override;
  // GetOpenFileNameW with the settings' filter, title and flags, the file chosen last preset.
  // CommDlgExtendedError() other than 0 throws RunTimeError(DialogErrorNumber(code)).
  std::optional<std::filesystem::path> ShowOpenFileDialog() override;
  // MessageBoxW; a box that cannot be shown throws RunTimeError(7).
  Answer ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
  void ShowWait() override;
  void UnloadWait() override;
  void ProcessPendingEvents() override;
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  Ui& ui_;
  const Win32StartupWindows& windows_;
  OpenFileSettings settings_;
  std::filesystem::path chosen_;  // the file chosen on the last show, preset on the next
  HWND wait_ = nullptr;
  WindowEvents wait_events_;  // none: Alt+F4 does not close it
};

}  // namespace dat::win32
