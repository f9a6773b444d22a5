#include "app/conversion_loop.h"

#include <algorithm>

#include "app/copy_path.h"
#include "app/program.h"
#include "convert/run_time_error.h"
#include "datfile/code_page.h"
#include "datfile/file_io.h"

namespace dat {
namespace {

constexpr std::size_t kListedLines = 10;
constexpr std::size_t kShownLineCharacters = 60;

// A failure's words as a box shows them: with its path as a user would write it.
std::string ShownMessage(IoError error) {
  error.path = NormalPath(error.path);
  return error.Message();
}

// "1 copy", "2 copies"; "1 file", "2 files".
std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The first kListedLines of `lines`, one a line, then how many more.
std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < kListedLines; ++i) text += "\n" + lines[i];
  if (lines.size() > kListedLines) {
    text += "\nand " + std::to_string(lines.size() - kListedLines) + " more.";
  }
  return text;
}

// A path as a box shows it, in quotes.
std::string QuotedPath(const std::filesystem::path& path) {
  std::string text(1, '"');
  text += ShownPath(path);
  text += '"';
  return text;
}

// A refused file in a summary: its path and why.
std::string RefusalSentence(Refusal refusal, const std::filesystem::path& chosen) {
  const std::string name = QuotedPath(chosen);
  switch (refusal) {
    case Refusal::kConvertedFor8053:
      return name + " has already been converted for use with Version 8.053.";
    case Refusal::kConvertedCopy:
      return name + " is already a converted copy.";
    case Refusal::kNotADatFile:
      return name + " is not a dat file: it has neither a [Version] nor a [Macros] section.";
    case Refusal::kNone:
      break;
  }
  return {};
}

}  // namespace

OpenFileSettings DialogSettings(const std::filesystem::path& offered) {
  const FileFilter filter = ParseFileFilter(kDialogFilter);
  OpenFileSettings settings;
  settings.title = kDialogTitle;
  settings.filter_description = filter.description;
  settings.filter_pattern = filter.pattern;
  settings.file_must_exist = true;
  settings.path_must_exist = true;
  settings.hide_read_only = true;
  settings.cancel_is_error = true;
  settings.file = offered;
  return settings;
}

std::string ConfirmationText(const std::filesystem::path& copy_path, bool replaces_existing) {
  return "Your orginal dat file will be untouched but a copy will be made, named " +
         ShownPath(copy_path) + "." +
         (replaces_existing ? " A file of that name is already there, and the copy will replace it."
                            : "") +
         " Do you wish to continue?";
}

std::string RefusalText(Refusal refusal, const std::filesystem::path& chosen) {
  switch (refusal) {
    case Refusal::kConvertedFor8053:
      return std::string(kAlreadyConverted);
    case Refusal::kConvertedCopy:
      return std::string(kAlreadyACopy);
    case Refusal::kNotADatFile:
      return QuotedPath(chosen) +
             " is not a dat file: it has neither a [Version] nor a [Macros] section, and nothing "
             "was written. Please choose another file";
    case Refusal::kNone:
      break;
  }
  return {};
}

std::string FailureText(const std::filesystem::path& copy_path, const IoError& error) {
  return "The converted copy " + ShownPath(copy_path) + " could not be made.\n\n" +
         ShownMessage(error) +
         "\n\nYour original dat file is untouched, and nothing was written to " + ShownPath(copy_path) +
         ".";
}

std::string UnconvertedText(const std::vector<UnconvertedLine>& lines, const CodePage& page) {
  std::string text = lines.size() == 1
                         ? "This macro line could not be converted. The copy holds it as shown:\n"
                         : "These macro lines could not be converted. The copy holds them as shown:\n";
  for (std::size_t i = 0; i < lines.size() && i < kListedLines; ++i) {
    const UnconvertedLine& line = lines[i];
    const std::size_t shown = CharactersLength(line.line, page, kShownLineCharacters);
    text += '\n';
    text += ShownText(line.key, page);
    text += ": ";
    text += ShownText(std::string_view(line.line).substr(0, shown), page);
    if (shown < line.line.size()) text += "...";
    if (line.too_long) text += kTooLongNote;
    if (line.upper_cased && line.quotes_or_blanks_dropped) {
      text += " (upper-cased, quotes or blanks dropped)";
    } else if (line.upper_cased) {
      text += " (upper-cased)";
    } else if (line.quotes_or_blanks_dropped) {
      text += " (quotes or blanks dropped)";
    }
  }
  if (lines.size() > kListedLines) {
    text += "\n\nand " + std::to_string(lines.size() - kListedLines) + " more.";
  }
  text += lines.size() == 1
              ? "\n\nIt still holds the old firmware's codes, which the new firmware takes for "
                "others: correct it in the copy before the copy is loaded."
              : "\n\nThey still hold the old firmware's codes, which the new firmware takes for "
                "others: correct them in the copy before the copy is loaded.";
  return text;
}

std::string EmptiedText(const std::vector<std::string>& keys, const CodePage& page) {
  std::vector<std::string> shown;
  for (const std::string& key : keys) shown.push_back(ShownText(key, page));
  return (keys.size() == 1
              ? "The value of this macro entry, \"Default\", reads as empty; the copy holds it empty:\n"
              : "The values of these macro entries, \"Default\", read as empty; the copy holds them "
                "empty:\n") +
         Listed(shown);
}

std::string SetConfirmationText(const std::vector<GivenFile>& files) {
  std::vector<std::string> copies;
  std::size_t not_taken = 0, hidden_replacing = 0;
  for (const GivenFile& file : files) {
    if (file.not_taken) {
      ++not_taken;
      continue;
    }
    const bool replaces = file.conversion.replaces_existing;
    if (copies.size() >= kListedLines && replaces) ++hidden_replacing;
    copies.push_back(ShownPath(file.conversion.copy) + (replaces ? " (replaces an existing file)" : ""));
  }
  std::string text = "Your orginal dat files will be untouched but copies will be made, named:\n" +
                     Listed(copies);
  if (hidden_replacing > 0) {
    text.pop_back();  // the full stop of "and N more."
    text += " (" + Count(hidden_replacing, "of them replaces", "of them replace") +
            " an existing file).";
  }
  if (not_taken > 0) {
    text += not_taken == 1
                ? "\n\n1 other file given cannot be converted: it is named when the copies are made."
                : "\n\n" + std::to_string(not_taken) +
                      " other files given cannot be converted: they are named when the copies are "
                      "made.";
  }
  return text + "\n\nDo you wish to continue?";
}

std::string SummaryText(const std::vector<GivenFile>& files) {
  std::size_t complete = 0;
  std::vector<std::string> partial, not_converted;
  for (const GivenFile& file : files) {
    const FileConversion& c = file.conversion;
    if (file.not_taken) {
      not_converted.push_back(*file.not_taken);
    } else if (c.error) {
      not_converted.push_back(ShownMessage(*c.error));
    } else if (c.refusal != Refusal::kNone) {
      not_converted.push_back(RefusalSentence(c.refusal, c.chosen));
    } else if (c.partly_converted) {
      partial.push_back(ShownPath(c.copy) + " (" + Count(c.unconverted.size(), "line", "lines") + ")");
    } else {
      ++complete;
    }
  }
  std::string text = complete == 0   ? std::string("No copy was made in full.")
                     : complete == 1 ? std::string("1 copy was made in full.")
                                     : std::to_string(complete) + " copies were made in full.";
  if (!partial.empty()) {
    text += "\n\n" +
            (partial.size() == 1
                 ? std::string("1 copy was made with macro lines that could not be converted. They "
                               "still hold the old firmware's codes: correct them before the copy is "
                               "loaded.")
                 : std::to_string(partial.size()) +
                       " copies were made with macro lines that could not be converted. They still "
                       "hold the old firmware's codes: correct them before the copies are loaded.") +
            Listed(partial);
  }
  if (!not_converted.empty()) {
    text += "\n\n" + Count(not_converted.size(), "file was", "files were") + " not converted:" +
            Listed(not_converted);
  }
  return text;
}

std::optional<std::string> NotAFileText(const std::filesystem::path& path) {
  const std::optional<IoError> error = NotAFile(path);
  if (!error) return std::nullopt;
  return ShownMessage(*error);
}

void ConversionLoop::MakeCopy(FileConversion& file, const RunInputs& inputs) {
  std::optional<Replacement> copy = PrepareCopy(file, inputs, Preparation::kWrite, Flush::kEach,
                                                page_, nullptr, [this] { desktop_.ProcessPendingEvents(); });
  if (copy) {
    if (Result<void> placed = copy->Finish(); !placed) file.error = std::move(placed).error();
  }
}

FileConversion ConversionLoop::RunPass(const std::filesystem::path& chosen) {
  desktop_.ShowWait();
  // The file is read once more for the copy, and the already-converted test made again on those
  // very bytes (the file may have been replaced since the test).
  FileConversion result;
  result.chosen = chosen;
  result.copy = copy_path_;
  MakeCopy(result, RunInputs({chosen}));
  desktop_.Sleep(kWaitPause);
  desktop_.UnloadWait();
  return result;
}

std::optional<std::filesystem::path> ConversionLoop::ChooseInDialog() {
  // Runs one step under the continue-on-error mode once it is armed.
  auto step = [this](auto&& body) {
    if (!armed_) {
      body();
      return;
    }
    try {
      body();
    } catch (const RunTimeError& error) {
      pending_error_ = error.number();
    }
  };

  // The dialog's settings, made again on every pass that starts here.
  step([this] { desktop_.SetOpenFileSettings(DialogSettings(offered_)); });
  // Arm the continue-on-error mode; arming clears the pending error.
  armed_ = true;
  pending_error_ = 0;

  // The dialog, until a file is chosen or the user confirms the cancel.
  std::filesystem::path chosen;
  for (;;) {
    step([&] {
      std::vector<std::filesystem::path> files = desktop_.ShowOpenFileDialog();
      if (files.empty()) throw RunTimeError(kErrDialogCancel);
      chosen = files.front();
      offered_ = chosen;
    });
    if (pending_error_ == 0) return chosen;
    if (desktop_.ShowMessage(kCancelQuestion, kProgramTitle, Buttons::kYesNo) == Answer::kYes) {
      return std::nullopt;
    }
    pending_error_ = 0;
  }
}

bool ConversionLoop::RetryAfter(Refusal refusal, const std::filesystem::path& chosen) {
  return desktop_.ShowMessage(RefusalText(refusal, chosen), kProgramTitle, Buttons::kRetryCancel) ==
         Answer::kRetry;
}

bool ConversionLoop::RunGivenSet() {
  // Each given file, set aside when it cannot be taken; the copy paths of those taken.
  std::vector<GivenFile> files(given_files_.size());
  std::vector<std::filesystem::path> copies;
  bool any_taken = false;
  for (std::size_t i = 0; i < given_files_.size(); ++i) {
    GivenFile& file = files[i];
    FileConversion& c = file.conversion;
    c.chosen = given_files_[i];
    c.copy = CopyPathFor(c.chosen);
    if ((file.not_taken = NotAFileText(c.chosen))) continue;
    if (const Refusal refusal = RefusalOf(c.chosen); refusal != Refusal::kNone) {
      file.not_taken = RefusalSentence(refusal, c.chosen);
      continue;
    }
    if (std::find(copies.begin(), copies.end(), c.copy) != copies.end()) {
      file.not_taken = QuotedPath(c.chosen) + " was given twice; its copy is made once.";
      continue;
    }
    copies.push_back(c.copy);
    c.replaces_existing = FactsOf(c.copy, false).has_value();
    any_taken = true;
  }

  if (any_taken) {
    if (desktop_.ShowMessage(SetConfirmationText(files), kProgramTitle, Buttons::kYesNo) != Answer::kYes) {
      return false;
    }
    // Every copy under one please-wait window and one pause; each appears whole or not at all.
    desktop_.ShowWait();
    const RunInputs inputs(given_files_);
    for (GivenFile& file : files) {
      if (file.not_taken) continue;
      file.conversion.replaces_existing = false;  // looked at again as the copy is made
      MakeCopy(file.conversion, inputs);
    }
    desktop_.Sleep(kWaitPause);
    desktop_.UnloadWait();
  }

  desktop_.ShowMessage(SummaryText(files), kProgramTitle, Buttons::kOk);
  const bool all_complete = std::all_of(files.begin(), files.end(), [](const GivenFile& file) {
    return !file.not_taken && file.conversion.complete();
  });
  return desktop_.ShowMessage(kAnotherQuestion, all_complete ? kCompleteCaption : kProgramTitle,
                              Buttons::kYesNo) == Answer::kYes;
}

void ConversionLoop::Form_Load() {
  if (given_files_.size() > 1) {
    if (!RunGivenSet()) return;
    next_given_ = given_files_.size();
  }
  for (;;) {
    // A file the program was started with, else the dialog's choice.
    std::filesystem::path chosen;
    if (next_given_ < given_files_.size()) {
      chosen = given_files_[next_given_++];
      if (const std::optional<std::string> text = NotAFileText(chosen)) {
        desktop_.ShowMessage(*text, kProgramTitle, Buttons::kOk);
        continue;
      }
    } else if (std::optional<std::filesystem::path> file = ChooseInDialog()) {
      chosen = *file;
    } else {
      return;
    }

    // The copy's name, confirmed by the user (told when something is there already).
    copy_path_ = CopyPathFor(chosen);
    if (desktop_.ShowMessage(ConfirmationText(copy_path_, FactsOf(copy_path_, false).has_value()),
                             kProgramTitle, Buttons::kYesNo) != Answer::kYes) {
      return;
    }

    // The already-converted test, on the chosen file: converted for 8.053, a copy already, or no
    // dat file at all.
    if (const Refusal refusal = RefusalOf(chosen); refusal != Refusal::kNone) {
      if (RetryAfter(refusal, chosen)) continue;
      return;
    }

    // The copy, converted under the please-wait window, appears whole or not at all.
    const FileConversion result = RunPass(chosen);
    if (result.refusal != Refusal::kNone) {
      if (RetryAfter(result.refusal, chosen)) continue;
      return;
    }

    // What became of it, and another file? A copy that holds lines in the old codes is not
    // complete.
    std::string_view caption = kCompleteCaption;
    if (result.error) {
      desktop_.ShowMessage(FailureText(copy_path_, *result.error), kProgramTitle, Buttons::kOk);
      caption = kProgramTitle;
    } else if (!result.unconverted.empty() || !result.emptied.empty()) {
      const CodePage& page = page_;
      std::string text;
      if (!result.unconverted.empty()) text = UnconvertedText(result.unconverted, page);
      if (!result.emptied.empty()) {
        text += (text.empty() ? "" : "\n\n") + EmptiedText(result.emptied, page);
      }
      desktop_.ShowMessage(text, kProgramTitle, Buttons::kOk);
      if (result.partly_converted) caption = kProgramTitle;
    }
    if (desktop_.ShowMessage(kAnotherQuestion, caption, Buttons::kYesNo) != Answer::kYes) return;
  }
}

}  // namespace dat
