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
// Every question acts on its positive answer (Yes, Retry) and takes any other answer as the
// negative one, so a box dismissed without a choice never leads to writing a file.
//
// The already-converted test refuses a file converted for use with Version 8.053, and a copy this
// conversion made (its "Converted" value is "800"), each with its own box; a file with neither a
// [Version] nor a [Macros] section is refused in the same way once it is read.
//
// One file given to the program at start (dropped on it, opened with it from the file manager)
// stands for the dialog's choice of the first pass, from the confirmation on, so every answer does
// what it does for a chosen file. A given path that is not a file is told in a box and skipped.
//
// Two or more files given at start go through in one pass of their own, then the dialog's
// passes follow as usual: the files that cannot be taken (not a file, refused by the test, given
// twice) are set aside unasked; one confirmation names the copies to be made (No ends the program
// with none made); one please-wait window and pause for them all; one box sums up the copies made
// in full, those holding lines left unconverted, and every file not converted with its reason;
// then "Would you like to convert another .dat file?", captioned "Conversion Complete!" only when
// every given file was converted in full.
//
// A run-time error in a step, once the mode is armed, abandons the rest of that step and is kept as
// the pending error; only the dialog's step looks at it. Failures of the copy are told to the user
// (they are never reported as success), and lines left unconverted are listed.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/conversion.h"
#include "app/desktop.h"
#include "app/loop_texts.h"
#include "datfile/code_page.h"
#include "datfile/declarations.h"

namespace dat {

inline constexpr std::string_view kDialogFilter = "Orvel Data File (*.dat) | *.dat";
inline constexpr std::string_view kDialogTitle = "Open Orvel Data File";
inline constexpr std::chrono::milliseconds kWaitPause{5000};

// The open-file dialog's settings, made at the start of every pass: the title, the filter, the file
// and its folder must exist, no read-only check box, a cancel is an error; `offered` is the file
// chosen in the dialog before (empty at first).
OpenFileSettings DialogSettings(const std::filesystem::path& offered = {});

class ConversionLoop {
 public:
  // `page`: the code page the files' text is read in. `given_files`: full paths of the files the
  // program was started with, taken before the dialog.
  // `system`: the files' file system.
  ConversionLoop(Desktop& desktop, const CodePage& page, platform::FileSystem& system,
                 std::vector<std::filesystem::path> given_files = {})
      : desktop_(desktop), page_(page), system_(system), given_files_(std::move(given_files)) {}

  // Form1's load handler. Returns when the program must end. A run-time error in the first
  // pass's dialog settings (before the continue-on-error mode is armed) is thrown to the caller.
  void Form_Load();

 private:
  // The dialog's settings, arming the continue-on-error mode, and the dialog until files are
  // chosen; none when the user confirmed the cancel.
  std::vector<std::filesystem::path> ChooseInDialog();
  // Converts `file.chosen` into its copy and puts it in place, filling `file`.
  void MakeCopy(FileConversion& file, const Run& run, bool replace_differing);
  // Converts each of `files` given together into its copy and puts them in place, as a run does
  // (kFilesAtOnce at a time, flushed as FlushFor says); `replace`: a copy named as differing in
  // the confirmation is replaced.
  void MakeCopies(const std::vector<GivenFile*>& files, const Run& run, bool replace);
  // Runs `make_copies` under the please-wait window, which stays for the pause after them.
  template <class Work>
  void UnderWait(Work make_copies);
  // The conversion pass on the chosen file; returns what became of the copy.
  FileConversion RunPass(const std::filesystem::path& chosen, bool replace_differing);
  // Each of files given together, looked at before the confirmation: its role in `run`, whether
  // it can be converted, and what is at its copy path.
  std::vector<GivenFile> LookAtGiven(Run& run) const;
  // The pass of two or more files given together; false when the program must end.
  bool RunGivenSet(const std::vector<std::filesystem::path>& given);
  // The boxes that tell what became of a copy (failed, kept, up to date, lines left
  // unconverted); returns the caption of "another file?".
  std::string TellOutcome(const FileConversion& result);
  // The pass on one chosen file, from its confirmation to "another file?"; false when the
  // program must end.
  bool ConvertChosen(const std::filesystem::path& chosen);
  // "Would you like to convert another .dat file?" under `caption`; true on Yes.
  bool AskAnother(std::string_view caption);
  // The box of a refusal; true on Retry.
  bool RetryAfter(Refusal refusal, const std::filesystem::path& chosen);

  Desktop& desktop_;
  const CodePage& page_;
  platform::FileSystem& system_;
  std::vector<std::filesystem::path> given_files_;
  std::size_t next_given_ = 0;
  std::filesystem::path copy_path_;
  std::filesystem::path offered_;  // the file chosen in the dialog last, offered on its next show
  bool armed_ = false;
  int pending_error_ = 0;
};

}  // namespace dat
