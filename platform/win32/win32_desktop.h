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

  // Splash: no caption, a fixed dialog border, at its fixed place, no taskbar entry, no control
  // menu; messages are dispatched until the time is up. The user cannot close it: Alt+F4 does
  // nothing. Only a WM_QUIT meanwhile returns false.
  bool ShowSplashFor(std::chrono::milliseconds duration) override;
  // Form1: an ordinary captioned window, created and never shown.
  void LoadForm1() override;
  void SetOpenFileSettings(const OpenFileSettings& settings) override;
  // GetOpenFileNameW with the settings' filter, title, flags and file.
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
  OpenFileSettings settings_;
  HWND wait_ = nullptr;
};

}  // namespace dat::win32
