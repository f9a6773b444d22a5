#include "platform/fltk/fltk_desktop.h"

#include <FL/Fl.H>
#include <FL/Fl_Native_File_Chooser.H>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "app/copy_path.h"
#include "app/layout.h"
#include "convert/run_time_error.h"
#include "platform/fltk/gtk_chooser.h"
#include "platform/fltk/layout_window.h"
#include "platform/fltk/message_box.h"
#include "platform/fltk/x11_window.h"

namespace dat::fltk {
namespace {

bool IsExistingFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

bool IsExistingFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Both choosers show the description with "(pattern)" right after it, and FLTK's own reads the
// pattern from the description's parentheses. So the description's own trailing "(...)" goes,
// any other parentheses become brackets, and a blank separates it from the chooser's addition.
std::string Description(std::string_view description) {
  if (!description.empty() && description.back() == ')') {
    const auto open = description.rfind('(');
    if (open != std::string_view::npos) {
      description = description.substr(0, open);
      const auto last = description.find_last_not_of(" \t");
      description = description.substr(0, last == std::string_view::npos ? 0 : last + 1);
    }
  }
  std::string text(description);
  std::replace(text.begin(), text.end(), '(', '[');
  std::replace(text.begin(), text.end(), ')', ']');
  return text + " ";
}

}  // namespace

std::string ChooserFilter(std::string_view description, std::string_view pattern) {
  const std::vector<std::string> patterns = FilterPatterns(pattern);
  if (patterns.empty()) return {};
  std::string joined = patterns.front();
  if (patterns.size() > 1) {
    joined = "{";
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      if (i > 0) joined += ',';
      joined += patterns[i];
    }
    joined += "}";
  }
  return Description(description) + '\t' + joined;
}

FltkDesktop::FltkDesktop() = default;
FltkDesktop::~FltkDesktop() = default;

bool FltkDesktop::ShowSplashFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  const std::unique_ptr<Fl_Double_Window> splash = BuildWindow(kSplashLayout);
  PlaceWindow(*splash, kSplashLayout);
  PrepareWindowHints();
  splash->show();
  SetBorderlessHints(*splash, "_NET_WM_WINDOW_TYPE_SPLASH");
  SetWindowRole(*splash, "Splash");
  WaitUntilPainted(*splash);
  ActivateWindow(*splash);
  Fl::focus(splash.get());
  for (auto now = std::chrono::steady_clock::now(); now < deadline;
       now = std::chrono::steady_clock::now()) {
    Fl::wait(std::chrono::duration<double>(deadline - now).count());
  }
  return true;  // it has no close handler: only the time ends it
}

// FLTK's dialogs and boxes need no owner window: the never-shown Form1 has nothing to do here.
void FltkDesktop::LoadForm1() {}

void FltkDesktop::SetOpenFileSettings(const OpenFileSettings& settings) { settings_ = settings; }

std::vector<std::filesystem::path> FltkDesktop::ShowOpenFileDialog() {
  std::filesystem::path preset = settings_.file;
  for (;;) {
    std::error_code error;
    const std::filesystem::path folder =
        preset.empty() ? std::filesystem::current_path(error) : preset.parent_path();
    const std::optional<std::filesystem::path> file = ShowChooser(folder, preset);
    if (!file) return {};
    std::string problem;
    if (settings_.file_must_exist && !IsExistingFile(*file)) {
      problem = "File not found.\nCheck the file name and try again.";
    } else if (settings_.path_must_exist && !IsExistingFolder(file->parent_path())) {
      problem = "Path does not exist.\nCheck the path and try again.";
    }
    if (problem.empty()) return {*file};
    // Like the chooser of Windows: say what is wrong and let the user choose again.
    RunMessageBox(PathText(*file) + "\n" + problem, settings_.title, Buttons::kOk);
    preset = *file;
  }
}

std::optional<std::filesystem::path> FltkDesktop::ShowChooser(
    const std::filesystem::path& folder, const std::filesystem::path& preset) {
  // The desktop's chooser, unless the user's FLTK options ask for FLTK's own.
  if (Fl::option(Fl::OPTION_FNFC_USES_GTK)) {
    // GTK talks to the display on a connection of its own: what FLTK asked of it (a box to go)
    // must reach the server before GTK takes over.
    Fl::flush();
    const GtkChooserResult result = RunGtkChooser(
        {settings_.title, settings_.filter_description, FilterPatterns(settings_.filter_pattern),
         folder, preset});
    if (result.shown) return result.file;
  }
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title(settings_.title.c_str());
  const std::string filter =
      ChooserFilter(settings_.filter_description, settings_.filter_pattern);
  chooser.filter(filter.c_str());
  if (!folder.empty()) chooser.directory(folder.c_str());
  if (!preset.empty()) chooser.preset_file(preset.filename().c_str());
  switch (chooser.show()) {
    case 0:
      return std::filesystem::path(chooser.filename() ? chooser.filename() : "");
    case 1:
      return std::nullopt;
    default:
      throw RunTimeError(DialogFailureNumber(kDialogCannotStart),
                         chooser.errmsg() ? chooser.errmsg() : "the file dialog failed");
  }
}

Answer FltkDesktop::ShowMessage(std::string_view text, std::string_view caption,
                                Buttons buttons) {
  return RunMessageBox(text, caption, buttons);
}

void FltkDesktop::ShowWait() {
  if (!wait_) wait_ = BuildWindow(kWaitLayout);
  PlaceWindow(*wait_, kWaitLayout);
  PrepareWindowHints();
  wait_->show();
  SetBorderlessHints(*wait_, "_NET_WM_WINDOW_TYPE_SPLASH");
  SetWindowRole(*wait_, "Wait");
  WaitUntilPainted(*wait_);
}

void FltkDesktop::UnloadWait() {
  if (wait_) DiscardPendingInput();
  wait_.reset();
}

void FltkDesktop::ProcessPendingEvents() { Fl::check(); }

void FltkDesktop::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace dat::fltk
