#pragma once
// The Win32 desktop: Splash, the hidden Form1 that owns the dialog and the boxes, the open-file
// dialog, message boxes and the Wait window; and the hand-over of files between instances.
//
// Explorer runs a command-line verb once a selected file, so "Open with" on a selection starts
// one program a file, within milliseconds. The first of them takes the files of the others while
// its splash is shown: every instance that runs on its own has a message-only window of the class
// kHandOverClass that takes files (WM_COPYDATA: the full paths in UTF-16, each ended by a NUL)
// until its splash is over, and answers TRUE for the files it took. A later instance started with
// files gives them to such a window and ends, showing nothing, only when it answered TRUE.
// Finding a window and opening one's own is one step among the instances of a session (a named
// mutex), so of instances started together exactly one runs on its own.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/desktop.h"
#include "platform/win32/win32_ui.h"

namespace dat::win32 {

class Win32Desktop : public Desktop {
 public:
  explicit Win32Desktop(Ui& ui) : ui_(ui) {}
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  // With `files` (full paths), gives them to an instance still taking files and returns true when
  // it took them: this instance then ends. Otherwise (no files, no such instance, or it did not
  // take them) opens this instance's window that takes files until its splash is over, and
  // returns false: this instance runs on its own.
  bool HandOverToFirstInstance(const std::vector<std::filesystem::path>& files);

  // Splash: no caption, a fixed dialog border, at its fixed place, no taskbar entry, no control
  // menu; messages are dispatched until the time is up, counted from the moment it is shown (so
  // that it is on the screen for all of it, however long the window took to make). The user
  // cannot close it: Alt+F4 does nothing. Only a WM_QUIT meanwhile returns false. Files are taken
  // from other instances until it is gone, and no longer.
  bool ShowSplashFor(std::chrono::milliseconds duration) override;
  std::vector<std::filesystem::path> TakeHandedOverFiles() override;
  // Form1: an ordinary captioned window, created and never shown.
  void LoadForm1() override;
  void SetOpenFileSettings(const OpenFileSettings& settings) override;
  // GetOpenFileNameW with the settings' filter, title, flags and file (ChosenFiles). Where
  // several files may be chosen and their names overflow the room for them, the user is told and
  // the dialog shown again. CommDlgExtendedError() other than 0 otherwise throws
  // RunTimeError(DialogFailureNumber(code)).
  std::vector<std::filesystem::path> ShowOpenFileDialog() override;
  // MessageBoxW, or for a text too tall for it a box whose text scrolls (win32_box.h); a box that
  // cannot be shown throws RunTimeError(7).
  Answer ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
  void ShowWait() override;
  void UnloadWait() override;
  void ProcessPendingEvents() override;
  void Sleep(std::chrono::milliseconds duration) override;

  // What the window that takes files knows.
  struct HandOver {
    bool taking = false;
    std::vector<std::filesystem::path> files;
  };

 private:
  void CloseHandOver();

  Ui& ui_;
  HandOver hand_over_;
  HWND hand_over_window_ = nullptr;
  HWND form1_ = nullptr;
  OpenFileSettings settings_;
  HWND wait_ = nullptr;
};

}  // namespace dat::win32
