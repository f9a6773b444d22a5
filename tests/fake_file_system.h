#pragma once
// A recording fake of the file-system seam (datfile/file_system.h): every call is written to a
// log as one line, checked against the next line of a script, and answered as that line says
// (calls with nothing to answer, such as "close", are in the script all the same). A
// call the script did not expect fails the test and is answered with an error, so that a
// scenario can never wander on; so does a script not used up, and a file left open.
// Made with AnyOrder, it answers instead each call by the step of the same words, whenever and
// as often as it comes, and any other call with success (an inspect or open finding nothing);
// the log then tells what was done, and only a file left open fails the test.
//
// The log's words: "inspect P", "inspect P (following links)", "probe write P", "probe folder F",
// "open P", "read P", "close P", "create T", "create named T", "list F", "remove unheld P",
// "keep T 644", "write T 5 bytes", "flush T", "place T at P", "discard T", "flush names F",
// "flush file system F". A temporary name (a hidden name ending ".xxxxxxxx.tmp") is written as
// "F/(temporary for NAME)"; other paths are shown as given.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "datfile/file_system.h"

namespace dat::test {

class FakeFileSystem final : public platform::FileSystem {
 public:
  // One expected call and its answer: a failure (`error`), or what the call found (`entry` for
  // inspect and open; `bytes` for one read, nothing for the read at the end; `names` for a list).
  struct Step {
    std::string call;
    std::error_code error = {};
    platform::Entry entry = {};
    std::string bytes = {};
    std::vector<std::string> names = {};
  };

  explicit FakeFileSystem(std::vector<Step> script, bool flushes_file_systems = true)
      : script_(script.begin(), script.end()), flushes_file_systems_(flushes_file_systems) {}
  struct AnyOrder {};
  FakeFileSystem(AnyOrder, const std::vector<Step>& answers, bool flushes_file_systems = true)
      : any_order_(true), flushes_file_systems_(flushes_file_systems) {
    for (const Step& answer : answers) answers_[answer.call] = answer;
  }
  ~FakeFileSystem() override {
    for (const Step& step : script_) ADD_FAILURE() << "expected, never called: " << step.call;
    for (const auto& [handle, name] : open_) ADD_FAILURE() << "left open: " << name;
  }

  std::vector<std::string> log;
  // The temporary names asked for, in full, in the order they were asked for.
  std::vector<std::filesystem::path> temporaries;

  platform::Fact<platform::Entry> Inspect(const std::filesystem::path& path,
                                          bool follow_links) override {
    const Step step = Next("inspect " + Shown(path) + (follow_links ? " (following links)" : ""));
    if (step.error) return Unexpected(step.error);
    return step.entry;
  }
  platform::Fact<> ProbeWrite(const std::filesystem::path& path) override {
    return Done(Next("probe write " + Shown(path)));
  }
  platform::Fact<> ProbeFolderWrite(const std::filesystem::path& folder) override {
    return Done(Next("probe folder " + Shown(folder)));
  }
  platform::Fact<platform::OpenedFile> OpenToRead(const std::filesystem::path& path) override {
    const Step step = Next("open " + Shown(path));
    if (step.error) return Unexpected(step.error);
    return platform::OpenedFile{Opened(Shown(path)), step.entry};
  }
  platform::Fact<std::size_t> Read(std::intptr_t handle, char* buffer, std::size_t size) override {
    const Step step = Next("read " + NameOf(handle));
    if (step.error) return Unexpected(step.error);
    if (step.bytes.size() > size) {
      ADD_FAILURE() << "the script reads " << step.bytes.size() << " bytes into " << size;
      return Unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    step.bytes.copy(buffer, step.bytes.size());
    return step.bytes.size();
  }
  void Close(std::intptr_t handle) noexcept override {
    Next("close " + NameOf(handle));
    open_.erase(handle);
  }
  platform::Fact<platform::NewFile> Create(const std::filesystem::path& temporary) override {
    temporaries.push_back(temporary);
    const Step step = Next("create " + Shown(temporary));
    if (step.error) return Unexpected(step.error);
    return platform::NewFile{Opened(Shown(temporary)), temporary};
  }
  platform::Fact<platform::NewFile> CreateNamed(const std::filesystem::path& temporary) override {
    temporaries.push_back(temporary);
    const Step step = Next("create named " + Shown(temporary));
    if (step.error) return Unexpected(step.error);
    return platform::NewFile{Opened(Shown(temporary)), temporary, true};
  }
  platform::Fact<std::vector<std::filesystem::path>> List(const std::filesystem::path& folder) override {
    const Step step = Next("list " + Shown(folder));
    if (step.error) return Unexpected(step.error);
    return std::vector<std::filesystem::path>(step.names.begin(), step.names.end());
  }
  // Removed, unless the script answers with an error (held by a process, or a failure).
  platform::Fact<bool> RemoveUnheld(const std::filesystem::path& path) override {
    const Step step = Next("remove unheld " + Shown(path));
    if (step.error) return Unexpected(step.error);
    return true;
  }
  platform::Fact<> Keep(const platform::NewFile& file, std::uint32_t keep) override {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(keep));
    return Done(Next("keep " + NameOf(file.handle) + " " + mode));
  }
  platform::Fact<> Write(const platform::NewFile& file, std::string_view bytes) override {
    return Done(Next("write " + NameOf(file.handle) + " " + std::to_string(bytes.size()) + " bytes"));
  }
  platform::Fact<> FlushFile(const platform::NewFile& file) override {
    return Done(Next("flush " + NameOf(file.handle)));
  }
  platform::Fact<> Place(platform::NewFile& file, const std::filesystem::path& target,
                         const std::filesystem::path& spare) override {
    if (!IsTemporary(spare)) ADD_FAILURE() << "the spare name is not a temporary one: " << spare;
    const Step step = Next("place " + NameOf(file.handle) + " at " + Shown(target));
    open_.erase(std::exchange(file.handle, -1));  // closed, in place or gone
    return Done(step);
  }
  void Discard(platform::NewFile& file) noexcept override {
    Next("discard " + NameOf(file.handle));
    open_.erase(std::exchange(file.handle, -1));
  }
  void FlushNames(const std::filesystem::path& folder) noexcept override {
    Next("flush names " + Shown(folder));
  }
  bool FlushesFileSystems() const override { return flushes_file_systems_; }
  platform::Fact<> FlushFileSystem(const std::filesystem::path& folder) override {
    return Done(Next("flush file system " + Shown(folder)));
  }

 private:
  static bool IsTemporary(const std::filesystem::path& path) {
    static const std::regex temporary(R"(\..*\.[0-9a-f]{8}\.tmp)");
    return std::regex_match(path.filename().string(), temporary);
  }
  static std::string Shown(const std::filesystem::path& path) {
    if (!IsTemporary(path)) return path.generic_string();
    const std::string name = path.filename().string();
    return path.parent_path().generic_string() + "/(temporary for " +
           name.substr(1, name.size() - 1 - 13) + ")";
  }

  Step Next(const std::string& call) {
    log.push_back(call);
    if (any_order_) {
      const auto answer = answers_.find(call);
      return answer == answers_.end() ? Step{call} : answer->second;
    }
    if (script_.empty() || script_.front().call != call) {
      ADD_FAILURE() << "unexpected call: " << call << " (the script expects "
                    << (script_.empty() ? "no more calls" : script_.front().call) << ")";
      return {call, std::make_error_code(std::errc::operation_not_permitted)};
    }
    Step step = std::move(script_.front());
    script_.pop_front();
    return step;
  }
  static platform::Fact<> Done(const Step& step) {
    if (step.error) return Unexpected(step.error);
    return {};
  }
  std::intptr_t Opened(const std::string& name) {
    const std::intptr_t handle = next_handle_++;
    open_[handle] = name;
    return handle;
  }
  std::string NameOf(std::intptr_t handle) const {
    const auto found = open_.find(handle);
    if (found != open_.end()) return found->second;
    ADD_FAILURE() << "a handle that is not open: " << handle;
    return "(not open)";
  }

  std::deque<Step> script_;
  bool any_order_ = false;
  std::map<std::string, Step> answers_;
  bool flushes_file_systems_;
  std::map<std::intptr_t, std::string> open_;
  std::intptr_t next_handle_ = 3;
};

}  // namespace dat::test
