#pragma once
// A scripted fake of the desktop: it records every call in a log and answers the splash, the dialog
// and the message boxes from a script. A call the script did not provide for fails the test and
// ends the loop, so a scenario can never hang or wander.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop.h"
#include "convert/run_time_error.h"

namespace dat::test {

// Thrown when the script runs dry; the test has already failed.
struct ScriptExhausted {};

class FakeDesktop : public Desktop {
 public:
  struct Box {
    std::string text;
    std::string caption;
    Buttons buttons;
  };

  // Script: a dialog answer is a path, several paths, or none for a cancel; `before` runs just
  // before the answer is given (to change files behind the program's back).
  void Choose(std::filesystem::path file, std::function<void()> before = {}) {
    dialogs_.push_back({{std::move(file)}, std::move(before), std::nullopt});
  }
  void ChooseSeveral(std::vector<std::filesystem::path> files) {
    dialogs_.push_back({std::move(files), {}, std::nullopt});
  }
  void Cancel() { dialogs_.push_back({{}, {}, std::nullopt}); }
  // The dialog fails (it is not cancelled) with the given failure code.
  void FailDialog(unsigned failure_code) {
    dialogs_.push_back({{}, {}, failure_code});
  }
  void Answer(dat::Answer answer, std::function<void()> before = {}) {
    answers_.push_back({answer, std::move(before)});
  }
  // Makes the settings call of the given number (1 = first) throw a run-time error.
  void FailSettingsCall(int call, int error) {
    fail_settings_call_ = call;
    fail_settings_error_ = error;
  }

  bool ShowSplashFor(std::chrono::milliseconds duration) override {
    log.push_back("splash " + std::to_string(duration.count()) + " ms");
    return !quit_during_splash;
  }
  std::vector<std::filesystem::path> TakeHandedOverFiles() override {
    return std::exchange(handed_over, {});
  }
  void LoadForm1() override { log.push_back("load form1"); }
  void SetOpenFileSettings(const OpenFileSettings& settings) override {
    log.push_back("settings");
    settings_calls.push_back(settings);
    if (static_cast<int>(settings_calls.size()) == fail_settings_call_) {
      throw RunTimeError(fail_settings_error_);
    }
  }
  std::vector<std::filesystem::path> ShowOpenFileDialog() override {
    log.push_back("dialog");
    if (dialogs_.empty()) {
      ADD_FAILURE() << "unexpected dialog";
      throw ScriptExhausted{};
    }
    DialogStep step = std::move(dialogs_.front());
    dialogs_.pop_front();
    if (step.before) step.before();
    if (step.failure_code) {
      throw RunTimeError(DialogFailureNumber(*step.failure_code), "the fake dialog failed");
    }
    return step.files;
  }
  dat::Answer ShowMessage(std::string_view text, std::string_view caption,
                          Buttons buttons) override {
    boxes.push_back({std::string(text), std::string(caption), buttons});
    log.push_back("box:" + boxes.back().caption + ":" + std::string(text.substr(0, 40)));
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected box: " << text;
      throw ScriptExhausted{};
    }
    auto [answer, before] = std::move(answers_.front());
    answers_.pop_front();
    if (before) before();
    return answer;
  }
  void ShowWait() override {
    log.push_back("wait");
    if (on_wait) on_wait();
  }
  void UnloadWait() override { log.push_back("unload wait"); }
  void ProcessPendingEvents() override { ++pending_event_calls; }
  void Sleep(std::chrono::milliseconds duration) override {
    log.push_back("sleep " + std::to_string(duration.count()));
    if (on_sleep) on_sleep();
  }

  bool ScriptDone() const { return dialogs_.empty() && answers_.empty(); }

  std::vector<std::string> log;
  std::vector<Box> boxes;
  std::vector<OpenFileSettings> settings_calls;
  int pending_event_calls = 0;
  std::function<void()> on_sleep;
  std::function<void()> on_wait;
  bool quit_during_splash = false;  // the system tells the program to quit during the splash
  // Files other instances hand over while the splash is shown.
  std::vector<std::filesystem::path> handed_over;

 private:
  struct DialogStep {
    std::vector<std::filesystem::path> files;
    std::function<void()> before;
    std::optional<unsigned> failure_code;
  };
  struct AnswerStep {
    dat::Answer answer;
    std::function<void()> before;
  };
  std::deque<DialogStep> dialogs_;
  std::deque<AnswerStep> answers_;
  int fail_settings_call_ = 0;
  int fail_settings_error_ = 0;
};

}  // namespace dat::test
