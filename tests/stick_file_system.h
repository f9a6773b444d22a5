#pragma once
// The system's file system as a USB stick's (FAT, exFAT) behaves, over an
// ordinary folder: a name reaches the entry whose name it is in any letter
// case, and there are no unnamed files (a replacement writes under a temporary
// name). Each path's last step is looked up in its folder with letters folded;
// everything else is the system's own call.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/copy_path.h"
#include "datfile/file_system.h"

namespace dat::test {

class StickFileSystem final : public platform::FileSystem {
 public:
  platform::Fact<platform::Entry> Inspect(const std::filesystem::path& path,
                                          bool follow_links) override {
    return system_.Inspect(Entry(path), follow_links);
  }
  platform::Fact<> ProbeWrite(const std::filesystem::path& path) override {
    return system_.ProbeWrite(Entry(path));
  }
  platform::Fact<> ProbeFolderWrite(const std::filesystem::path& folder) override {
    return system_.ProbeFolderWrite(folder);
  }
  platform::Fact<platform::OpenedFile> OpenToRead(const std::filesystem::path& path) override {
    return system_.OpenToRead(Entry(path));
  }
  platform::Fact<std::size_t> Read(std::intptr_t handle, char* buffer, std::size_t size) override {
    return system_.Read(handle, buffer, size);
  }
  void Close(std::intptr_t handle) noexcept override { system_.Close(handle); }
  platform::Fact<platform::NewFile> Create(const std::filesystem::path& temporary) override {
#if defined(_WIN32)
    return system_.Create(temporary);  // Windows has no named temporaries of its own
#else
    static_cast<void>(temporary);
    return Unexpected(std::make_error_code(std::errc::operation_not_supported));
#endif
  }
  platform::Fact<platform::NewFile> CreateNamed(const std::filesystem::path& temporary) override {
    return system_.CreateNamed(temporary);
  }
  platform::Fact<std::vector<std::filesystem::path>> List(
      const std::filesystem::path& folder) override {
    return system_.List(folder);
  }
  platform::Fact<bool> RemoveUnheld(const std::filesystem::path& path) override {
    return system_.RemoveUnheld(Entry(path));
  }
  platform::Fact<> Keep(const platform::NewFile& file, std::uint32_t keep) override {
    return system_.Keep(file, keep);
  }
  platform::Fact<> Write(const platform::NewFile& file, std::string_view bytes) override {
    return system_.Write(file, bytes);
  }
  platform::Fact<> FlushFile(const platform::NewFile& file) override {
    return system_.FlushFile(file);
  }
  platform::Fact<> Place(platform::NewFile& file, const std::filesystem::path& target,
                         const std::filesystem::path& spare) override {
    return system_.Place(file, Entry(target), spare);
  }
  void Discard(platform::NewFile& file) noexcept override { system_.Discard(file); }
  void FlushNames(const std::filesystem::path& folder) noexcept override {
    system_.FlushNames(folder);
  }
  bool FlushesFileSystems() const override { return system_.FlushesFileSystems(); }
  platform::Fact<> FlushFileSystem(const std::filesystem::path& folder) override {
    return system_.FlushFileSystem(folder);
  }

 private:
  // The entry `path` names in its folder, in any letter case (itself when there
  // is none).
  static std::filesystem::path Entry(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() !=
        std::filesystem::file_type::not_found) {
      return path;
    }
    const std::string folded = FoldedName(path);
    for (std::filesystem::directory_iterator it(FolderOf(path), error), end; !error && it != end;
         it.increment(error)) {
      if (FoldedName(it->path()) == folded) return it->path();
    }
    return path;
  }

  platform::FileSystem& system_ = platform::System();
};

}  // namespace dat::test
