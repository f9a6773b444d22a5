/*
 * Builds the report text for one file as datconv prints it, from a FileConversion and, for a
 * check, the key differences found in an existing copy. ConversionReport and CheckReport test the
 * outcomes in a fixed order: refusal, then error, then (for a conversion) a differing copy that is
 * kept; only after these come the converted-file text or the comparison. Names and values pass
 * through AppendName and AppendValue with the given code page. Failures and kept copies set
 * to_error to true, and refusals leave it false.
 */
#include "cli/report.h"

#include <optional>
#include <string_view>
#include <utility>

#include "cli/display.h"

namespace dat {
namespace {

// "  [section] key: ", added to `text`.
void AddHeading(std::string& text, std::string_view section, std::string_view key, const CodePage& page) {
  text += "  [";
  AppendName(text, section, page);
  text += "] ";
  AppendName(text, key, page);
  text += ": ";
}

// "Macro(7)" -> {"Macro(", 7}; nullopt for a key not of that form.
std::optional<std::pair<std::string_view, int>> NumberedKey(std::string_view key) {
  const std::size_t open = key.find('(');
  // A key needs at least one character between '(' and a closing ')': for "Macro()", open is 5 and
  // the size is 7, which is below 8, so it is rejected.
  if (open == std::string_view::npos || key.size() < open + 3 || key.back() != ')') return std::nullopt;
  int n = 0;
  for (char c : key.substr(open + 1, key.size() - open - 2)) {
    // Stopping once n passes 100000 bounds n at 1000009 before the next multiply, so a long digit
    // string cannot overflow int.
    if (c < '0' || c > '9' || n > 100000) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // The prefix keeps the '(' so that "Macro(" and "Macros(" count as different families.
  return std::make_pair(key.substr(0, open + 1), n);
}

// How many changes from `first` on add keys of one family, empty and numbered one after another.
std::size_t AddedEmptyRun(const std::vector<KeyChange>& changes, std::size_t first) {
  auto added_empty = [&](std::size_t i) { return !changes[i].before && changes[i].after == ""; };
  if (!added_empty(first)) return 0;
  const auto start = NumberedKey(changes[first].key);
  // An added-empty key without a number still counts as a run of one, and so is reported on its
  // own.
  if (!start) return 1;
  std::size_t run = 1;
  while (first + run < changes.size() && added_empty(first + run)) {
    const auto next = NumberedKey(changes[first + run].key);
    // The run ends at the first key that breaks the family or the step of one: "Macro(7)",
    // "Macro(8)", "Macro(10)" gives a run of 2.
    if (!next || next->first != start->first || next->second != start->second + static_cast<int>(run)) break;
    ++run;
  }
  return run;
}

// What the report says of a converted file: its copy, and every change the copy carries.
std::string ConvertedFileText(const FileConversion& file, bool dry_run, const CodePage& page) {
  std::string text = DisplayPath(file.chosen);
  text.reserve(2048);
  text += " -> ";
  text += DisplayPath(file.copy);
  text += ": ";
  text += Count(file.renumbered, "line", "lines");
  // Being up to date is tested first, so a dry run on an up-to-date copy never says "would be
  // renumbered".
  if (file.existing == ExistingCopy::kUpToDate) {
    text += dry_run ? " renumbered; the copy there is up to date (dry run, nothing written)\n"
                    : " renumbered; the copy there is up to date, nothing written\n";
  } else if (dry_run) {
    text += file.replaces_existing()
                ? " would be renumbered, the copy replacing an existing file (dry run, nothing written)\n"
                : " would be renumbered (dry run, nothing written)\n";
  } else {
    text += file.replaces_existing() ? " renumbered, the copy replaced an existing file\n" : " renumbered\n";
  }
  const std::vector<KeyChange>& changes = file.changes;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const KeyChange& change = changes[i];
    // A run of macro keys added empty, in key order, is told as one range.
    const std::size_t run = AddedEmptyRun(changes, i);
    if (run > 1) {
      // The heading names the first and last keys of the run, such as "Macro(7) to Macro(9)".
      AddHeading(text, change.section, change.key + " to " + changes[i + run - 1].key, page);
      text += "added empty\n";
      // Together with the loop's ++i, this moves i to the first change after the run.
      i += run - 1;
      continue;
    }
    AddHeading(text, change.section, change.key, page);
    // A change with no before value is an addition and one with no after value is a removal;
    // otherwise both values are shown.
    if (!change.before) {
      text += "added ";
      AppendValue(text, *change.after, page);
    } else if (!change.after) {
      text += "removed ";
      AppendValue(text, *change.before, page);
    } else {
      AppendValue(text, *change.before, page);
      text += " -> ";
      AppendValue(text, *change.after, page);
    }
    text += '\n';
  }
  for (const UnconvertedLine& line : file.unconverted) {
    text += "  left unconverted: ";
    AppendName(text, line.key, page);
    text += ": ";
    AppendValue(text, line.line, page);
    if (line.too_long) text += kTooLongNote;
    text += '\n';
  }
  if (file.partly_converted) {
    text += dry_run ? "  not fully converted: the copy would hold the lines left unconverted in the old "
                      "firmware's codes, to be corrected before it is loaded\n"
                    : "  not fully converted: the copy holds the lines left unconverted in the old "
                      "firmware's codes; correct them before it is loaded\n";
  }
  return text;
}

// Why a file is refused, after "refused: ".
std::string RefusalReason(Refusal refusal) {
  std::string reason(WordsOf(refusal).reason);
  if (refusal == Refusal::kConvertedCopy) {
    reason += " (Converted=800); converting it again would renumber its macro lines a second time";
  }
  return reason;
}

// A copy there that differs from the copy made now, kept.
FileReport Kept(const FileConversion& file, bool dry_run) {
  return {"datconv: " + DisplayPath(file.copy) + (dry_run ? ": would be kept" : ": kept") +
              ": it differs from the copy made now from " + DisplayPath(file.chosen) +
              " (corrected by hand, or made from an older file); give --replace to replace it\n",
          true};
}

FileReport Failure(const FileConversion& file) {
  return {"datconv: " + DisplayPath(file.chosen) + ": " + DisplayText(file.error->Message()) + "\n",
          true};
}

}  // namespace

FileReport ConversionReport(const FileConversion& file, bool dry_run, const CodePage& page) {
  // A refusal is reported to standard output even though the file is not converted; only errors
  // and kept copies go to standard error.
  if (file.refusal != Refusal::kNone) {
    return {DisplayPath(file.chosen) + ": refused: " + RefusalReason(file.refusal) + "\n"};
  }
  if (file.error) return Failure(file);
  // A differing copy replaces the usual listing of changes with the single "kept" line.
  if (file.existing == ExistingCopy::kDiffers) return Kept(file, dry_run);
  return {ConvertedFileText(file, dry_run, page)};
}

FileReport CheckReport(const FileConversion& file,
                       const std::optional<std::vector<KeyDifference>>& differences,
                       const CodePage& page) {
  const std::string name = DisplayPath(file.chosen);
  if (file.refusal != Refusal::kNone) {
    return {name + ": refused: " + RefusalReason(file.refusal) + ", so it has no copy\n"};
  }
  if (file.error) return Failure(file);
  const std::string heading = name + " -> " + DisplayPath(file.copy) + ": ";
  // An absent differences list means there was no copy to compare, which is different from an
  // empty list that matches.
  if (!differences) return {heading + "no copy\n"};
  if (differences->empty()) return {heading + "matches\n"};
  std::string text = heading + "differs in " + Count(differences->size(), "key", "keys") + "\n";
  for (const KeyDifference& d : *differences) {
    AddHeading(text, d.section, d.key, page);
    // Each difference has at least one side: no actual value means the key is missing from the
    // copy, and no expected value means the key is extra.
    if (!d.actual) {
      text += "missing from the copy (expected ";
      AppendValue(text, *d.expected, page);
      text += ")\n";
    } else if (!d.expected) {
      text += "not expected in the copy (it holds ";
      AppendValue(text, *d.actual, page);
      text += ")\n";
    } else {
      text += "the copy holds ";
      AppendValue(text, *d.actual, page);
      text += ", expected ";
      AppendValue(text, *d.expected, page);
      text += "\n";
    }
  }
  return {text};
}

// The message is cleaned by DisplayText before it is shown and is sent to standard error.
FileReport UnreadableCopyReport(const IoError& error) {
  return {"datconv: " + DisplayText(error.Message()) + "\n", true};
}

}  // namespace dat
