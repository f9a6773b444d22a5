#include "app/conversion.h"

#include <map>
#include <new>
#include <stdexcept>
#include <utility>

#include "app/copy_path.h"
#include "convert/convert_macro.h"
#include "convert/run_time_error.h"
#include "datfile/number_text.h"
#include "datfile/settings_file.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

// What a copy path is, whatever it is spelt like: its folder's identity and its name.
struct CopyPlace {
  std::optional<FileId> folder;
  fs::path::string_type name;
  bool operator<(const CopyPlace& other) const {
    const auto key = [](const CopyPlace& p) {
      return std::make_tuple(p.folder.has_value(), p.folder ? p.folder->device : 0,
                             p.folder ? p.folder->file : 0, std::cref(p.name));
    };
    return key(*this) < key(other);
  }
};

CopyPlace PlaceOf(const fs::path& copy) {
  const fs::path folder = copy.parent_path().empty() ? fs::path(".") : copy.parent_path();
  return {IdentityOf(folder, true), copy.filename().native()};
}

// Renumbers every entry of the tables; returns how many came back, and lists those that did not.
int Renumber(Declarations& tables, std::vector<UnconvertedLine>& unconverted) {
  int renumbered = 0;
  for (const Declarations::EntryRef& ref : tables.Entries()) {
    MacroEntry& entry = *ref.entry;
    if (ref.kept != nullptr) {
      unconverted.push_back({ref.key, ref.kept->line, true});
      continue;
    }
    try {
      entry = ConvertMacro(entry);
      ++renumbered;
    } catch (const RunTimeError&) {
      // The entry keeps its line. Empty and absent entries are normal, not worth a mention.
      if (entry && !entry->empty()) unconverted.push_back({ref.key, *entry, false});
    }
  }
  return renumbered;
}

}  // namespace

struct ConversionRun::Impl {
  bool dry_run = false;
  std::vector<std::pair<FileId, fs::path>> inputs;  // every input's identity, with its name
  std::map<CopyPlace, fs::path> copies;              // copy places taken, by whom
  std::vector<std::pair<FileConversion*, Replacement>> pending;  // written, not yet in place

  // The input that `id` is, if any.
  const fs::path* InputWith(const std::optional<FileId>& id) const {
    if (!id) return nullptr;
    for (const auto& [input_id, name] : inputs) {
      if (input_id == *id) return &name;
    }
    return nullptr;
  }

  // The checks made before anything is written: the copy path holds no input of the run, no
  // earlier file of the run took it, and it may be replaced.
  std::optional<IoError> CheckCopyPath(const FileConversion& file) {
    const fs::path& copy = file.copy;
    for (bool follow : {false, true}) {
      if (const fs::path* input = InputWith(IdentityOf(copy, follow))) {
        return IoError{MakeError(FileError::kIsAnInput), "write the copy", copy,
                       "it is \"" + PathText(*input) +
                           "\" under another name, a file being converted, which is never written"};
      }
    }
    const auto [taken, added] = copies.try_emplace(PlaceOf(copy), file.chosen);
    if (!added) {
      return IoError{MakeError(FileError::kCopyPathTaken), "write the copy", copy,
                     "it is already the copy of \"" + PathText(taken->second) + "\" in this run"};
    }
    IoError error;
    if (!CheckReplaceable(copy, error)) return error;
    return std::nullopt;
  }
};

ConversionRun::ConversionRun(const std::vector<fs::path>& inputs, bool dry_run)
    : impl_(std::make_unique<Impl>()) {
  impl_->dry_run = dry_run;
  for (const fs::path& input : inputs) {
    if (const std::optional<FileId> id = IdentityOf(input, true)) impl_->inputs.emplace_back(*id, input);
  }
}

ConversionRun::~ConversionRun() { Abandon(); }

const FileConversion& ConversionRun::Convert(Declarations& tables, const fs::path& chosen,
                                             const std::function<void()>& process_pending_events) {
  FileConversion& file = files_.emplace_back();
  file.chosen = chosen;
  file.copy = CopyPathFor(chosen);
  try {
    ProfileDocument document;
    IoError error;
    FileId id;
    if (!LoadSettingsFile(chosen, document, error, &id)) {
      file.error = std::move(error);
      return file;
    }
    // The file as read now is the one protected (it may have been replaced since the run began).
    if (!impl_->InputWith(id)) impl_->inputs.emplace_back(id, chosen);
    if (IsAlreadyConverted(document)) {
      file.already_converted = true;
      return file;
    }
    if ((file.error = impl_->CheckCopyPath(file))) return file;

    tables.DatFilePath = file.copy;
    ConvertDocument(tables, document, file, process_pending_events);
    if (impl_->dry_run) return file;
    Replacement replacement(file.copy, document.bytes(), false);
    if (!replacement.ok()) {
      file.error = replacement.error();
      return file;
    }
    impl_->pending.emplace_back(&file, std::move(replacement));
  } catch (const std::bad_alloc&) {
    file.error = IoError{MakeError(FileError::kNotEnoughMemory), "convert", chosen};
  } catch (const std::length_error&) {
    file.error = IoError{MakeError(FileError::kNotEnoughMemory), "convert", chosen};
  }
  return file;
}

void ConversionRun::Publish(const std::function<bool()>& stop) {
  std::vector<std::pair<FileConversion*, Replacement>> pending = std::exchange(impl_->pending, {});
  // One flush per folder (each flushes its whole file system on Linux) before the renames, so
  // that a copy's content is on disk before its name is; and one after, for the names.
  std::map<fs::path, std::optional<IoError>> folders;
  for (auto& [file, replacement] : pending) folders.try_emplace(file->copy.parent_path());
  auto flush_all = [&] {
    for (auto& [folder, failure] : folders) {
      IoError error;
      if (!failure && !FlushFileSystem(folder / ".", error)) failure = error;
    }
  };
  flush_all();
  for (auto& [file, replacement] : pending) {
    const std::optional<IoError>& failure = folders[file->copy.parent_path()];
    if (failure) {
      file->error = failure;
    } else if (stop && stop()) {
      file->error = IoError{MakeError(FileError::kInterrupted), "write the copy", file->copy};
    } else if (!replacement.Finish(false)) {
      file->error = replacement.error();
    }
    replacement.Abandon();
  }
  flush_all();
  for (auto& [file, replacement] : pending) {
    const std::optional<IoError>& failure = folders[file->copy.parent_path()];
    if (failure && !file->error) file->error = failure;
  }
}

void ConversionRun::Abandon() {
  for (auto& [file, replacement] : impl_->pending) {
    replacement.Abandon();
    file->error = IoError{MakeError(FileError::kInterrupted), "write the copy", file->copy};
  }
  impl_->pending.clear();
}

void ConvertDocument(Declarations& tables, ProfileDocument& document, FileConversion& file,
                     const std::function<void()>& process_pending_events) {
  tables.ReadDatFile(document);
  file.renumbered = Renumber(tables, file.unconverted);
  file.changes = tables.WriteDatFile(document, process_pending_events);
}

bool IsAlreadyConverted(const ProfileDocument& document) {
  return NumberText(ReadSetting(kVersionSection, "Converted", document)) == kConvertedMark;
}

std::string ConvertedText(const fs::path& file) {
  return NumberText(ReadSetting(kVersionSection, "Converted", file));
}

}  // namespace dat
