#include "app/conversion_loop.h"

#include <algorithm>
#include <map>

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
  return QuotedPath(chosen) + " is " + std::string(WordsOf(refusal).reason) + ".";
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
  settings.multiple = true;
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
      return QuotedPath(chosen) + " is " + std::string(WordsOf(refusal).reason) +
             ", and nothing was written. Please choose another file";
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

namespace {

// The folder every file of `files` is in, when they share one; else empty.
std::filesystem::path SharedFolder(const std::vector<GivenFile>& files) {
  std::filesystem::path folder;
  for (const GivenFile& file : files) {
    const std::filesystem::path own = NormalPath(file.conversion.chosen).parent_path();
    if (folder.empty()) {
      folder = own;
    } else if (own != folder) {
      return {};
    }
  }
  return folder;
}

// A path as a list of `files` shows it: its name alone when they share a folder, said once.
std::string ListedPath(const std::filesystem::path& path, const std::filesystem::path& folder) {
  return folder.empty() ? ShownPath(path) : PathText(path.filename());
}

// A line of a list of files that share `folder`, its paths without the folder, said once.
std::string WithoutFolder(std::string line, const std::filesystem::path& folder) {
  if (folder.empty()) return line;
  const std::string prefix = ShownPath(folder / "");
  for (std::size_t at = 0; (at = line.find(prefix, at)) != std::string::npos;) line.erase(at, prefix.size());
  return line;
}

// After the lists of files that share a folder: which folder.
std::string InFolder(const std::filesystem::path& folder) {
  return folder.empty() ? std::string() : "\n\nEvery file named is in " + ShownPath(folder) + ".";
}

// Every line of `lines`, one a line.
std::string Every(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

// Why a file given with others will not be converted, in a word (the confirmation counts them).
std::string_view ReasonWord(const GivenFile& file) {
  const FileConversion& c = file.conversion;
  if (c.refusal != Refusal::kNone) return WordsOf(c.refusal).word;
  if (file.role == GivenRole::kSameFile) return "given twice";
  if (c.error && c.error->code == MakeError(FileError::kUtf16)) return "UTF-16";
  if (c.error && c.error->code == MakeError(RunError::kIsAnInput)) return "an input's copy path";
  if (file.not_a_file) return "not a file";
  return "unreadable";
}

}  // namespace

std::string SetConfirmationText(const std::vector<GivenFile>& files) {
  const std::filesystem::path folder = SharedFolder(files);
  std::vector<std::string> copies, differing;
  std::size_t up_to_date = 0, own_copies = 0, hidden_replacing = 0;
  std::map<std::string_view, std::size_t> not_taken;
  for (const GivenFile& file : files) {
    const FileConversion& c = file.conversion;
    if (file.role == GivenRole::kOwnCopy) {
      ++own_copies;
    } else if (!file.Taken()) {
      ++not_taken[ReasonWord(file)];
    } else if (c.existing == ExistingCopy::kUpToDate) {
      ++up_to_date;
    } else if (c.existing == ExistingCopy::kDiffers) {
      differing.push_back(ListedPath(c.copy, folder));
    } else {
      const bool replaces = c.replaces_existing();
      if (copies.size() >= kListedLines && replaces) ++hidden_replacing;
      copies.push_back(ListedPath(c.copy, folder) + (replaces ? " (replaces an existing file)" : ""));
    }
  }
  std::string text;
  if (!copies.empty()) {
    text += "Your orginal dat files will be untouched but copies will be made, named:\n" + Listed(copies);
    if (hidden_replacing > 0) {
      text.pop_back();  // the full stop of "and N more."
      text += " (" + Count(hidden_replacing, "of them replaces", "of them replace") +
              " an existing file).";
    }
  }
  if (up_to_date > 0) {
    text += (copies.empty() ? "" : "\n\n") +
            (up_to_date == 1 ? std::string("1 copy is already up to date: nothing is written to it.")
                             : std::to_string(up_to_date) +
                                   " copies are already up to date: nothing is written to them.");
  }
  if (!differing.empty()) {
    text += std::string(copies.empty() && up_to_date == 0 ? "" : "\n\n") +
            (differing.size() == 1
                 ? "This copy is already there and differs from the copy made now (corrected by "
                   "hand, or made from an older dat file):"
                 : "These copies are already there and differ from the copies made now (corrected "
                   "by hand, or made from older dat files):") +
            Every(differing);
  }
  if (own_copies > 0) {
    text += own_copies == 1
                ? "\n\n1 file given is the copy of another file given, and is taken as its copy."
                : "\n\n" + std::to_string(own_copies) +
                      " files given are the copies of other files given, and are taken as their "
                      "copies.";
  }
  std::size_t refused = 0;
  std::string reasons;
  for (const auto& [word, count] : not_taken) {
    refused += count;
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(word);
  }
  if (refused > 0) {
    text += "\n\n" + Count(refused, "other file given", "other files given") + " will not be converted (" +
            reasons + "): " + (refused == 1 ? "it is" : "they are") + " named when the copies are made.";
  }
  text += InFolder(folder);
  if (differing.empty()) return text + "\n\nDo you wish to continue?";
  return text + (differing.size() == 1 ? "\n\nDo you wish to replace it? Yes replaces it; No keeps it"
                                       : "\n\nDo you wish to replace them? Yes replaces them; No keeps them") +
         (copies.empty() ? "" : " and makes the other copies") + "; Cancel makes no copy.";
}

std::string SummaryText(const std::vector<GivenFile>& files) {
  const std::filesystem::path folder = SharedFolder(files);
  std::size_t complete = 0, up_to_date = 0;
  std::vector<std::string> partial, kept, replaced, not_converted, own_copies;
  for (const GivenFile& file : files) {
    const FileConversion& c = file.conversion;
    const std::string copy = ListedPath(c.copy, folder);
    if (file.role == GivenRole::kOwnCopy) {
      own_copies.push_back(ListedPath(c.chosen, folder));
    } else if (file.not_taken) {
      not_converted.push_back(WithoutFolder(*file.not_taken, folder));
    } else if (c.error) {
      not_converted.push_back(WithoutFolder(ShownMessage(*c.error), folder));
    } else if (c.refusal != Refusal::kNone) {
      not_converted.push_back(WithoutFolder(RefusalSentence(c.refusal, c.chosen), folder));
    } else if (c.existing == ExistingCopy::kDiffers) {
      kept.push_back(copy);
    } else {
      if (c.existing == ExistingCopy::kReplaced && file.differed) replaced.push_back(copy);
      if (c.partly_converted) {
        partial.push_back(copy + " (" + Count(c.unconverted.size(), "line", "lines") + ")");
      } else if (c.existing == ExistingCopy::kUpToDate) {
        ++up_to_date;
      } else {
        ++complete;
      }
    }
  }
  // The copies made in full, unless none was made because they were all up to date.
  std::string text = complete == 1   ? std::string("1 copy was made in full.")
                     : complete > 1  ? std::to_string(complete) + " copies were made in full."
                     : up_to_date == 0 ? std::string("No copy was made in full.")
                                       : std::string();
  if (up_to_date > 0) {
    text += (text.empty() ? "" : "\n\n") +
            (up_to_date == 1 ? std::string("1 copy was already up to date: nothing was written to it.")
                             : std::to_string(up_to_date) +
                                   " copies were already up to date: nothing was written to them.");
  }
  if (!replaced.empty()) {
    text += "\n\n" + Count(replaced.size(), "copy that differed was", "copies that differed were") +
            " replaced, as asked:" + Every(replaced);
  }
  if (!kept.empty()) {
    text += "\n\n" + Count(kept.size(), "copy was", "copies were") +
            (kept.size() == 1 ? " kept as it was: it differs from the copy the conversion makes now "
                                "(corrected by hand, or made from an older dat file)."
                              : " kept as they were: they differ from the copies the conversion "
                                "makes now (corrected by hand, or made from older dat files).") +
            Every(kept);
  }
  if (!partial.empty()) {
    text += "\n\n" +
            (partial.size() == 1
                 ? std::string("1 copy was made with macro lines that could not be converted. They "
                               "still hold the old firmware's codes: correct them before the copy is "
                               "loaded.")
                 : std::to_string(partial.size()) +
                       " copies were made with macro lines that could not be converted. They still "
                       "hold the old firmware's codes: correct them before the copies are loaded.") +
            Every(partial);
  }
  if (!not_converted.empty()) {
    text += "\n\n" + Count(not_converted.size(), "file was", "files were") + " not converted:" +
            Every(not_converted);
  }
  if (!own_copies.empty()) {
    text += "\n\n" +
            Count(own_copies.size(), "file given was the copy of another file given, and was",
                  "files given were the copies of other files given, and were") +
            " taken as such:" + Every(own_copies);
  }
  return text + InFolder(folder);
}

std::optional<std::string> NotAFileText(const std::filesystem::path& path) {
  const std::optional<IoError> error = NotAFile(path);
  if (!error) return std::nullopt;
  return ShownMessage(*error);
}

void ConversionLoop::MakeCopy(FileConversion& file, const RunInputs& inputs, bool replace_differing) {
  std::optional<Replacement> copy = PrepareCopy(file, inputs, replace_differing, Flush::kEach, page_,
                                                [this] { desktop_.ProcessPendingEvents(); });
  if (copy) {
    if (Result<void> placed = copy->Finish(); !placed) file.error = std::move(placed).error();
  }
}

FileConversion ConversionLoop::RunPass(const std::filesystem::path& chosen, bool replace_differing) {
  desktop_.ShowWait();
  // The file is read once more for the copy, and the already-converted test made again on those
  // very bytes (the file may have been replaced since the test).
  FileConversion result;
  result.chosen = chosen;
  result.copy = copy_path_;
  MakeCopy(result, RunInputs({chosen}), replace_differing);
  desktop_.Sleep(kWaitPause);
  desktop_.UnloadWait();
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

std::vector<GivenFile> ConversionLoop::LookAtGiven(const std::vector<std::filesystem::path>& given,
                                                   RunInputs& inputs) const {
  const std::vector<GivenRole> roles = SortGiven(given, inputs);
  std::vector<GivenFile> files(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    GivenFile& file = files[i];
    FileConversion& c = file.conversion;
    c.chosen = given[i];
    c.copy = CopyPathFor(c.chosen);
    file.role = roles[i].kind;
    if (file.role == GivenRole::kSameFile) {
      file.not_taken = QuotedPath(c.chosen) + " was given twice; its copy is made once.";
      continue;
    }
    if (file.role == GivenRole::kOwnCopy) continue;
    if ((file.not_taken = NotAFileText(c.chosen))) {
      file.not_a_file = true;
      continue;
    }
    // Read and converted now, so that only what can be done is offered; the copy is made from
    // the file as read again once confirmed.
    FileConversion probe = c;
    const std::optional<CopyInMemory> copy = ConvertInMemory(probe, page_);
    if (copy) LookAtCopyPath(probe, *copy, inputs, false);
    if (probe.refusal != Refusal::kNone) {
      c.refusal = probe.refusal;
      file.not_taken = RefusalSentence(probe.refusal, c.chosen);
    } else if (probe.error) {
      c.error = probe.error;
      file.not_taken = ShownMessage(*probe.error);
    } else {
      c.existing = probe.existing;
      file.differed = probe.existing == ExistingCopy::kDiffers;
    }
  }
  return files;
}

bool ConversionLoop::RunGivenSet(const std::vector<std::filesystem::path>& given) {
  RunInputs inputs;
  std::vector<GivenFile> files = LookAtGiven(given, inputs);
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
    desktop_.ShowWait();
    for (GivenFile& file : files) {
      if (!to_write(file)) continue;
      // Only a copy named in the confirmation as differing is replaced.
      MakeCopy(file.conversion, inputs, replace && file.differed);
    }
    desktop_.Sleep(kWaitPause);
    desktop_.UnloadWait();
  } else {
    // Nothing to write: the up-to-date copies are read again for what the summary says of them.
    for (GivenFile& file : files) {
      if (file.Taken()) MakeCopy(file.conversion, inputs, false);
    }
  }

  desktop_.ShowMessage(SummaryText(files), kProgramTitle, Buttons::kOk);
  const bool all_complete = std::all_of(files.begin(), files.end(), [](const GivenFile& file) {
    return file.role != GivenRole::kInput || (file.Taken() && file.conversion.complete());
  });
  return desktop_.ShowMessage(kAnotherQuestion, all_complete ? kCompleteCaption : kProgramTitle,
                              Buttons::kYesNo) == Answer::kYes;
}

std::string UpToDateText(const std::filesystem::path& copy_path) {
  return "The copy " + ShownPath(copy_path) +
         " is already there and up to date: it holds what the conversion makes now, so nothing "
         "was written.";
}

std::string DifferingConfirmationText(const std::filesystem::path& copy_path) {
  return "Your orginal dat file will be untouched but a copy will be made, named " +
         ShownPath(copy_path) +
         ". A file of that name is already there and differs from the copy made now: it may have "
         "been corrected by hand, or made from an older dat file.\n\nDo you wish to replace it? Yes "
         "replaces it; No keeps it and makes no copy; Cancel ends the program.";
}

std::string KeptText(const std::filesystem::path& copy_path) {
  return "The copy " + ShownPath(copy_path) +
         " was kept as it is: it differs from the copy the conversion makes now, and nothing was "
         "written.";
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
  if (const std::optional<CopyInMemory> copy = ConvertInMemory(probe, page_)) {
    LookAtCopyPath(probe, *copy, RunInputs({chosen}), false);
  }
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
                              : FactsOf(copy_path_, false).value_or(std::nullopt).has_value();
    if (desktop_.ShowMessage(ConfirmationText(copy_path_, replaces), kProgramTitle,
                             Buttons::kYesNo) != Answer::kYes) {
      return false;
    }
  }

  // The already-converted test, on the chosen file: converted for 8.053 (or, read again, a
  // copy already or no dat file at all).
  if (const Refusal refusal = RefusalOf(chosen); refusal != Refusal::kNone) {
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
      if (const std::optional<std::string> text = NotAFileText(chosen)) {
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
