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
int Renumber(MacroTables& tables, const ProfileDocument& document, FileConversion& file) {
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
Result<std::invoke_result_t<Step>> WithinMemory(const FileConversion& file, Step step) {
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
  return Unexpected(IoError{MakeError(FileError::kNotEnoughMemory), "convert", file.chosen});
}

// Whether `a` and `b`, two names in one folder that differ only in letter case, are one entry
// there: the folder lists only one name that they both fold to. A file system that does not tell
// case apart may give one file two identities when it is reached by two spellings (a FUSE file
// system numbers its files by the name looked up), so identity alone cannot tell.
bool OneEntryByCase(const fs::path& a, const fs::path& b) {
  const std::string folded = AsciiLower(PathText(a.filename()));
  std::error_code error;
  std::size_t entries = 0;
  for (fs::directory_iterator it(FolderOf(a), error), end; !error && it != end; it.increment(error)) {
    if (AsciiLower(PathText(it->path().filename())) == folded) ++entries;
  }
  return !error && entries == 1 && a.filename() != b.filename();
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

RunInputs::RunInputs(const std::vector<fs::path>& inputs) {
  for (const fs::path& input : inputs) {
    // A path that cannot be looked at cannot be read either: reading it tells why.
    const std::optional<FileFacts> facts = FactsOf(input, true).value_or(std::nullopt);
    if (facts && !facts->folder) Add(input, facts->id);
  }
}

void RunInputs::Add(const fs::path& input, const FileId& id) {
  inputs_.try_emplace({id.device, id.file}, input);
}

const fs::path* RunInputs::Find(const FileId& id) const {
  const auto found = inputs_.find({id.device, id.file});
  return found == inputs_.end() ? nullptr : &found->second;
}

std::vector<GivenRole> SortGiven(const std::vector<fs::path>& files, RunInputs& inputs) {
  std::vector<GivenRole> roles(files.size());
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> first_of;
  std::map<std::pair<fs::path, std::string>, std::size_t> first_named;  // folder, folded name
  std::vector<std::optional<FileId>> ids(files.size());  // of the files that are files
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::optional<FileFacts> facts = FactsOf(files[i], true).value_or(std::nullopt);
    if (!facts || facts->folder) continue;
    ids[i] = facts->id;
    const auto [known, added] = first_of.try_emplace({facts->id.device, facts->id.file}, i);
    if (!added) {
      roles[i] = {GivenRole::kSameFile, known->second};
      continue;
    }
    const auto [named, first] = first_named.try_emplace(
        {NormalPath(FolderOf(files[i])), AsciiLower(PathText(files[i].filename()))}, i);
    if (!first && OneEntryByCase(files[named->second], files[i])) {
      roles[i] = {GivenRole::kSameFile, named->second};
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (roles[i].kind != GivenRole::kInput) continue;
    const std::optional<FileFacts> at_copy = FactsOf(CopyPathFor(files[i]), false).value_or(std::nullopt);
    if (!at_copy) continue;
    const auto copy = first_of.find({at_copy->id.device, at_copy->id.file});
    if (copy == first_of.end() || copy->second == i) continue;
    GivenRole& role = roles[copy->second];
    if (role.kind == GivenRole::kInput && IsCopyName(files[copy->second])) role = {GivenRole::kOwnCopy, i};
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (roles[i].kind == GivenRole::kInput && ids[i]) inputs.Add(files[i], *ids[i]);
  }
  return roles;
}

std::optional<CopyInMemory> ConvertInMemory(FileConversion& file, const CodePage& page,
                                            bool take_copies,
                                            const std::function<void()>& process_pending_events) {
  Result<SettingsFile> loaded = LoadSettingsFile(file.chosen);
  if (!loaded) {
    file.error = std::move(loaded).error();
    return std::nullopt;
  }
  const Refusal refusal = RefusalOf(loaded->document);
  if (refusal != Refusal::kNone && !(take_copies && refusal == Refusal::kConvertedCopy)) {
    file.refusal = refusal;
    return std::nullopt;
  }
  Result<void> done = WithinMemory(
      file, [&] { ConvertDocument(loaded->document, file, page, process_pending_events); });
  if (!done) {
    file.error = std::move(done).error();
    return std::nullopt;
  }
  return CopyInMemory{std::move(loaded->document), loaded->id};
}

bool LookAtCopyPath(FileConversion& file, const CopyInMemory& copy, const RunInputs& inputs,
                    bool replace_differing) {
  file.existing = ExistingCopy::kNone;
  // The copy path must hold no input of the run: not the file as read now (it may have been
  // replaced since the run began), nor any other; nor lead to one through a link.
  std::optional<FileFacts> entry, target;  // what is there itself, and what a link there leads to
  for (std::optional<FileFacts>* seen : {&entry, &target}) {
    const bool follow = seen == &target;
    Result<std::optional<FileFacts>> facts = FactsOf(file.copy, follow);
    if (!facts && follow) break;  // a link that leads where nothing can be reached: never followed
    if (!facts) {
      file.error = std::move(facts).error();
      return false;
    }
    *seen = *facts;
    if (!*seen) break;  // nothing there, nor behind it
    file.existing = ExistingCopy::kReplaced;
    const fs::path* input = (*seen)->id == copy.id ? &file.chosen : inputs.Find((*seen)->id);
    if (input != nullptr) {
      const bool same_name = NormalPath(*input) == NormalPath(file.copy);
      file.error = IoError{MakeError(RunError::kIsAnInput), "write the copy", file.copy,
                           same_name ? "it is a file being converted, which is never written"
                                     : "it is \"" + PathText(*input) +
                                           "\" under another name, a file being converted, which "
                                           "is never written"};
      return false;
    }
  }
  if (file.existing == ExistingCopy::kNone || replace_differing) return true;
  // A file there (not a link: what a link leads to is no copy of ours) is compared with the copy.
  if (!entry || !target || entry->id != target->id || target->folder) return true;
  Result<FileBytes> there = ReadWholeFile(file.copy);
  if (!there) {
    file.error = std::move(there).error();  // it may be a copy corrected by hand: never guessed
    return false;
  }
  Result<std::string> bytes = WithinMemory(file, [&] { return copy.document.bytes(); });
  if (!bytes) {
    file.error = std::move(bytes).error();
    return false;
  }
  file.existing = there->bytes == *bytes ? ExistingCopy::kUpToDate : ExistingCopy::kDiffers;
  return false;
}

std::optional<Replacement> WriteBeside(FileConversion& file, const CopyInMemory& copy, Flush flush) {
  Result<std::string> text = WithinMemory(file, [&] { return copy.document.bytes(); });
  if (!text) {
    file.error = std::move(text).error();
    return std::nullopt;
  }
  Result<Replacement> written = Replacement::Write(file.copy, *text, flush);
  if (!written) {
    file.error = std::move(written).error();
    return std::nullopt;
  }
  return std::move(*written);
}

void CheckWritable(FileConversion& file) {
  if (Result<void> replaceable = CheckReplaceable(file.copy); !replaceable) {
    file.error = std::move(replaceable).error();
  }
}

std::optional<Replacement> PrepareCopy(FileConversion& file, const RunInputs& inputs,
                                       bool replace_differing, Flush flush, const CodePage& page,
                                       const std::function<void()>& process_pending_events) {
  const std::optional<CopyInMemory> copy = ConvertInMemory(file, page, false, process_pending_events);
  if (!copy || !LookAtCopyPath(file, *copy, inputs, replace_differing)) return std::nullopt;
  return WriteBeside(file, *copy, flush);
}

void ConvertDocument(ProfileDocument& document, FileConversion& file, const CodePage& page,
                     const std::function<void()>& process_pending_events) {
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

Refusal RefusalOf(const fs::path& file) {
  const Result<SettingsFile> loaded = LoadSettingsFile(file);
  if (!loaded) return Refusal::kNone;
  return RefusalOf(loaded->document);
}

}  // namespace dat
