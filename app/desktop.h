#pragma once
// The desktop as the program sees it. The start-up sequence and the conversion loop talk to
// windows only through this interface, so one portable application core serves the GTK (Linux)
// and Win32 (Windows) backends, and the tests drive every path with a scripted fake.
//
// Every call blocks until it is done; none keeps a callback. Texts are UTF-8. Paths are native
// std::filesystem paths.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dat {

// The settings of the open-file dialog, made before it is shown.
struct OpenFileSettings {
  std::string title;
  // One filter entry: its description ("Orvel Data File (*.dat)") and its pattern ("*.dat", or
  // several separated by ";"). Both empty: no filter.
  std::string filter_description;
  std::string filter_pattern;
  bool file_must_exist = false;  // a name typed for a file that does not exist is refused
  bool path_must_exist = false;  // a name in a folder that does not exist is refused
  bool hide_read_only = false;   // no "open as read-only" check box
  bool cancel_is_error = false;  // a cancel is reported (as the cancel run-time error)
  bool multiple = false;         // several files may be chosen at once (Ctrl, Shift)
  // The file offered: selected in its folder, which the dialog opens on. Empty: the working
  // folder, no file selected.
  std::filesystem::path file;
};

// A dialog filter written as text, "description | pattern", in its two parts: split at the first
// "|", blanks around each part dropped. A text without "|" is its own description and pattern; a
// blank text gives two empty parts (no filter).
//   "Orvel Data File (*.dat) | *.dat"  ->  "Orvel Data File (*.dat)", "*.dat"
struct FileFilter {
  std::string description;
  std::string pattern;
};
FileFilter ParseFileFilter(std::string_view text);
// The patterns of a filter pattern, split at ";", blanks around each dropped, empty ones left out:
//   "*.txt; *.log" -> {"*.txt", "*.log"}
std::vector<std::string> FilterPatterns(std::string_view pattern);

// The run-time error number of an open-file dialog that failed (not a cancel): 32767 less the
// dialog's failure code, the family of the cancel error (32755 = 32767 - 12). A code of 32767 or
// more gives 32767.
int DialogFailureNumber(unsigned failure_code);
// The failure code of a dialog that could not be started, for a dialog that gives no code of
// its own: its run-time error is 32765.
inline constexpr unsigned kDialogCannotStart = 2;

// kOk is for the boxes that only tell something (a failed copy, lines left unconverted).
// kYesNoCancel asks whether to write over copies corrected by hand: its default is No, the
// answer that keeps them (see DefaultAnswer).
enum class Buttons { kYesNo, kRetryCancel, kOk, kYesNoCancel };
enum class Answer { kYes, kNo, kRetry, kCancel, kOk };

// What a box answers when it is dismissed without a choice (Escape, the close button, Alt+F4):
// what its last button answers, No, Cancel or OK.
Answer DismissedAnswer(Buttons buttons);
// What Enter answers: the first button, but No for kYesNoCancel.
Answer DefaultAnswer(Buttons buttons);

class Desktop {
 public:
  virtual ~Desktop() = default;

  // --- Start-up ---
  // Loads Splash, shows it modeless at its fixed place with the focus, and delivers window events
  // until `duration` (Timer1's interval, counted from the load) has passed; then unloads it.
  // The user cannot close the splash. Returns false only when the system told the program to
  // quit meanwhile: the program then ends.
  virtual bool ShowSplashFor(std::chrono::milliseconds duration) = 0;
  // Files handed over while the splash was shown by other instances of the program started with
  // files of their own (the one program a selection reaches where the file manager starts one
  // program a file), in the order they came; each is given once. Full paths. A desktop whose file
  // manager gives a selection to one program has none.
  virtual std::vector<std::filesystem::path> TakeHandedOverFiles() = 0;
  // Loads the main window, Form1: created hidden and never shown; it owns the dialog and boxes.
  virtual void LoadForm1() = 0;

  // --- The conversion loop ---
  // Makes the dialog's settings.
  virtual void SetOpenFileSettings(const OpenFileSettings& settings) = 0;
  // Shows the open-file dialog modally with the settings last made and waits for it to end.
  // Returns the full paths of the chosen files, in the order the dialog gives them (one, or
  // several when the settings allow it), or none when the user cancelled. A dialog that fails
  // throws RunTimeError(DialogFailureNumber(its failure code)).
  virtual std::vector<std::filesystem::path> ShowOpenFileDialog() = 0;

  // An application-modal box with no icon, `caption` on its title bar; its default button
  // answers DefaultAnswer(buttons). A box dismissed without a choice answers DismissedAnswer(buttons).
  virtual Answer ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) = 0;

  // Shows the please-wait window (centred, loaded afresh if it was unloaded) and has it painted
  // before returning; the caller goes on at once.
  virtual void ShowWait() = 0;
  // Unloads the please-wait window. What the user typed or clicked while it was up (it has no
  // handlers, and the pause processes no events) goes with it: the box that follows answers only
  // what is done while the box is shown.
  virtual void UnloadWait() = 0;

  // Delivers every window event waiting at this moment, then returns.
  virtual void ProcessPendingEvents() = 0;

  // Pauses the calling thread; no window events are processed meanwhile.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace dat
