/*
 * Builds the English texts of the conversion loop's message boxes from paths, refusals, errors and
 * what became of each given file. The one-file texts join fixed sentences around paths shown
 * through ShownPath. The texts for files given together first look for a folder shared by every
 * file; when there is one, each file is listed by name alone and InFolder names the folder once at
 * the end. Each GivenFile lands in a single group through an if-else chain whose order decides
 * which outcome wins. Listed and UnconvertedText cut long lists after kListedLines and count the
 * rest.
 */
#include "app/loop_texts.h"

#include <map>

#include "app/conversion_loop.h"
#include "app/copy_path.h"

namespace dat {
namespace {

// The cap of Listed and UnconvertedText; anything past it is only counted, as "and N more.".
constexpr std::size_t kListedLines = 10;
// Counted by CharactersLength in the code page's characters; the result is used as a byte length.
constexpr std::size_t kShownLineCharacters = 60;

}  // namespace

// The error is taken by value so its path can be normalised before Message() words it, leaving the
// caller's error as it was.
std::string ShownMessage(IoError error) {
  error.path = NormalPath(error.path);
  return error.Message();
}

namespace {

// The first kListedLines of `lines`, one a line, then how many more.
std::string Listed(const std::vector<std::string>& lines) {
  // Each line is preceded by a newline, so a non-empty result starts with one; 13 lines give ten
  // lines and "and 3 more.", and no lines give an empty string.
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

}  // namespace

std::string RefusalSentence(Refusal refusal, const std::filesystem::path& chosen) {
  // For example the quoted path, " is ", the refusal's reason words from WordsOf, and a full stop.
  return QuotedPath(chosen) + " is " + std::string(WordsOf(refusal).reason) + ".";
}

std::string GivenTwiceSentence(const std::filesystem::path& chosen) {
  return QuotedPath(chosen) + " was given twice; its copy is made once.";
}

std::string CopyPathTakenSentence(const std::filesystem::path& chosen,
                                  const std::filesystem::path& copy_path,
                                  const std::filesystem::path& owner) {
  return QuotedPath(chosen) + " would have the copy " + ShownPath(copy_path) +
         ", which is the copy of " + QuotedPath(owner) + ".";
}

namespace {

// The first sentence of the confirmation of one file.
std::string CopyWillBeMade(const std::filesystem::path& copy_path) {
  // Shared by ConfirmationText and DifferingConfirmationText, so both boxes open with the same
  // sentence.
  return "Your orginal dat file will be untouched but a copy will be made, named " +
         ShownPath(copy_path) + ".";
}

}  // namespace

std::string ConfirmationText(const std::filesystem::path& copy_path, bool replaces_existing) {
  // The replacement sentence goes in only when replaces_existing; the question always comes last.
  return CopyWillBeMade(copy_path) +
         (replaces_existing ? " A file of that name is already there, and the copy will replace it."
                            : "") +
         " Do you wish to continue?";
}

std::string RefusalText(Refusal refusal, const std::filesystem::path& chosen) {
  // Only kNotADatFile names the chosen path; the other two refusals have fixed texts, and kNone
  // falls out of the switch to an empty string.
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
  // ShownMessage normalises the error's path before it is worded, between the copy's name and the
  // reassurance.
  return "The converted copy " + ShownPath(copy_path) + " could not be made.\n\n" +
         ShownMessage(error) +
         "\n\nYour original dat file is untouched, and nothing was written to " + ShownPath(copy_path) +
         ".";
}

std::string UnconvertedText(const std::vector<UnconvertedLine>& lines, const CodePage& page) {
  // Exactly one line takes the singular; any other count, zero included, takes the plural.
  std::string text = lines.size() == 1
                         ? "This macro line could not be converted. The copy holds it as shown:\n"
                         : "These macro lines could not be converted. The copy holds them as shown:\n";
  for (std::size_t i = 0; i < lines.size() && i < kListedLines; ++i) {
    const UnconvertedLine& line = lines[i];
    // If shown is less than the line's byte size, the line was cut, and "..." marks it.
    const std::size_t shown = CharactersLength(line.line, page, kShownLineCharacters);
    text += '\n';
    text += ShownText(line.key, page);
    text += ": ";
    text += ShownText(std::string_view(line.line).substr(0, shown), page);
    if (shown < line.line.size()) text += "...";
    // The too-long note comes before the note of how the line was changed.
    if (line.too_long) text += kTooLongNote;
    // When both changes apply they share one parenthesis rather than two.
    if (line.upper_cased && line.quotes_or_blanks_dropped) {
      text += " (upper-cased, quotes or blanks dropped)";
    } else if (line.upper_cased) {
      text += " (upper-cased)";
    } else if (line.quotes_or_blanks_dropped) {
      text += " (quotes or blanks dropped)";
    }
  }
  // The count here follows a blank line, unlike Listed, which puts it on the next line.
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
  // Keys are decoded from the code page first, then Listed keeps at most ten.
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
  // An empty folder means "not yet set": the first file sets it, and any file in another folder
  // makes the result empty. For example, /a/x.dat and /a/y.dat give /a, while /a/x.dat and
  // /b/y.dat give an empty path, as do no files at all.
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
  // With a shared folder, only the file name is shown, through PathText.
  return folder.empty() ? ShownPath(path) : PathText(path.filename());
}

// A line of a list of files that share `folder`, its paths without the folder, said once.
std::string WithoutFolder(std::string line, const std::filesystem::path& folder) {
  if (folder.empty()) return line;
  // Appending an empty element gives the folder with a trailing separator, so removing the prefix
  // leaves bare names. Searching again from the same position after each erase removes every
  // occurrence.
  const std::string prefix = ShownPath(folder / "");
  for (std::size_t at = 0; (at = line.find(prefix, at)) != std::string::npos;) line.erase(at, prefix.size());
  return line;
}

// After the lists of files that share a folder: which folder.
std::string InFolder(const std::filesystem::path& folder) {
  // No shared folder adds nothing.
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
  // The order decides the word when several apply: a refusal first, then given twice, then the
  // three recognised error codes, then "not a file", and "unreadable" for anything else.
  const FileConversion& c = file.conversion;
  if (c.refusal != Refusal::kNone) return WordsOf(c.refusal).word;
  if (file.role == Role::kSameFile) return "given twice";
  if (c.error && c.error->code == MakeError(FileError::kUtf16)) return "UTF-16";
  if (c.error && c.error->code == MakeError(RunError::kIsAnInput)) return "an input's copy path";
  if (c.error && c.error->code == MakeError(RunError::kCopyPathTaken)) return "another file's copy path";
  if (file.not_a_file) return "not a file";
  return "unreadable";
}

}  // namespace

std::string SetConfirmationText(const std::vector<GivenFile>& files) {
  // The folder is looked for across every file given, taken or not.
  const std::filesystem::path folder = SharedFolder(files);
  std::vector<std::string> copies, differing;
  std::size_t up_to_date = 0, own_copies = 0, hidden_replacing = 0;
  std::map<std::string_view, std::size_t> not_taken;
  for (const GivenFile& file : files) {
    const FileConversion& c = file.conversion;
    // The order puts each file in one group: a copy given with its original, then a file not
    // taken, then by the state of its existing copy.
    if (file.role == Role::kOwnCopy) {
      ++own_copies;
    } else if (!file.Taken()) {
      ++not_taken[ReasonWord(file)];
    } else if (c.existing == ExistingCopy::kUpToDate) {
      ++up_to_date;
    } else if (c.existing == ExistingCopy::kDiffers) {
      differing.push_back(ListedPath(c.copy, folder));
    } else {
      const bool replaces = c.replaces_existing();
      // Checked before the push_back, so only entries past the tenth count; those are the ones
      // Listed hides, while the listed ones carry their own note.
      if (copies.size() >= kListedLines && replaces) ++hidden_replacing;
      copies.push_back(ListedPath(c.copy, folder) + (replaces ? " (replaces an existing file)" : ""));
    }
  }
  std::string text;
  if (!copies.empty()) {
    text += "Your orginal dat files will be untouched but copies will be made, named:\n" + Listed(copies);
    if (hidden_replacing > 0) {
      // This is only reached with more than ten copies, so the text ends in Listed's "and N
      // more.". For example, "and 3 more." becomes "and 3 more (2 of them replace an existing
      // file).".
      text.pop_back();  // the full stop of "and N more."
      text += " (" + Count(hidden_replacing, "of them replaces", "of them replace") +
              " an existing file).";
    }
  }
  if (up_to_date > 0) {
    // The separating blank line is added only when a list of copies comes before.
    text += (copies.empty() ? "" : "\n\n") +
            Count(up_to_date, "copy is already up to date: nothing is written to it.",
                  "copies are already up to date: nothing is written to them.");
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
    text += "\n\n" + Count(own_copies,
                           "file given is the copy of another file given, and is taken as its copy.",
                           "files given are the copies of other files given, and are taken as their "
                           "copies.");
  }
  std::size_t refused = 0;
  std::string reasons;
  // The map keeps its reasons in sorted order, so {"unreadable": 2, "given twice": 1} gives "1
  // given twice, 2 unreadable".
  for (const auto& [word, count] : not_taken) {
    refused += count;
    reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(word);
  }
  if (refused > 0) {
    text += "\n\n" + Count(refused, "other file given", "other files given") + " will not be converted (" +
            reasons + "): " + (refused == 1 ? "it is" : "they are") + " named when the copies are made.";
  }
  text += InFolder(folder);
  // Without differing copies the plain question ends the box. Otherwise a three-way question
  // follows, and it mentions the other copies only when some will be made.
  if (differing.empty()) return text + "\n\nDo you wish to continue?";
  return text + (differing.size() == 1 ? "\n\nDo you wish to replace it? Yes replaces it; No keeps it"
                                       : "\n\nDo you wish to replace them? Yes replaces them; No keeps them") +
         (copies.empty() ? "" : " and makes the other copies") + "; Cancel makes no copy.";
}

std::string SummaryText(const std::vector<GivenFile>& files) {
  // The order gives one outcome per file: own copy, given twice, set aside, error, refusal, kept
  // because it differs, and only then written or up to date.
  const std::filesystem::path folder = SharedFolder(files);
  std::size_t complete = 0, up_to_date = 0, own_copies = 0, given_twice = 0;
  std::vector<std::string> partial, partial_there, kept, replaced, not_converted;
  for (const GivenFile& file : files) {
    const FileConversion& c = file.conversion;
    const std::string copy = ListedPath(c.copy, folder);
    if (file.role == Role::kOwnCopy) {
      ++own_copies;
    } else if (file.role == Role::kSameFile) {
      ++given_twice;
    } else if (file.not_taken) {
      not_converted.push_back(WithoutFolder(*file.not_taken, folder));
    } else if (c.error) {
      not_converted.push_back(WithoutFolder(ShownMessage(*c.error), folder));
    } else if (c.refusal != Refusal::kNone) {
      not_converted.push_back(WithoutFolder(RefusalSentence(c.refusal, c.chosen), folder));
    } else if (c.existing == ExistingCopy::kDiffers) {
      kept.push_back(copy);
    } else {
      // A replaced copy is named only if it differed when the confirmation was shown.
      if (c.existing == ExistingCopy::kReplaced && file.differed) replaced.push_back(copy);
      // A partly converted copy goes to partial if written now, or to partial_there if it was
      // already up to date.
      const bool written = c.existing != ExistingCopy::kUpToDate;
      if (c.partly_converted) {
        (written ? partial : partial_there)
            .push_back(copy + " (" + Count(c.unconverted.size(), "line", "lines") + ")");
      } else if (written) {
        ++complete;
      } else {
        ++up_to_date;
      }
    }
  }
  // What needs the user is named; what needs nothing is counted at the end.
  const bool needs_user = !partial.empty() || !partial_there.empty() || !kept.empty() ||
                          !not_converted.empty();
  // The opening sentence counts the complete copies. With none, it says whether any partial copy
  // was made; otherwise it says that nothing was written.
  std::string text = complete > 0    ? Count(complete, "copy was", "copies were") + " made in full."
                     : !partial.empty() ? std::string("No copy was made in full.")
                                        : std::string("No copy was written.");
  if (!replaced.empty()) {
    text += "\n\n" + Count(replaced.size(), "copy that differed was", "copies that differed were") +
            " replaced, as asked:" + Every(replaced);
  }
  if (!kept.empty()) {
    text += "\n\n" +
            Count(kept.size(),
                  "copy was kept as it was: it differs from the copy the conversion makes now "
                  "(corrected by hand, or made from an older dat file).",
                  "copies were kept as they were: they differ from the copies the conversion makes "
                  "now (corrected by hand, or made from older dat files).") +
            Every(kept);
  }
  // Only "copy" or "copies" follows n; "them" always refers to the lines.
  const auto old_codes = [](std::size_t n) {
    return n == 1 ? " They still hold the old firmware's codes: correct them before the copy is loaded."
                  : " They still hold the old firmware's codes: correct them before the copies are loaded.";
  };
  if (!partial.empty()) {
    text += "\n\n" +
            Count(partial.size(), "copy was made", "copies were made") +
            " with macro lines that could not be converted." + old_codes(partial.size()) + Every(partial);
  }
  if (!partial_there.empty()) {
    text += "\n\n" +
            Count(partial_there.size(), "copy already up to date holds",
                  "copies already up to date hold") +
            " macro lines that could not be converted." + old_codes(partial_there.size()) +
            Every(partial_there);
  }
  if (!not_converted.empty()) {
    text += "\n\n" + Count(not_converted.size(), "file was", "files were") + " not converted:" +
            Every(not_converted);
  }
  // The outcomes that need nothing are counted, not named, and joined into one sentence in a fixed
  // order.
  std::vector<std::string> needing_nothing;
  if (up_to_date > 0) {
    needing_nothing.push_back(Count(up_to_date, "copy already up to date", "copies already up to date"));
  }
  if (own_copies > 0) {
    needing_nothing.push_back(
        Count(own_copies, "copy given with its original", "copies given with their originals"));
  }
  if (given_twice > 0) {
    needing_nothing.push_back(Count(given_twice, "file given twice", "files given twice"));
  }
  if (!needing_nothing.empty()) {
    text += "\n\nNeeding nothing: ";
    for (std::size_t i = 0; i < needing_nothing.size(); ++i) {
      text += (i == 0 ? "" : ", ") + needing_nothing[i];
    }
    text += ".";
  }
  // The folder is said only when some file is named. A summary that only counts has no names to
  // shorten.
  const bool named = complete > 0 || needs_user || !replaced.empty();
  return named ? text + InFolder(folder) : text;
}

std::optional<std::string> NotAFileText(const std::filesystem::path& path,
                                        platform::FileSystem& system) {
  // A path that names a file gives no box; otherwise the file layer's error is moved into
  // ShownMessage.
  Result<void> named = NamesAFile(path, system);
  if (named) return std::nullopt;
  return ShownMessage(std::move(named).error());
}


// The copy's contents already match, so the box only says that nothing was written.
std::string UpToDateText(const std::filesystem::path& copy_path) {
  return "The copy " + ShownPath(copy_path) +
         " is already there and up to date: it holds what the conversion makes now, so nothing "
         "was written.";
}

// Opens like ConfirmationText, then asks a three-way question in which Cancel ends the program.
std::string DifferingConfirmationText(const std::filesystem::path& copy_path) {
  return CopyWillBeMade(copy_path) +
         " A file of that name is already there and differs from the copy made now: it may have "
         "been corrected by hand, or made from an older dat file.\n\nDo you wish to replace it? Yes "
         "replaces it; No keeps it and makes no copy; Cancel ends the program.";
}

// Told after the user chose No in the differing confirmation, so nothing was written to the copy.
std::string KeptText(const std::filesystem::path& copy_path) {
  return "The copy " + ShownPath(copy_path) +
         " was kept as it is: it differs from the copy the conversion makes now, and nothing was "
         "written.";
}

}  // namespace dat
