#pragma once
// The desktop seam on FLTK: the open-file dialog (the desktop's native chooser where there is
// one, else FLTK's own), our message box, the please-wait window, events and sleeping.

#include <FL/Fl_Double_Window.H>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/desktop.h"

namespace dat::fltk {

// "Orvel Data File (*.dat) | *.dat" -> "Orvel Data File \t*.dat": each "description | pattern"
// pair becomes one line of Fl_Native_File_Chooser's filter, blanks around the parts trimmed. The
// chooser shows "(pattern)" after the description itself, so the description's own goes.
// Several patterns separated by ";" become one "{a,b}" pattern.
std::string ChooserFilter(std::string_view filter);

class FltkDesktop : public Desktop {
 public:
  FltkDesktop();
  ~FltkDesktop() override;

  void SetOpenFileSettings(const OpenFileSettings& settings) override;
  std::optional<std::filesystem::path> ShowOpenFileDialog() override;
  Answer ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) override;
  void ShowWait() override;
  void UnloadWait() override;
  void ProcessPendingEvents() override;
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  OpenFileSettings settings_;
  std::filesystem::path chosen_;  // the file chosen last, preset on the next show
  std::unique_ptr<Fl_Double_Window> wait_;
};

}  // namespace dat::fltk
