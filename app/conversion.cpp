#include "app/conversion.h"

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "convert/convert_macro.h"
#include "convert/run_time_error.h"
#include "datfile/number_text.h"
#include "datfile/settings_file.h"
#include "datfile/text.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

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
    try {
      entry = ConvertMacro(entry);
      ++renumbered;
    } catch (const RunTimeError&) {
      // The entry keeps its line. Empty and absent entries are normal, not worth a mention.
      if (entry && !entry->empty()) unconverted.push_back({std::string(ref.key), *entry, false});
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

}  // namespace

RunInputs::RunInputs(const std::vector<fs::path>& inputs) {
  for (const fs::path& input : inputs) Add(input);
}

std::optional<FileFacts> RunInputs::Add(const fs::path& input) {
  const std::optional<FileFacts> facts = FactsOf(input, true);
  if (facts && !facts->folder) inputs_.try_emplace({facts->id.device, facts->id.file}, input);
  return facts;
}

const fs::path* RunInputs::Find(const FileId& id) const {
  const auto found = inputs_.find({id.device, id.file});
  return found == inputs_.end() ? nullptr : &found->second;
}

std::optional<Replacement> PrepareCopy(FileConversion& file, const RunInputs& inputs,
                                       Preparation preparation, Flush flush, const CodePage& page,
                                       ProfileDocument* converted,
                                       const std::function<void()>& process_pending_events) {
  Result<SettingsFile> loaded = LoadSettingsFile(file.chosen);
  if (!loaded) {
    file.error = std::move(loaded).error();
    return std::nullopt;
  }
  ProfileDocument& document = loaded->document;
  const FileId id = loaded->id;
  // A check compares a copy given to it with its own copy, as ever.
  const Refusal refusal = RefusalOf(document);
  if (refusal != Refusal::kNone &&
      !(refusal == Refusal::kConvertedCopy && preparation == Preparation::kCheck)) {
    file.refusal = refusal;
    return std::nullopt;
  }
  if (preparation != Preparation::kCheck) {
    // The copy path must hold no input of the run: not the file as read now (it may have been
    // replaced since the run began), nor any other.
    for (bool follow : {false, true}) {
      const std::optional<FileFacts> at_copy = FactsOf(file.copy, follow);
      if (!at_copy) break;  // nothing there, nor behind it
      file.replaces_existing = true;
      const fs::path* input = at_copy->id == id ? &file.chosen : inputs.Find(at_copy->id);
      if (input != nullptr) {
        file.error = IoError{MakeError(FileError::kIsAnInput), "write the copy", file.copy,
                             "it is \"" + PathText(*input) +
                                 "\" under another name, a file being converted, which is never written"};
        return std::nullopt;
      }
    }
  }
  if (preparation == Preparation::kDryRun) {
    if (Result<void> replaceable = CheckReplaceable(file.copy); !replaceable) {
      file.error = std::move(replaceable).error();
      return std::nullopt;
    }
  }
  Result<void> done =
      WithinMemory(file, [&] { ConvertDocument(document, file, page, process_pending_events); });
  if (!done) {
    file.error = std::move(done).error();
    return std::nullopt;
  }
  if (preparation != Preparation::kWrite) {
    if (converted != nullptr) *converted = std::move(document);
    return std::nullopt;
  }
  Result<std::string> text = WithinMemory(file, [&] { return document.bytes(); });
  if (!text) {
    file.error = std::move(text).error();
    return std::nullopt;
  }
  Result<Replacement> copy = Replacement::Write(file.copy, *text, flush);
  if (!copy) {
    file.error = std::move(copy).error();
    return std::nullopt;
  }
  return std::move(*copy);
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
