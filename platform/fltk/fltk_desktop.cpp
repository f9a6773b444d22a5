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
#include "platform/fltk/layout_window.h"
#include "platform/fltk/message_box.h"
#include "platform/fltk/x11_window.h"

namespace dat::fltk {
namespace {

// The run-time error of a dialog that cannot be shown (the loop treats it like a cancel).
constexpr int kErrDialogFailure = 32765;

constexpr unsigned kFileMustExist = 0x1000;
constexpr unsigned kPathMustExist = 0x800;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string Pattern(std::string_view patterns) {
  std::vector<std::string_view> parts;
  for (std::string_view part : Split(patterns, ';')) {
    if (!Trim(part).empty()) parts.push_back(Trim(part));
  }
  if (parts.size() == 1) return std::string(parts.front());
  std::string joined = "{";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += ',';
    joined += parts[i];
  }
  return joined + "}";
}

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
  description = Trim(description);
  if (!description.empty() && description.back() == ')') {
    const auto open = description.rfind('(');
    if (open != std::string_view::npos) description = Trim(description.substr(0, open));
  }
  std::string text(description);
  std::replace(text.begin(), text.end(), '(', '[');
  std::replace(text.begin(), text.end(), ')', ']');
  return text + " ";
}

}  // namespace

std::string ChooserFilter(std::string_view filter) {
  const std::vector<std::string_view> parts = Split(filter, '|');
  std::string result;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!result.empty()) result += '\n';
    result += Description(parts[i]);
    result += '\t';
    result += Pattern(parts[i + 1]);
  }
  return result;
}

FltkDesktop::FltkDesktop() = default;
FltkDesktop::~FltkDesktop() = default;

void FltkDesktop::SetOpenFileSettings(const OpenFileSettings& settings) { settings_ = settings; }

std::optional<std::filesystem::path> FltkDesktop::ShowOpenFileDialog() {
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title(settings_.title.c_str());
  const std::string filter = ChooserFilter(settings_.filter);
  chooser.filter(filter.c_str());
  // The first show opens in the working folder; later ones on the file chosen before.
  std::filesystem::path preset = chosen_;
  for (;;) {
    std::error_code error;
    const std::string folder = preset.empty() ? std::filesystem::current_path(error).string()
                                              : preset.parent_path().string();
    if (!folder.empty()) chooser.directory(folder.c_str());
    if (!preset.empty()) {
      const std::string name = preset.filename().string();
      chooser.preset_file(name.c_str());
    }
    switch (chooser.show()) {
      case 0:
        break;
      case 1:
        return std::nullopt;
      default:
        throw RunTimeError(kErrDialogFailure,
                           chooser.errmsg() ? chooser.errmsg() : "the file dialog failed");
    }
    const std::filesystem::path file = chooser.filename() ? chooser.filename() : "";
    std::string problem;
    if ((settings_.flags & kFileMustExist) && !IsExistingFile(file)) {
      problem = "File not found.\nCheck the file name and try again.";
    } else if ((settings_.flags & kPathMustExist) && !IsExistingFolder(file.parent_path())) {
      problem = "Path does not exist.\nCheck the path and try again.";
    }
    if (problem.empty()) {
      chosen_ = file;
      return file;
    }
    // Like the chooser of Windows: say what is wrong and let the user choose again.
    RunMessageBox(PathText(file) + "\n" + problem, settings_.title, Buttons::kOk);
    preset = file;
  }
}

Answer FltkDesktop::ShowMessage(std::string_view text, std::string_view caption,
                                Buttons buttons) {
  return RunMessageBox(text, caption, buttons);
}

void FltkDesktop::ShowWait() {
  if (!wait_) wait_ = BuildWindow(kWaitLayout);
  PlaceWindow(*wait_, kWaitLayout);
  wait_->show();
  SetBorderlessHints(*wait_, "_NET_WM_WINDOW_TYPE_SPLASH");
  SetWindowRole(*wait_, "Wait");
  WaitUntilPainted(*wait_);
}

void FltkDesktop::UnloadWait() {
  // What the user typed or clicked while the window was up went to a window without handlers,
  // during a pause that processes no events; it goes with the window, so the box that follows
  // answers only what is done while it is shown.
  if (wait_) DiscardPendingInput();
  wait_.reset();
}

void FltkDesktop::ProcessPendingEvents() { Fl::check(); }

void FltkDesktop::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace dat::fltk
