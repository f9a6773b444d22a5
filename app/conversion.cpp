#include "app/conversion.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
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


// Renumbers every entry of the tables; returns how many came back, and lists those that did not.
int Renumber(MacroTables& tables, std::vector<UnconvertedLine>& unconverted) {
  int renumbered = 0;
  for (const MacroTables::EntryRef& ref : tables.Entries()) {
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

// A run of up to this many files makes each copy durable on its own (fsync); a larger one flushes
// each file system once for all its copies, which costs less than a flush a file but waits for
// whatever else the system has yet to write.
constexpr std::size_t kFlushEachUpTo = 8;

struct ConversionRun::Impl {
  bool dry_run = false;
  Flush flush = Flush::kEach;
  // Every input by its identity (device, file), with its name.
  std::map<std::pair<std::uint64_t, std::uint64_t>, fs::path> inputs;
  std::map<CopyPlace, fs::path> copies;              // copy places taken, by whom
  std::map<fs::path, std::optional<FileId>> folders;  // the identity of each copy's folder
  std::deque<std::optional<Replacement>> replacements;  // each file's copy, until it is in place

  // The input that `id` is, if any.
  const fs::path* InputWith(const std::optional<FileId>& id) const {
    if (!id) return nullptr;
    const auto found = inputs.find({id->device, id->file});
    return found == inputs.end() ? nullptr : &found->second;
  }

  // Converts one file and writes its copy under a temporary name. Touches nothing shared, so
  // that files can be converted side by side.
  void ConvertOne(FileConversion& file, std::optional<Replacement>& replacement,
                  const std::function<void()>& process_pending_events) const {
    try {
      ProfileDocument document;
      IoError error;
      FileId id;
      if (!LoadSettingsFile(file.chosen, document, error, &id)) {
        file.error = std::move(error);
        return;
      }
      if (IsAlreadyConverted(document)) {
        file.already_converted = true;
        return;
      }
      // The copy path must hold no input of the run: not the file as read now (it may have been
      // replaced since the run began), nor any other.
      for (bool follow : {false, true}) {
        const std::optional<FileId> at_copy = IdentityOf(file.copy, follow);
        if (!at_copy) break;  // nothing there, nor behind it
        const fs::path* input = at_copy == id ? &file.chosen : InputWith(at_copy);
        if (input != nullptr) {
          file.error = IoError{MakeError(FileError::kIsAnInput), "write the copy", file.copy,
                               "it is \"" + PathText(*input) +
                                   "\" under another name, a file being converted, which is never written"};
          return;
        }
      }
      if (dry_run && !CheckReplaceable(file.copy, error)) {
        file.error = std::move(error);
        return;
      }
      ConvertDocument(document, file, process_pending_events);
      if (dry_run) return;
      replacement.emplace(file.copy, document.bytes(), flush);
      if (!replacement->ok()) {
        file.error = replacement->error();
        replacement.reset();
      }
    } catch (const std::bad_alloc&) {
      file.error = IoError{MakeError(FileError::kNotEnoughMemory), "convert", file.chosen};
      replacement.reset();
    } catch (const std::length_error&) {
      file.error = IoError{MakeError(FileError::kNotEnoughMemory), "convert", file.chosen};
      replacement.reset();
    }
  }

  // The copy place of a converted file, taken in the order the files were given: a later file
  // of the same copy path is refused and its copy dropped.
  void TakeCopyPlace(FileConversion& file, std::optional<Replacement>& replacement) {
    if (!file.ok()) return;
    const fs::path folder = FolderOf(file.copy);
    auto known = folders.find(folder);
    if (known == folders.end()) known = folders.emplace(folder, IdentityOf(folder, true)).first;
    const CopyPlace place{known->second, file.copy.filename().native()};
    const auto [taken, added] = copies.try_emplace(place, file.chosen);
    if (added) return;
    file.error = IoError{MakeError(FileError::kCopyPathTaken), "write the copy", file.copy,
                         "it is already the copy of \"" + PathText(taken->second) + "\" in this run"};
    replacement.reset();
  }
};

ConversionRun::ConversionRun(const std::vector<fs::path>& inputs, bool dry_run)
    : impl_(std::make_unique<Impl>()) {
  impl_->dry_run = dry_run;
  for (const fs::path& input : inputs) {
    if (const std::optional<FileId> id = IdentityOf(input, true)) {
      impl_->inputs.try_emplace({id->device, id->file}, input);
    }
  }
}

ConversionRun::~ConversionRun() { Abandon(); }

const FileConversion& ConversionRun::Convert(const fs::path& chosen,
                                             const std::function<void()>& process_pending_events) {
  FileConversion& file = files_.emplace_back();
  std::optional<Replacement>& replacement = impl_->replacements.emplace_back();
  file.chosen = chosen;
  file.copy = CopyPathFor(chosen);
  impl_->ConvertOne(file, replacement, process_pending_events);
  impl_->TakeCopyPlace(file, replacement);
  return file;
}

void ConversionRun::ConvertAll(const std::vector<fs::path>& chosen, unsigned workers,
                               const std::function<bool()>& stop,
                               const std::function<void(std::size_t)>& started) {
  const std::size_t first = files_.size();
  impl_->flush = chosen.size() <= kFlushEachUpTo ? Flush::kEach : Flush::kTogether;
  for (const fs::path& file : chosen) {
    files_.emplace_back().chosen = file;
    files_.back().copy = CopyPathFor(file);
    impl_->replacements.emplace_back();
  }
  std::atomic<std::size_t> next{first};
  std::mutex report;
  auto work = [&] {
    for (std::size_t i; (i = next++) < files_.size();) {
      FileConversion& file = files_[i];
      {
        const std::lock_guard<std::mutex> lock(report);
        if (stop && stop()) {
          file.error = IoError{MakeError(FileError::kInterrupted), "convert", file.chosen};
          continue;
        }
        if (started) started(i - first);
      }
      impl_->ConvertOne(file, impl_->replacements[i], {});
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned n = 1; n < std::max(workers, 1u) && n < chosen.size(); ++n) helpers.emplace_back(work);
  work();
  for (std::thread& helper : helpers) helper.join();
  for (std::size_t i = first; i < files_.size(); ++i) impl_->TakeCopyPlace(files_[i], impl_->replacements[i]);
}

void ConversionRun::Publish(const std::function<bool()>& stop) {
  if (impl_->flush == Flush::kEach) {
    for (std::size_t i = 0; i < files_.size(); ++i) {
      std::optional<Replacement>& replacement = impl_->replacements[i];
      if (!replacement) continue;
      if (stop && stop()) {
        files_[i].error = IoError{MakeError(FileError::kInterrupted), "write the copy", files_[i].copy};
      } else if (!replacement->Finish(Flush::kEach)) {
        files_[i].error = replacement->error();
      }
      replacement.reset();
    }
    return;
  }
  // One flush per folder (each flushes its whole file system on Linux) before the renames, so
  // that a copy's content is on disk before its name is; and one after, for the names.
  std::map<fs::path, std::optional<IoError>> folders;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (impl_->replacements[i]) folders.try_emplace(FolderOf(files_[i].copy));
  }
  auto flush_all = [&] {
    for (auto& [folder, failure] : folders) {
      IoError error;
      if (!failure && !FlushFileSystem(folder / ".", error)) failure = error;
    }
  };
  flush_all();
  for (std::size_t i = 0; i < files_.size(); ++i) {
    std::optional<Replacement>& replacement = impl_->replacements[i];
    if (!replacement) continue;
    FileConversion& file = files_[i];
    const std::optional<IoError>& failure = folders[FolderOf(file.copy)];
    if (failure) {
      file.error = failure;
    } else if (stop && stop()) {
      file.error = IoError{MakeError(FileError::kInterrupted), "write the copy", file.copy};
    } else if (!replacement->Finish(Flush::kTogether)) {
      file.error = replacement->error();
    }
    replacement.reset();
  }
  flush_all();
  for (FileConversion& file : files_) {
    const auto failure = folders.find(FolderOf(file.copy));
    if (failure != folders.end() && failure->second && !file.error) file.error = failure->second;
  }
}

void ConversionRun::Abandon() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!impl_->replacements[i]) continue;
    impl_->replacements[i].reset();
    files_[i].error = IoError{MakeError(FileError::kInterrupted), "write the copy", files_[i].copy};
  }
}

void ConvertDocument(ProfileDocument& document, FileConversion& file,
                     const std::function<void()>& process_pending_events) {
  MacroTables tables = ReadDatFile(document);
  file.renumbered = Renumber(tables, file.unconverted);
  file.changes = WriteDatFile(tables, document, process_pending_events);
}

bool IsAlreadyConverted(const ProfileDocument& document) {
  return NumberText(ReadSetting(kVersionSection, "Converted", document)) == kConvertedMark;
}

void ConversionRun::Forget() {
  Abandon();
  files_.clear();
  impl_->replacements.clear();
}

std::string ConvertedText(const fs::path& file) {
  return NumberText(ReadSetting(kVersionSection, "Converted", file));
}

}  // namespace dat
