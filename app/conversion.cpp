#include "app/conversion.h"

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "app/copy_path.h"
#include "convert/convert_macro.h"
#include "datfile/number_text.h"
#include "datfile/settings_file.h"
#include "datfile/text.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

class RunErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "dat-run"; }
  std::string message(int value) const override {
    switch (static_cast<RunError>(value)) {
      case RunError::kIsAnInput:
        return "It is a file that is being converted";
      case RunError::kCopyPathTaken:
        return "Another file of this run has the same copy";
      case RunError::kInterrupted:
        return "The run was interrupted";
    }
    return "Unknown error";
  }
};

// Renumbers every entry of the tables read from `document`; returns how many came back, and
// lists in `file` those that did not, and those that the reading rule made empty.
int Renumber(MacroTables& tables, const ProfileDocument& document, ConversionFacts& file) {
  std::vector<UnconvertedLine>& unconverted = file.unconverted;
  int renumbered = 0;
  for (const MacroTables::EntryRef& ref : tables.Entries()) {
    MacroEntry& entry = *ref.entry;
    if (ref.kept != nullptr) {
      unconverted.push_back({std::string(ref.key), ref.kept->line, true});
      continue;
    }
    if (entry && entry->empty()) {
      const std::optional<std::string> loaded = document.Get(kMacrosSection, ref.key);
      if (loaded && !TrimSpaces(*loaded).empty()) file.emptied.emplace_back(ref.key);
    }
    if (Expected<std::string, int> line = RenumberMacro(entry)) {
      entry = std::move(*line);
      ++renumbered;
    } else if (entry && !entry->empty()) {
      // The entry keeps its line. Empty and absent entries are normal, not worth a mention.
      unconverted.push_back({std::string(ref.key), *entry, false});
    }
  }
  return renumbered;
}

// Runs a step of the conversion that makes its memory grow: the document as its tables are stored
// back (std::length_error at the document's 4 GiB limit) and the copy's text made whole. Running
// out of memory there fails this file alone, in the words of the conversion.
template <class Step>
Result<std::invoke_result_t<Step>> WithinMemory(const fs::path& file, Step step) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Step>>) {
      step();
      return {};
    } else {
      return step();
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return Unexpected(IoError{MakeError(FileError::kNotEnoughMemory), "convert", file});
}

}  // namespace

RefusalWords WordsOf(Refusal refusal) {
  switch (refusal) {
    case Refusal::kConvertedFor8053:
      return {"already converted", "already converted for use with Version 8.053"};
    case Refusal::kConvertedCopy:
      return {"a copy already", "already a converted copy"};
    case Refusal::kNotADatFile:
      return {"not a dat file", "not a dat file: it has neither a [Version] nor a [Macros] section"};
    case Refusal::kNone:
      break;
  }
  return {};
}

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::error_code MakeError(RunError error) {
  static const RunErrorCategory category;
  return {static_cast<int>(error), category};
}

Result<Converted> ConvertInMemory(const fs::path& chosen, const CodePage& page,
                                  platform::FileSystem& system, bool take_copies,
                                  const std::function<void()>& process_pending_events) {
  Result<SettingsFile> loaded = LoadSettingsFile(chosen, system);
  if (!loaded) return Unexpected(std::move(loaded).error());
  Converted converted;
  converted.refusal = RefusalOf(loaded->document);
  if (take_copies && converted.refusal == Refusal::kConvertedCopy) converted.refusal = Refusal::kNone;
  if (converted.refusal != Refusal::kNone) return converted;
  Result<ConversionFacts> facts = WithinMemory(
      chosen, [&] { return ConvertDocument(loaded->document, page, process_pending_events); });
  if (!facts) return Unexpected(std::move(facts).error());
  converted.facts = std::move(*facts);
  converted.copy = CopyInMemory{std::move(loaded->document), loaded->id};
  return converted;
}

Result<ExistingCopy> LookAtCopyPath(const fs::path& copy_path, const fs::path& chosen,
                                    const CopyInMemory& copy, const Run& run,
                                    platform::FileSystem& system) {
  ExistingCopy existing = ExistingCopy::kNone;
  // The copy path must hold no input of the run: not the file as read now (it may have been
  // replaced since the run began), nor any other; nor lead to one through a link.
  std::optional<FileFacts> entry, target;  // what is there itself, and what a link there leads to
  for (std::optional<FileFacts>* seen : {&entry, &target}) {
    const bool follow = seen == &target;
    Result<std::optional<FileFacts>> facts = FactsOf(copy_path, follow, system);
    if (!facts && follow) break;  // a link that leads where nothing can be reached: never followed
    if (!facts) return Unexpected(std::move(facts).error());
    *seen = *facts;
    if (!*seen) break;  // nothing there, nor behind it
    existing = ExistingCopy::kReplaced;
    const fs::path* input = (*seen)->id == copy.id ? &chosen : run.InputWithId((*seen)->id);
    if (input != nullptr) {
      const bool same_name = NormalPath(*input) == NormalPath(copy_path);
      return Unexpected(IoError{MakeError(RunError::kIsAnInput), "write the copy", copy_path,
                                same_name ? "it is a file being converted, which is never written"
                                          : "it is \"" + PathText(*input) +
                                                "\" under another name, a file being converted, "
                                                "which is never written"});
    }
  }
  // A file there (not a link: what a link leads to is no copy of ours) is compared with the copy.
  if (!entry || !target || entry->id != target->id || target->folder) return existing;
  Result<FileBytes> there = ReadWholeFile(copy_path, system);
  if (!there) return Unexpected(std::move(there).error());  // it may be corrected by hand: never guessed
  Result<std::string> bytes = WithinMemory(chosen, [&] { return copy.document.bytes(); });
  if (!bytes) return Unexpected(std::move(bytes).error());
  return there->bytes == *bytes ? ExistingCopy::kUpToDate : ExistingCopy::kDiffers;
}

Result<Replacement> WriteBeside(const fs::path& copy_path, const CopyInMemory& copy, Flush flush,
                                platform::FileSystem& system) {
  Result<std::string> text = WithinMemory(copy_path, [&] { return copy.document.bytes(); });
  if (!text) return Unexpected(std::move(text).error());
  return Replacement::Write(copy_path, *text, flush, system);
}

std::optional<Replacement> PrepareCopy(FileConversion& file, const RunSettings& settings,
                                       Preparing how,
                                       const std::function<void()>& process_pending_events) {
  Result<Converted> converted =
      ConvertInMemory(file.chosen, settings.page, settings.system, false, process_pending_events);
  if (!converted) {
    file.error = std::move(converted).error();
    return std::nullopt;
  }
  file.refusal = converted->refusal;
  if (file.refusal != Refusal::kNone) return std::nullopt;
  static_cast<ConversionFacts&>(file) = std::move(converted->facts);
  file.converted = true;
  const Result<ExistingCopy> there =
      LookAtCopyPath(file.copy, file.chosen, *converted->copy, settings.run, settings.system);
  if (!there) {
    file.error = there.error();
    return std::nullopt;
  }
  file.existing = *there;
  const Action action = ActionFor(*there, settings.replace_differing);
  if (action == Action::kReplace) file.existing = ExistingCopy::kReplaced;
  if (how == Preparing::kLook || action == Action::kLeave || action == Action::kKeep) return std::nullopt;
  if (how == Preparing::kDryRun) {
    if (Result<void> replaceable = CheckReplaceable(file.copy, settings.system); !replaceable) {
      file.error = std::move(replaceable).error();
    }
    return std::nullopt;
  }
  Result<Replacement> written = WriteBeside(file.copy, *converted->copy, settings.flush, settings.system);
  if (!written) {
    file.error = std::move(written).error();
    return std::nullopt;
  }
  return std::move(*written);
}

namespace {

// With Flush::kTogether, flushes the file system of each folder of `copies` once; the failure of
// each folder whose flush failed, by folder (FolderOf). Nothing to do with Flush::kEach.
std::map<fs::path, IoError> FlushFolders(const std::vector<fs::path>& copies, Flush flush,
                                         platform::FileSystem& system) {
  std::map<fs::path, IoError> failures;
  if (flush != Flush::kTogether) return failures;
  std::vector<fs::path> folders;
  for (const fs::path& copy : copies) folders.push_back(FolderOf(copy));
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const fs::path& folder : folders) {
    if (Result<void> flushed = FlushFileSystem(folder / ".", system); !flushed) {
      failures.emplace(folder, std::move(flushed).error());
    }
  }
  return failures;
}

}  // namespace

void PlaceTogether(const std::vector<CopyToPlace>& copies, Flush flush, platform::FileSystem& system,
                   const std::function<bool()>& stopped) {
  const auto fail = [](const CopyToPlace& placing, IoError error) {
    placing.file.error = std::move(error);
    placing.copy.reset();
  };
  // A copy whose bytes or name did not reach the disk fails.
  const auto flush_together = [&] {
    std::vector<fs::path> paths;
    for (const CopyToPlace& placing : copies) {
      if (placing.copy) paths.push_back(placing.file.copy);
    }
    const std::map<fs::path, IoError> failures = FlushFolders(paths, flush, system);
    for (const CopyToPlace& placing : copies) {
      const auto failed = placing.copy ? failures.find(FolderOf(placing.file.copy)) : failures.end();
      if (failed != failures.end()) fail(placing, failed->second);
    }
  };
  bool interrupted = stopped && stopped();
  if (!interrupted) flush_together();  // no copy is put in place: none needs its bytes flushed
  for (const CopyToPlace& placing : copies) {
    if (!placing.copy) continue;
    if (interrupted || (interrupted = stopped && stopped())) {
      fail(placing, IoError{MakeError(RunError::kInterrupted), "write the copy", placing.file.copy});
    } else if (Result<void> placed = placing.copy->Finish(); !placed) {
      fail(placing, std::move(placed).error());
    }
  }
  flush_together();  // the names the copies got
}

IoError CopyPathTakenError(const fs::path& copy_path, const fs::path& owner) {
  return IoError{MakeError(RunError::kCopyPathTaken), "write the copy", copy_path,
                 "it is already the copy of \"" + PathText(owner) + "\" in this run"};
}

ConversionFacts ConvertDocument(ProfileDocument& document, const CodePage& page,
                                const std::function<void()>& process_pending_events) {
  ConversionFacts file;
  MacroTables tables = ReadDatFile(document, page);
  file.renumbered = Renumber(tables, document, file);
  file.partly_converted = !file.unconverted.empty();
  for (UnconvertedLine& line : file.unconverted) {
    if (line.too_long) continue;
    const std::optional<std::string> loaded = document.Get(kMacrosSection, line.key);
    line.upper_cased = loaded != line.line;
    line.quotes_or_blanks_dropped = document.GetAsWritten(kMacrosSection, line.key) != loaded;
  }
  file.changes = WriteDatFile(tables, document, process_pending_events);
  return file;
}

Refusal RefusalOf(const ProfileDocument& document) {
  const std::string converted = NumberText(ReadSetting(kVersionSection, "Converted", document));
  if (converted == kConvertedMark) return Refusal::kConvertedFor8053;
  if (converted == kVersionStamp) return Refusal::kConvertedCopy;
  if (!document.HasSection(kVersionSection) && !document.HasSection(kMacrosSection)) {
    return Refusal::kNotADatFile;
  }
  return Refusal::kNone;
}

Refusal RefusalOf(const fs::path& file, platform::FileSystem& system) {
  const Result<SettingsFile> loaded = LoadSettingsFile(file, system);
  if (!loaded) return Refusal::kNone;
  return RefusalOf(loaded->document);
}

}  // namespace dat
