#pragma once
// The desktop's own open-file dialog (GTK), loaded at run time as FLTK loads it, so the program
// needs GTK neither to build nor to run.
//
// FLTK 1.3's GTK chooser only opens a folder: it cannot show a file chosen before, and GTK then
// selects the folder's first file, which Return would choose. This one opens on the file chosen
// before, selected, so Return chooses it again; with no file chosen before nothing is selected.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dat::fltk {

struct GtkChooserRequest {
  std::string title;
  std::string filter_description;     // the filter's name; no filter when there are no patterns
  std::vector<std::string> patterns;  // matched against file names, letter case ignored
  std::filesystem::path folder;       // the folder to open in
  std::filesystem::path file;         // the file to select in it; empty for none
};

struct GtkChooserResult {
  bool shown = false;               // false: GTK could not be loaded or started
  std::optional<std::filesystem::path> file;  // the chosen file; nullopt when cancelled
};

// Shows the dialog modally and waits for it to end.
GtkChooserResult RunGtkChooser(const GtkChooserRequest& request);

}  // namespace dat::fltk
