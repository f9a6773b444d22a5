#include "platform/win32/win32_desktop.h"

#include <commdlg.h>

#include <string>
#include <vector>

#include "app/layout.h"
#include "convert/run_time_error.h"
#include "platform/win32/win32_values.h"

namespace dat::win32 {
namespace {

// Room for a long path (\\?\ and 32767 characters) in the dialog's result.
constexpr std::size_t kPathBufferChars = 32768;
constexpr int kErrOutOfMemory = 7;

// Drops the key presses and clicks waiting in the thread's queue.
void DiscardInput() {
  const struct {
    UINT first;
    UINT last;
  } ranges[] = {{WM_KEYFIRST, WM_KEYLAST},
                {WM_MOUSEFIRST, WM_MOUSELAST},
                {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
  MSG message;
  for (const auto& range : ranges) {
    while (::PeekMessageW(&message, nullptr, range.first, range.last, PM_REMOVE)) {
    }
  }
}

}  // namespace

Win32Desktop::~Win32Desktop() {
  if (wait_ != nullptr) ::DestroyWindow(wait_);
  if (form1_ != nullptr) ::DestroyWindow(form1_);
}

bool Win32Desktop::ShowSplashFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  HWND splash = ui_.MakeWindow(kSplashLayout);
  ShowAndPaint(splash);
  ::SetForegroundWindow(splash);
  ::SetActiveWindow(splash);
  ::SetFocus(splash);
  // The user cannot close the splash: a close request (Alt+F4) is ignored, only the time or a
  // WM_QUIT (the program told to quit) ends the wait.
  bool quit = false;
  for (auto now = std::chrono::steady_clock::now(); now < deadline && !quit;
       now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        break;
      }
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  ::DestroyWindow(splash);
  return !quit;
}

void Win32Desktop::LoadForm1() {
  if (form1_ == nullptr) form1_ = ui_.MakeWindow(kForm1Layout);
}

void Win32Desktop::SetOpenFileSettings(const OpenFileSettings& settings) { settings_ = settings; }

std::optional<std::filesystem::path> Win32Desktop::ShowOpenFileDialog() {
  std::vector<wchar_t> file(kPathBufferChars, L'\0');
  const std::wstring& preset = settings_.file.native();
  if (preset.size() < file.size()) preset.copy(file.data(), preset.size());
  const std::wstring filter =
      OpenFileFilter(settings_.filter_description, settings_.filter_pattern);
  const std::wstring title = ToWide(settings_.title);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = form1_;
  dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
  dialog.Flags = OpenFileFlags(settings_);

  if (::GetOpenFileNameW(&dialog)) return std::filesystem::path(std::wstring(file.data()));
  const DWORD code = ::CommDlgExtendedError();
  if (code == 0) return std::nullopt;  // cancelled
  throw RunTimeError(DialogFailureNumber(code),
                     "the open-file dialog failed (extended error " + std::to_string(code) + ")");
}

Answer Win32Desktop::ShowMessage(std::string_view text, std::string_view caption,
                                 Buttons buttons) {
  const std::wstring wide_text = ToWide(text);
  const std::wstring wide_caption = ToWide(caption);
  const int id = ::MessageBoxW(form1_, wide_text.c_str(), wide_caption.c_str(),
                               MessageBoxStyle(buttons));
  const std::optional<Answer> answer = AnswerOf(id, buttons);
  if (!answer) throw RunTimeError(kErrOutOfMemory, "a message box could not be shown");
  return *answer;
}

void Win32Desktop::ShowWait() {
  if (wait_ == nullptr) wait_ = ui_.MakeWindow(kWaitLayout);
  ShowAndPaint(wait_);
}

void Win32Desktop::UnloadWait() {
  if (wait_ == nullptr) return;
  DiscardInput();
  ::DestroyWindow(wait_);
  wait_ = nullptr;
}

void Win32Desktop::ProcessPendingEvents() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // for the event loop to see
      return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

void Win32Desktop::Sleep(std::chrono::milliseconds duration) {
  ::Sleep(duration.count() <= 0 ? 0 : static_cast<DWORD>(duration.count()));
}

}  // namespace dat::win32
