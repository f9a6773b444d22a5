#include "app/startup.h"

#include <gtest/gtest.h>

#include "app/layout.h"
#include "fake_desktop.h"

namespace dat {
namespace {

// Records the start-up's window operations; its event loop delivers the timer's ticks.
class FakeWindows : public StartupWindows {
 public:
  explicit FakeWindows(std::vector<std::string>& log) : log_(log) {}
  void LoadSplash() override { log_.push_back("load splash"); }
  void ShowSplash() override { log_.push_back("show splash"); }
  void FocusSplash() override { log_.push_back("focus splash"); }
  void UnloadSplash() override {
    log_.push_back("unload splash");
    tick_ = nullptr;  // the timer goes with its window
  }
  void StartSplashTimer(std::chrono::milliseconds interval, std::function<void()> tick) override {
    log_.push_back("timer " + std::to_string(interval.count()));
    tick_ = std::move(tick);
  }
  void LoadForm1() override { log_.push_back("load form1"); }
  void RunEventLoop() override {
    log_.push_back("event loop");
    // Ticks keep coming while the timer lives; the loop ends when asked to.
    for (int ticks = 0; !quit_ && ticks < 3; ++ticks) {
      if (!tick_) continue;
      // A copy runs: the tick unloads Splash, which drops tick_ while it is running.
      const std::function<void()> tick = tick_;
      tick();
    }
    log_.push_back("event loop ended");
  }
  void QuitEventLoop() override {
    log_.push_back("quit");
    quit_ = true;
  }

 private:
  std::vector<std::string>& log_;
  std::function<void()> tick_;
  bool quit_ = false;
};

TEST(Startup, SplashThenOneHandOverToTheLoop) {
  test::FakeDesktop desktop;
  FakeWindows windows(desktop.log);
  Declarations tables;
  desktop.Cancel();
  desktop.Answer(Answer::kYes);
  EXPECT_EQ(RunProgram(windows, desktop, tables), 0);
  const std::vector<std::string> expected{
      "load splash", "timer 2000", "show splash", "focus splash", "event loop", "unload splash",
      "load form1", "settings", "dialog", "box:" + std::string(kProgramTitle) + ":Are you sure you want to cancel?",
      "quit", "event loop ended"};
  EXPECT_EQ(desktop.log, expected);
}

TEST(Startup, RunTimeErrorOutOfTheLoopIsReportedAndEndsTheProgram) {
  test::FakeDesktop desktop;
  FakeWindows windows(desktop.log);
  Declarations tables;
  desktop.FailSettingsCall(1, 5);
  desktop.Answer(Answer::kOk);
  EXPECT_EQ(RunProgram(windows, desktop, tables), 1);
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, "Run-time error '5'");
  EXPECT_EQ(desktop.boxes[0].buttons, Buttons::kOk);
  EXPECT_EQ(desktop.log.back(), "event loop ended");
}

TEST(Layout, TwipsArePixelsAt96Dpi) {
  EXPECT_EQ(TwipsToPixels(kSplashLayout.width), 497);
  EXPECT_EQ(TwipsToPixels(kSplashLayout.height), 307);
  EXPECT_EQ(TwipsToPixels(kSplashLayout.left), 170);
  EXPECT_EQ(TwipsToPixels(kWaitLayout.width), 314);
  EXPECT_EQ(TwipsToPixels(kWaitLayout.height), 175);
  EXPECT_EQ(TwipsToPixels(2550, 144), 255);
  EXPECT_EQ(kWaitControls[1].text, "Please wait while your      file is converted");
}

}  // namespace
}  // namespace dat
