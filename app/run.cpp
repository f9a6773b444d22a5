#include "app/run.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/copy_path.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

// `name` with its ASCII letters in the other case ("Site1.dat" -> "sITE1.DAT").
fs::path::string_type OtherCase(fs::path::string_type name) {
  for (auto& c : name) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<fs::path::value_type>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<fs::path::value_type>(c - 'A' + 'a');
    }
  }
  return name;
}

// Whether the file system of the folder that holds `sample`, a file there,
// compares names with letters folded: the sample's name in the other case names
// the same entry. Where that cannot be told (a name without letters, a failure)
// it is taken to fold. A file system may give one entry another identity by
// each spelling it is reached by (a FUSE file system numbers its files by the
// name looked up): two identities are two entries only when the folder lists
// both names.
bool FoldsCase(platform::FileSystem& system, const fs::path& sample) {
  const fs::path::string_type name = sample.filename().native();
  const fs::path::string_type other_name = OtherCase(name);
  if (other_name == name) return true;
  const fs::path other = FolderOf(sample) / fs::path(other_name);
  const platform::Fact<platform::Entry> self = system.Inspect(sample, false);
  const platform::Fact<platform::Entry> found = system.Inspect(other, false);
  if (!self || !found) return true;
  if (found->type == platform::Entry::Type::kMissing) return false;
  if (found->id == self->id) return true;
  const platform::Fact<std::vector<fs::path>> names = system.List(FolderOf(sample));
  if (!names) return true;
  for (const fs::path& listed : *names) {
    if (listed.native() == other_name) return false;
  }
  return true;
}

// The folders of the run's files, each once by identity (by its path, letters
// folded, when it cannot be looked at), and how each one's file system compares
// names.
class Folders {
 public:
  explicit Folders(platform::FileSystem& system) : system_(system) {}

  // Where the entry `path` names lies: its folder's number, and its name as
  // that folder's file system compares names. `sample` is a file of the same
  // folder, which tells how.
  std::pair<std::uint32_t, std::string> Place(const fs::path& path, const fs::path& sample) {
    return {Of(FolderOf(path)).number, Folds(sample) ? FoldedName(path) : PathText(path.filename())};
  }
  // Whether the folder of `file`, a file there, compares names with letters folded.
  bool Folds(const fs::path& file) {
    Folder& folder = Of(FolderOf(file));
    if (!folder.folds) folder.folds = FoldsCase(system_, file);
    return *folder.folds;
  }

 private:
  struct Folder {
    std::uint32_t number = 0;
    std::optional<bool> folds;
  };
  Folder& Of(const fs::path& folder) {
    auto known = by_path_.find(folder);
    if (known != by_path_.end()) return *known->second;
    const std::optional<FileFacts> facts = FactsOf(folder, true, system_).value_or(std::nullopt);
    std::string key = facts
                          ? std::to_string(facts->id.device) + ":" + std::to_string(facts->id.file)
                          : FoldedText(PathText(NormalPath(folder)));
    const auto [numbered, added] = numbers_.try_emplace(std::move(key), Folder{});
    if (added) numbered->second.number = static_cast<std::uint32_t>(numbers_.size() - 1);
    return *by_path_.emplace(folder, &numbered->second).first->second;
  }

  platform::FileSystem& system_;
  std::map<std::string, Folder> numbers_;  // by identity
  std::map<fs::path, Folder*> by_path_;    // by the path as given, for the next file there
};

// The first index of every run of equal keys of `sorted` (a vector of {key,
// index} sorted), in turn: calls `same(index, first)` for each later index of a
// run.
template <class Sorted, class Same>
void EachAgain(const Sorted& sorted, Same same) {
  for (std::size_t k = 1, first = 0; k < sorted.size(); ++k) {
    if (sorted[k].first == sorted[first].first) {
      same(sorted[k].second, sorted[first].second);
    } else {
      first = k;
    }
  }
}

// The index paired with `id` in `sorted` (a vector of {identity, index} sorted), the first of
// them; none when `id` is not there.
std::optional<std::uint32_t> FirstWithId(const std::vector<std::pair<FileId, std::uint32_t>>& sorted,
                                         const FileId& id) {
  const auto found = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(id, std::uint32_t{0}));
  if (found == sorted.end() || found->first != id) return std::nullopt;
  return found->second;
}

}  // namespace

Run::Run(std::vector<fs::path> given, platform::FileSystem& system) {
  files_.reserve(given.size());
  for (fs::path& path : given) files_.push_back({std::move(path)});
  std::vector<fs::path>().swap(given);
  const auto count = static_cast<std::uint32_t>(files_.size());
  Folders folders(system);
  const auto again = [this](std::uint32_t later, std::uint32_t first) {
    if (files_[later].role != Role::kInput) return;
    files_[later].role = Role::kSameFile;
    files_[later].of = first;
  };

  // The same file again: by identity, or by its name in a folder that does not
  // tell case apart. Sorted, the first of each identity comes first.
  std::vector<std::pair<FileId, std::uint32_t>> ids;
  std::vector<std::pair<std::pair<std::uint32_t, std::string>, std::uint32_t>> names;
  std::vector<bool> is_file(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // A path that cannot be looked at is an input all the same: reading it
    // tells why.
    const std::optional<FileFacts> facts =
        FactsOf(files_[i].path, true, system).value_or(std::nullopt);
    if (!facts || facts->folder) continue;
    is_file[i] = true;
    ids.emplace_back(facts->id, i);
    if (folders.Folds(files_[i].path))
      names.emplace_back(folders.Place(files_[i].path, files_[i].path), i);
  }
  std::sort(ids.begin(), ids.end());
  std::sort(names.begin(), names.end());
  EachAgain(ids, again);
  EachAgain(names, again);
  names.clear();

  // A copy given with its original: what the original's copy path holds, named
  // as a copy.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (files_[i].role != Role::kInput || !is_file[i]) continue;
    const std::optional<FileFacts> at_copy =
        FactsOf(CopyPathFor(files_[i].path), false, system).value_or(std::nullopt);
    if (!at_copy) continue;
    const std::optional<std::uint32_t> copy = FirstWithId(ids, at_copy->id);
    if (!copy || *copy == i) continue;
    RunFile& given_copy = files_[*copy];
    if (given_copy.role == Role::kInput && IsCopyName(given_copy.path)) {
      given_copy.role = Role::kOwnCopy;
      given_copy.of = i;
    }
  }

  // The copy paths, each once, numbered.
  for (const auto& [id, i] : ids) {
    if (files_[i].role == Role::kInput)
      names.emplace_back(folders.Place(CopyPathFor(files_[i].path), files_[i].path), i);
  }
  std::sort(names.begin(), names.end());
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k == 0 || names[k].first != names[k - 1].first) owners_.push_back(RunFile::kNoCopyPath);
    files_[names[k].second].copy_path = static_cast<std::uint32_t>(owners_.size() - 1);
  }

  // Every file given that is not a copy taken as such is never written: the
  // first of each identity stands for it.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (k > 0 && ids[k].first == ids[k - 1].first) continue;
    if (files_[ids[k].second].role != Role::kOwnCopy) inputs_.push_back(ids[k]);
  }
}

const fs::path* Run::Claim(std::size_t index) {
  const std::uint32_t copy_path = files_[index].copy_path;
  if (copy_path == RunFile::kNoCopyPath) return nullptr;
  std::uint32_t& owner = owners_[copy_path];
  if (owner == RunFile::kNoCopyPath) owner = static_cast<std::uint32_t>(index);
  return owner == index ? nullptr : &files_[owner].path;
}

const fs::path* Run::InputWithId(const FileId& id) const {
  const std::optional<std::uint32_t> input = FirstWithId(inputs_, id);
  return input ? &files_[*input].path : nullptr;
}

Action ActionFor(ExistingCopy there, bool replace_differing) {
  switch (there) {
    case ExistingCopy::kNone:
      return Action::kWrite;
    case ExistingCopy::kUpToDate:
      return Action::kLeave;
    case ExistingCopy::kDiffers:
      return replace_differing ? Action::kReplace : Action::kKeep;
    case ExistingCopy::kReplaced:
      break;
  }
  return Action::kReplace;
}

}  // namespace dat
