#include "app/conversion_loop.h"

#include <algorithm>

#include "app/copy_path.h"
#include "app/program.h"
#include "convert/run_time_error.h"
#include "datfile/code_page.h"
#include "datfile/file_io.h"

namespace dat {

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
  settings.multiple = true;
  settings.file = offered;
  return settings;
}

void ConversionLoop::MakeCopy(FileConversion& file, const Run& run, bool replace_differing) {
  std::optional<Replacement> copy =
      PrepareCopy(file, {run, replace_differing, Flush::kEach, page_, system_}, Preparing::kWrite,
                  [this] { desktop_.ProcessPendingEvents(); });
  if (copy) {
    if (Result<void> placed = copy->Finish(); !placed) file.error = std::move(placed).error();
  }
}

void ConversionLoop::MakeCopies(const std::vector<GivenFile*>& files, const Run& run, bool replace) {
  const Flush flush = FlushFor(files.size());
  for (std::size_t first = 0; first < files.size(); first += kFilesAtOnce) {
    const std::size_t count = std::min(kFilesAtOnce, files.size() - first);
    std::vector<std::optional<Replacement>> copies(count);
    std::vector<CopyToPlace> placing;
    for (std::size_t k = 0; k < count; ++k) {
      GivenFile& file = *files[first + k];
      // Only a copy named in the confirmation as differing is replaced.
      copies[k] = PrepareCopy(file.conversion, {run, replace && file.differed, flush, page_, system_},
                              Preparing::kWrite, [this] { desktop_.ProcessPendingEvents(); });
      placing.push_back({file.conversion, copies[k]});
    }
    PlaceTogether(placing, flush, system_);
  }
}

template <class Work>
void ConversionLoop::UnderWait(Work make_copies) {
  desktop_.ShowWait();
  make_copies();
  desktop_.Sleep(kWaitPause);
  desktop_.UnloadWait();
}

FileConversion ConversionLoop::RunPass(const std::filesystem::path& chosen, bool replace_differing) {
  // The file is read once more for the copy, and the already-converted test made again on those
  // very bytes (the file may have been replaced since the test).
  FileConversion result;
  result.chosen = chosen;
  result.copy = copy_path_;
  UnderWait([&] { MakeCopy(result, Run({chosen}, system_), replace_differing); });
  return result;
}

std::vector<std::filesystem::path> ConversionLoop::ChooseInDialog() {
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
  std::vector<std::filesystem::path> chosen;
  for (;;) {
    step([&] {
      chosen = desktop_.ShowOpenFileDialog();
      if (chosen.empty()) throw RunTimeError(kErrDialogCancel);
      offered_ = chosen.front();
    });
    if (pending_error_ == 0) return chosen;
    if (desktop_.ShowMessage(kCancelQuestion, kProgramTitle, Buttons::kYesNo) == Answer::kYes) {
      return {};
    }
    pending_error_ = 0;
  }
}

bool ConversionLoop::RetryAfter(Refusal refusal, const std::filesystem::path& chosen) {
  return desktop_.ShowMessage(RefusalText(refusal, chosen), kProgramTitle, Buttons::kRetryCancel) ==
         Answer::kRetry;
}

std::vector<GivenFile> ConversionLoop::LookAtGiven(Run& run) const {
  std::vector<GivenFile> files(run.files().size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const RunFile& given = run.files()[i];
    GivenFile& file = files[i];
    FileConversion& c = file.conversion;
    c.chosen = given.path;
    c.copy = CopyPathFor(c.chosen);
    file.role = given.role;
    switch (given.role) {
      case Role::kOwnCopy:
        continue;
      case Role::kSameFile:
        file.not_taken = GivenTwiceSentence(c.chosen);
        continue;
      case Role::kInput:
        break;
    }
    if ((file.not_taken = NotAFileText(c.chosen, system_))) {
      file.not_a_file = true;
      continue;
    }
    // Read and converted now, so that only what can be done is offered; the copy is made from
    // the file as read again once confirmed.
    FileConversion probe = c;
    PrepareCopy(probe, {run, false, Flush::kEach, page_, system_}, Preparing::kLook);
    const std::filesystem::path* owner = probe.converted ? run.Claim(i) : nullptr;
    if (owner != nullptr) {
      c.error = CopyPathTakenError(c.copy, *owner);
      file.not_taken = CopyPathTakenSentence(c.chosen, c.copy, *owner);
    } else if (probe.refusal != Refusal::kNone) {
      c.refusal = probe.refusal;
      file.not_taken = RefusalSentence(probe.refusal, c.chosen);
    } else if (probe.error) {
      c.error = probe.error;
      file.not_taken = ShownMessage(*probe.error);
    } else {
      // What the summary says of a copy left as it is; the changes go with the copy to be made.
      static_cast<ConversionFacts&>(c) = std::move(probe);
      std::vector<KeyChange>().swap(c.changes);
      c.existing = probe.existing;
      file.differed = probe.existing == ExistingCopy::kDiffers;
    }
  }
  return files;
}

bool ConversionLoop::RunGivenSet(const std::vector<std::filesystem::path>& given) {
  Run run(given, system_);
  std::vector<GivenFile> files = LookAtGiven(run);
  const auto to_write = [](const GivenFile& file) {
    return file.Taken() && file.conversion.existing != ExistingCopy::kUpToDate;
  };
  const bool any_differs = std::any_of(files.begin(), files.end(), [](const GivenFile& file) {
    return file.Taken() && file.differed;
  });
  if (std::any_of(files.begin(), files.end(), to_write)) {
    const Answer answer = desktop_.ShowMessage(SetConfirmationText(files), kProgramTitle,
                                               any_differs ? Buttons::kYesNoCancel : Buttons::kYesNo);
    if (answer != Answer::kYes && !(any_differs && answer == Answer::kNo)) return false;
    const bool replace = answer == Answer::kYes;
    // Every copy under one please-wait window and one pause; each appears whole or not at all.
    std::vector<GivenFile*> writing;
    for (GivenFile& file : files) {
      if (to_write(file)) writing.push_back(&file);
    }
    UnderWait([&] { MakeCopies(writing, run, replace); });
  }

  desktop_.ShowMessage(SummaryText(files), kProgramTitle, Buttons::kOk);
  const bool all_complete = std::all_of(files.begin(), files.end(), [](const GivenFile& file) {
    return file.role != Role::kInput || (file.Taken() && file.conversion.complete());
  });
  return desktop_.ShowMessage(kAnotherQuestion, all_complete ? kCompleteCaption : kProgramTitle,
                              Buttons::kYesNo) == Answer::kYes;
}

std::string ConversionLoop::TellOutcome(const FileConversion& result) {
  std::string_view caption = kCompleteCaption;
  if (result.error) {
    desktop_.ShowMessage(FailureText(copy_path_, *result.error), kProgramTitle, Buttons::kOk);
    return std::string(kProgramTitle);
  }
  std::string text;
  if (result.existing == ExistingCopy::kDiffers) {
    text = KeptText(copy_path_);
    caption = kProgramTitle;
  } else if (result.existing == ExistingCopy::kUpToDate) {
    text = UpToDateText(copy_path_);
  }
  if (!result.unconverted.empty()) {
    text += (text.empty() ? "" : "\n\n") + UnconvertedText(result.unconverted, page_);
  }
  if (!result.emptied.empty()) {
    text += (text.empty() ? "" : "\n\n") + EmptiedText(result.emptied, page_);
  }
  if (!text.empty()) desktop_.ShowMessage(text, kProgramTitle, Buttons::kOk);
  if (result.partly_converted) caption = kProgramTitle;
  return std::string(caption);
}

bool ConversionLoop::AskAnother(std::string_view caption) {
  return desktop_.ShowMessage(kAnotherQuestion, caption, Buttons::kYesNo) == Answer::kYes;
}

bool ConversionLoop::ConvertChosen(const std::filesystem::path& chosen) {
  copy_path_ = CopyPathFor(chosen);
  // The file read and converted in memory first: what the program refuses of its own (a copy,
  // no dat file, a file it cannot read) is told before its copy is offered, and a copy already
  // there is compared with the copy made now.
  FileConversion probe;
  probe.chosen = chosen;
  probe.copy = copy_path_;
  PrepareCopy(probe, {Run({chosen}, system_), false, Flush::kEach, page_, system_}, Preparing::kLook);
  if (probe.refusal == Refusal::kConvertedCopy || probe.refusal == Refusal::kNotADatFile) {
    return RetryAfter(probe.refusal, chosen);
  }
  if (probe.error || probe.existing == ExistingCopy::kUpToDate) return AskAnother(TellOutcome(probe));

  // The copy's name, confirmed by the user (told when something is there already, and asked
  // whether a copy that differs is to be replaced: No keeps it).
  bool replace = false;
  if (probe.existing == ExistingCopy::kDiffers) {
    const Answer answer = desktop_.ShowMessage(DifferingConfirmationText(copy_path_), kProgramTitle,
                                               Buttons::kYesNoCancel);
    if (answer == Answer::kNo) {
      desktop_.ShowMessage(KeptText(copy_path_), kProgramTitle, Buttons::kOk);
      return AskAnother(kProgramTitle);
    }
    if (answer != Answer::kYes) return false;
    replace = true;
  } else {
    const bool replaces = probe.refusal == Refusal::kNone
                              ? probe.replaces_existing()
                              : FactsOf(copy_path_, false, system_).value_or(std::nullopt).has_value();
    if (desktop_.ShowMessage(ConfirmationText(copy_path_, replaces), kProgramTitle,
                             Buttons::kYesNo) != Answer::kYes) {
      return false;
    }
  }

  // The already-converted test, on the chosen file: converted for 8.053 (or, read again, a
  // copy already or no dat file at all).
  if (const Refusal refusal = RefusalOf(chosen, system_); refusal != Refusal::kNone) {
    return RetryAfter(refusal, chosen);
  }
  // The copy, converted under the please-wait window, appears whole or not at all; then what
  // became of it, and another file? A copy that holds lines in the old codes is not complete.
  const FileConversion result = RunPass(chosen, replace);
  if (result.refusal != Refusal::kNone) return RetryAfter(result.refusal, chosen);
  return AskAnother(TellOutcome(result));
}

void ConversionLoop::Form_Load() {
  if (given_files_.size() > 1) {
    if (!RunGivenSet(given_files_)) return;
    next_given_ = given_files_.size();
  }
  for (;;) {
    // A file the program was started with, else the dialog's choice (several: one pass for them).
    std::filesystem::path chosen;
    if (next_given_ < given_files_.size()) {
      chosen = given_files_[next_given_++];
      if (const std::optional<std::string> text = NotAFileText(chosen, system_)) {
        desktop_.ShowMessage(*text, kProgramTitle, Buttons::kOk);
        continue;
      }
    } else {
      const std::vector<std::filesystem::path> files = ChooseInDialog();
      if (files.empty()) return;
      if (files.size() > 1) {
        if (!RunGivenSet(files)) return;
        continue;
      }
      chosen = files.front();
    }
    if (!ConvertChosen(chosen)) return;
  }
}

}  // namespace dat
