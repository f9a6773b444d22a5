#pragma once
// The Win32 desktop: Splash, the hidden Form1 that owns the dialog and the boxes, the open-file
// dialog, message boxes and the Wait window.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/desktop.h"
#include "platform/win32/win32_ui.h"

namespace dat::win32 {

class Win32Desktop : public Desktop {
 public:
  explicit Win32Desktop(Ui& ui) : ui_(ui) {}
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  // Splash: borderless, at its fixed place, no taskbar entry; messages are dispatched until the
  // time is up. Alt+F4 on it ends the program, as unloading the last window would.
  bool ShowSplashFor(std::chrono::milliseconds duration) override;
  // Form1: an ordinary captioned window, created and never shown.
  void LoadForm1() override;
  void SetOpenFileSettings(const OpenFileSettings& settings) override;
  // GetOpenFileNameW with the settings' filter, title and flags, the file chosen last preset.
  // CommDlgExtendedError() other than 0 throws RunTimeError(DialogFailureNumber(code)).
  std::optional<std::filesystem::path> ShowOpenFileDialog() override;
  // MessageBoxW; a box that cannot be shown throws RunTimeError(7).
  Answer ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
  void ShowWait() override;
  void UnloadWait() override;
  void ProcessPendingEvents() override;
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  Ui& ui_;
  HWND form1_ = nullptr;
  WindowEvents form1_events_;
  OpenFileSettings settings_;
  std::filesystem::path chosen_;  // the file chosen on the last show, preset on the next
  HWND wait_ = nullptr;
  WindowEvents wait_events_;  // nobody looks: Alt+F4 does not close it
};

}  // namespace dat::win32
