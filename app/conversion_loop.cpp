#include "app/conversion_loop.h"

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

std::string ConfirmationText(const std::filesystem::path& copy_path) {
  return "Your orginal dat file will be untouched but a copy will be made, named " +
         ShownPath(copy_path) + "." + " Do you wish to continue?";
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
    if (line.too_long) text += " (longer than 254 characters)";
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
  return text;
}

std::optional<std::string> NotAFileText(const std::filesystem::path& path) {
  const std::optional<IoError> error = NotAFile(path);
  if (!error) return std::nullopt;
  return ShownMessage(*error);
}

FileConversion ConversionLoop::RunPass(const std::filesystem::path& chosen) {
  desktop_.ShowWait();
  // The file is read once more for the copy, and the already-converted test made again on those
  // very bytes (the file may have been replaced since the test).
  FileConversion result;
  result.chosen = chosen;
  result.copy = copy_path_;
  std::optional<Replacement> copy =
      PrepareCopy(result, RunInputs({chosen}), Preparation::kWrite, Flush::kEach, nullptr,
                  [this] { desktop_.ProcessPendingEvents(); });
  if (copy && !copy->Finish(Flush::kEach)) result.error = copy->error();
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
      std::optional<std::filesystem::path> file = desktop_.ShowOpenFileDialog();
      if (!file) throw RunTimeError(kErrDialogCancel);
      chosen = *file;
      offered_ = chosen;
    });
    if (pending_error_ == 0) return chosen;
    if (desktop_.ShowMessage(kCancelQuestion, kProgramTitle, Buttons::kYesNo) == Answer::kYes) {
      return std::nullopt;
    }
    pending_error_ = 0;
  }
}

void ConversionLoop::Form_Load() {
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

    // The copy's name, confirmed by the user.
    copy_path_ = CopyPathFor(chosen);
    if (desktop_.ShowMessage(ConfirmationText(copy_path_), kProgramTitle, Buttons::kYesNo) != Answer::kYes) {
      return;
    }

    // The already-converted test, on the chosen file.
    if (ConvertedText(chosen) == kConvertedMark) {
      if (desktop_.ShowMessage(kAlreadyConverted, kProgramTitle, Buttons::kRetryCancel) == Answer::kRetry) {
        continue;
      }
      return;
    }

    // The copy, converted under the please-wait window, appears whole or not at all.
    const FileConversion result = RunPass(chosen);
    if (result.already_converted) {
      if (desktop_.ShowMessage(kAlreadyConverted, kProgramTitle, Buttons::kRetryCancel) == Answer::kRetry) {
        continue;
      }
      return;
    }

    // What became of it, and another file?
    std::string_view caption = kCompleteCaption;
    if (result.error) {
      desktop_.ShowMessage(FailureText(copy_path_, *result.error), kProgramTitle, Buttons::kOk);
      caption = kProgramTitle;
    } else if (!result.unconverted.empty()) {
      desktop_.ShowMessage(UnconvertedText(result.unconverted, SystemCodePage()), kProgramTitle,
                           Buttons::kOk);
    }
    if (desktop_.ShowMessage(kAnotherQuestion, caption, Buttons::kYesNo) != Answer::kYes) return;
  }
}

}  // namespace dat
