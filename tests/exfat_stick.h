#pragma once
// An exFAT file system as on a USB stick (no unnamed files, no hard links, no permission bits,
// names that differ only in case are one file), mounted through FUSE on a loop device of its
// own for as long as the object lives. That takes root, /dev/fuse, losetup, mkfs.exfat
// (exfatprogs) and mount.exfat-fuse (exfat-fuse); where one is missing, mounted() is false and
// why_not() says what is missing, for the test to say that it was skipped.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace dat::test {

class ExfatStick {
 public:
  ExfatStick() {
    if (::geteuid() != 0) {
      why_not_ = "mounting an exFAT file system takes root";
      return;
    }
    for (const char* tool : {"losetup", "mkfs.exfat", "mount.exfat-fuse"}) {
      if (Run(std::string("command -v ") + tool + " >/dev/null") != 0) {
        why_not_ = std::string(tool) + " is missing (scripts/install-deps.sh installs it)";
        return;
      }
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_not_ = "there is no /dev/fuse";
      return;
    }
    const std::filesystem::path image = work_ / "image";
    mount_ = work_ / "mount";
    std::filesystem::create_directory(mount_);
    if (Run("truncate -s 64M " + Quoted(image) + " && mkfs.exfat " + Quoted(image) +
            " >/dev/null 2>&1") != 0) {
      why_not_ = "mkfs.exfat failed";
      return;
    }
    loop_ = Output("losetup -f --show " + Quoted(image) + " 2>/dev/null");
    if (loop_.empty()) {
      why_not_ = "no loop device could be attached";
      return;
    }
    if (Run("mount.exfat-fuse " + loop_ + " " + Quoted(mount_) + " >/dev/null 2>&1") != 0) {
      why_not_ = "mount.exfat-fuse failed";
      return;
    }
    mounted_ = true;
  }
  ~ExfatStick() {
    if (mounted_ && Run("umount " + Quoted(mount_) + " 2>/dev/null") != 0) {
      Run("umount -l " + Quoted(mount_) + " 2>/dev/null");
    }
    if (!loop_.empty()) Run("losetup -d " + loop_ + " 2>/dev/null");
  }
  ExfatStick(const ExfatStick&) = delete;
  ExfatStick& operator=(const ExfatStick&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return mount_; }

 private:
  static std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }
  static int Run(const std::string& command) { return std::system(command.c_str()); }
  // What `command` prints, without its last line break.
  static std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
      ::pclose(pipe);
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  TempDir work_;
  std::filesystem::path mount_;
  std::string loop_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace dat::test
