#pragma once
// The conversion loop: the working life of the desktop programs. It runs in the hidden main
// window's load handler and returns only when the program must end; the backend then ends the
// process at once.
//
// One pass: the dialog's settings (every pass), arming the continue-on-error mode, the open-file
// dialog (a cancel asks "Are you sure you want to cancel?"), the copy path and its confirmation, the
// already-converted test on the chosen file (Retry / Cancel), the copy and its conversion under the
// please-wait window, then "Would you like to convert another .dat file?".
//
// A run-time error in a step, once the mode is armed, abandons the rest of that step and is kept as
// the pending error; only the dialog's step looks at it. Failures of the copy are told to the user
// (they are never reported as success), and lines left unconverted are listed.

#include <chrono>
#include <filesystem>
#include <string>

#include "app/conversion.h"
#include "app/desktop.h"
#include "datfile/declarations.h"

namespace dat {

inline constexpr std::string_view kDialogFilter = "Orvel Data File (*.dat) | *.dat";
inline constexpr std::string_view kDialogTitle = "Open Orvel Data File";
inline constexpr std::chrono::milliseconds kWaitPause{5000};

inline constexpr std::string_view kCancelQuestion = "Are you sure you want to cancel?";
inline constexpr std::string_view kAlreadyConverted =
    "This dat file has already been converted for use with Version 8.053. Please choose another "
    "file";
inline constexpr std::string_view kAnotherQuestion = "Would you like to convert another .dat file?";
inline constexpr std::string_view kCompleteCaption = "Conversion Complete!";

// The open-file dialog's settings, made at the start of every pass: the title, the filter, the file
// and its folder must exist, no read-only check box, a cancel is an error.
OpenFileSettings DialogSettings();

// "Your orginal dat file will be untouched but a copy will be made, named <copy>. Do you wish to
// continue?"
std::string ConfirmationText(const std::filesystem::path& copy_path);
// The box shown when the copy could not be made.
std::string FailureText(const std::filesystem::path& copy_path, const IoError& error);
// The box that lists macro lines left unconverted (at most ten, then how many more).
std::string UnconvertedText(const std::vector<UnconvertedLine>& lines);

class ConversionLoop {
 public:
  ConversionLoop(Desktop& desktop, Declarations& tables) : desktop_(desktop), tables_(tables) {}

  // Form1's load handler. Returns when the program must end. A run-time error in the first
  // pass's dialog settings (before the continue-on-error mode is armed) is thrown to the caller.
  void Form_Load();

 private:
  // The conversion pass on the chosen file; returns what became of the copy.
  ConversionResult RunPass(const std::filesystem::path& chosen);

  Desktop& desktop_;
  Declarations& tables_;
  std::filesystem::path copy_path_;
  bool armed_ = false;
  int pending_error_ = 0;
};

}  // namespace dat
