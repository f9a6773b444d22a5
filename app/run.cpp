#include "app/run.h"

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

// Whether the file system of the folder that holds `sample`, a file there, compares names with
// letters folded: the sample's name in the other case names the same entry. Where that cannot be
// told (a name without letters, a failure) it is taken to fold. A file system may give one entry
// another identity by each spelling it is reached by (a FUSE file system numbers its files by the
// name looked up): two identities are two entries only when the folder lists both names.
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

// A folder of the run's files: its identity (none when it cannot be looked at: its path stands
// for it), and how its file system compares names, once a file in it is known.
struct Folder {
  std::optional<FileId> id;
  std::string path;
  std::optional<bool> folds;
};

// Where a name lies, as the file system compares it: the folder, and the name as compared there.
using Place = std::pair<std::pair<FileId, std::string>, std::string>;

class Places {
 public:
  explicit Places(platform::FileSystem& system) : system_(system) {}

  // Where `path`'s entry lies; `sample` is a file of the same folder that tells how its names
  // compare.
  Place Of(const fs::path& path, const fs::path& sample) {
    Folder& folder = FolderFor(FolderOf(path));
    if (!folder.folds) folder.folds = FoldsCase(system_, sample);
    std::string name = *folder.folds ? FoldedName(path) : PathText(path.filename());
    return {{folder.id.value_or(FileId{}), folder.id ? std::string() : folder.path}, std::move(name)};
  }

 private:
  Folder& FolderFor(const fs::path& folder) {
    const fs::path normal = NormalPath(folder);
    auto known = folders_.find(normal);
    if (known == folders_.end()) {
      Folder facts;
      const std::optional<FileFacts> found = FactsOf(folder, true, system_).value_or(std::nullopt);
      if (found) facts.id = found->id;
      facts.path = FoldedText(PathText(normal));
      known = folders_.emplace(normal, std::move(facts)).first;
    }
    return known->second;
  }

  platform::FileSystem& system_;
  std::map<fs::path, Folder> folders_;
};

}  // namespace

Run::Run(const std::vector<fs::path>& given, platform::FileSystem& system) {
  files_.reserve(given.size());
  for (const fs::path& path : given) files_.push_back({path});
  const auto count = static_cast<std::uint32_t>(files_.size());
  Places places(system);

  // The same file again: by identity, or by its name in a folder that does not tell case apart.
  std::vector<bool> is_file(count);
  std::map<FileId, std::uint32_t> first_of;
  std::map<Place, std::uint32_t> first_at;
  for (std::uint32_t i = 0; i < count; ++i) {
    RunFile& file = files_[i];
    // A path that cannot be looked at is an input all the same: reading it tells why.
    const std::optional<FileFacts> facts = FactsOf(file.path, true, system).value_or(std::nullopt);
    if (!facts || facts->folder) continue;
    is_file[i] = true;
    if (const auto [known, added] = first_of.try_emplace(facts->id, i); !added) {
      file.role = Role::kSameFile;
      file.of = known->second;
    } else if (const auto [named, first] = first_at.try_emplace(places.Of(file.path, file.path), i);
               !first) {
      file.role = Role::kSameFile;
      file.of = named->second;
    }
  }
  // A copy given with its original: what the original's copy path holds, named as a copy.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (files_[i].role != Role::kInput || !is_file[i]) continue;
    const std::optional<FileFacts> at_copy =
        FactsOf(CopyPathFor(files_[i].path), false, system).value_or(std::nullopt);
    if (!at_copy) continue;
    const auto copy = first_of.find(at_copy->id);
    if (copy == first_of.end() || copy->second == i) continue;
    RunFile& given_copy = files_[copy->second];
    if (given_copy.role == Role::kInput && IsCopyName(given_copy.path)) {
      given_copy.role = Role::kOwnCopy;
      given_copy.of = i;
    }
  }
  // The copy paths, each once.
  std::map<Place, std::uint32_t> copy_paths;
  for (std::uint32_t i = 0; i < count; ++i) {
    RunFile& file = files_[i];
    if (file.role != Role::kInput || !is_file[i]) continue;
    const auto next = static_cast<std::uint32_t>(copy_paths.size());
    file.copy_path = copy_paths.try_emplace(places.Of(CopyPathFor(file.path), file.path), next).first->second;
  }
  owners_.assign(copy_paths.size(), RunFile::kNoCopyPath);
  // Every file given that is not a copy taken as such is never written.
  for (const auto& [id, i] : first_of) {
    if (files_[i].role != Role::kOwnCopy) inputs_.emplace(id, i);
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
  const auto found = inputs_.find(id);
  return found == inputs_.end() ? nullptr : &files_[found->second].path;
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
