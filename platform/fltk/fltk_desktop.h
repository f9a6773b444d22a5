#pragma once
// The desktop on FLTK: Splash and the hidden Form1, the open-file dialog (the desktop's native
// chooser where there is one, else FLTK's own), our message box, the please-wait window, events
// and sleeping.

#include <FL/Fl_Double_Window.H>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop.h"

namespace dat::fltk {

// A dialog filter as a line of Fl_Native_File_Chooser's filter, "description \tpattern":
//   "Orvel Data File (*.dat)", "*.dat"   ->  "Orvel Data File \t*.dat"
// The chooser shows "(pattern)" after the description itself, so the description's own trailing
// "(...)" goes and other parentheses become brackets. Several patterns become one "{a,b}"
// pattern. No patterns: no filter (an empty text).
std::string ChooserFilter(std::string_view description, std::string_view pattern);

class FltkDesktop : public Desktop {
 public:
  FltkDesktop();
  ~FltkDesktop() override;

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
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  // One show of a chooser, on `folder` with `preset` (a file in it, or empty) selected: the
  // desktop's (GTK) where there is one and the user's FLTK options do not ask for FLTK's own.
  // Returns the chosen path, or nullopt for a cancel.
  std::optional<std::filesystem::path> ShowChooser(const std::filesystem::path& folder,
                                                   const std::filesystem::path& preset);

  OpenFileSettings settings_;
  std::unique_ptr<Fl_Double_Window> wait_;
};

}  // namespace dat::fltk
