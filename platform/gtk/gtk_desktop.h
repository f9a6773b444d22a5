#pragma once
// The desktop on GTK 3 (X11 or Wayland): Splash and the please-wait window built from their
// layouts, message boxes as GTK dialogs, the open-file dialog as GtkFileChooserNative (the
// desktop portal's where the program runs sandboxed), events and sleeping. Assistive technology
// names the splash and the please-wait window by the program's title; both take the keyboard as
// they show, and the please-wait window is spoken as a notification.

#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.h"

namespace dat::gtk {

// A file-name pattern that matches whatever the letter case, as a GTK (and portal) filter
// pattern, which compares letters as they are: each letter becomes a bracket of both cases.
//   "*.dat" -> "*.[dD][aA][tT]"
std::string AnyCasePattern(std::string_view pattern);

class GtkDesktop : public Desktop {
 public:
  GtkDesktop();
  ~GtkDesktop() override;
  GtkDesktop(const GtkDesktop&) = delete;
  GtkDesktop& operator=(const GtkDesktop&) = delete;

  bool ShowSplashFor(std::chrono::milliseconds duration) override;
  // None: a file manager here starts one program with every file of a selection.
  std::vector<std::filesystem::path> TakeHandedOverFiles() override { return {}; }
  void LoadForm1() override;
  void SetOpenFileSettings(const OpenFileSettings& settings) override;
  std::vector<std::filesystem::path> ShowOpenFileDialog() override;
  Answer ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
  void ShowWait() override;
  void UnloadWait() override;
  void ProcessPendingEvents() override;
  // The calling thread waits; window events wait too, delivered when it is over.
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  // One show of the chooser with `preset` (a file, or empty) selected in its folder; the chosen
  // files, none for a cancel.
  std::vector<std::filesystem::path> ShowChooser(const std::filesystem::path& preset);

  OpenFileSettings settings_;
  GtkWidget* wait_ = nullptr;
  // The display can be asked whether an event waits for the program (X11).
  const bool display_tells_pending_;
  // ProcessPendingEvents: the main loop's work other than window events is done at least this
  // often, from the last round made.
  static constexpr std::chrono::milliseconds kOtherWorkPeriod{10};
  std::chrono::steady_clock::time_point next_round_;
};

}  // namespace dat::gtk
