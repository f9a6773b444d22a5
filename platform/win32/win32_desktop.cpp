#include "platform/win32/win32_desktop.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/layout.h"
#include "convert/run_time_error.h"
#include "platform/win32/win32_box.h"
#include "platform/win32/win32_values.h"

namespace dat::win32 {
namespace {

// Room for a long path (\\?\ and 32767 characters) in the dialog's result.
constexpr std::size_t kPathBufferChars = 32768;
// Room for a folder and the names of the thousands of files a selection of a whole folder can
// hold, where the dialog may give several.
constexpr std::size_t kFilesBufferChars = 1 << 20;
constexpr wchar_t kTooManyFiles[] =
    L"Too many files were chosen at once.\nChoose fewer files and try again.";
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

// The hand-over between instances (see win32_desktop.h).
constexpr wchar_t kHandOverClass[] = L"DatConverter.HandOver";
constexpr wchar_t kHandOverMutex[] = L"Local\\DatConverter.HandOver";
constexpr ULONG_PTR kHandOverFiles = 0x44415446;  // WM_COPYDATA's dwData: files to convert
// Longer than any splash: a hand-over not answered by then is never taken afterwards, so the
// files are never converted by both instances.
constexpr UINT kHandOverTimeoutMs = 10000;

// The hand-over mutex of the session, held from construction (when it could be had in time).
class HandOverLock {
 public:
  HandOverLock() : mutex_(::CreateMutexW(nullptr, FALSE, kHandOverMutex)) {
    if (mutex_ == nullptr) return;
    const DWORD waited = ::WaitForSingleObject(mutex_, kHandOverTimeoutMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~HandOverLock() {
    if (held_) ::ReleaseMutex(mutex_);
    if (mutex_ != nullptr) ::CloseHandle(mutex_);
  }
  HandOverLock(const HandOverLock&) = delete;
  HandOverLock& operator=(const HandOverLock&) = delete;

 private:
  HANDLE mutex_;
  bool held_ = false;
};

// The payload: each path followed by a NUL.
std::wstring HandOverPayload(const std::vector<std::filesystem::path>& files) {
  std::wstring payload;
  for (const std::filesystem::path& file : files) {
    payload += file.native();
    payload += L'\0';
  }
  return payload;
}

// The paths of a payload; none when it is not one (empty, cut, or holding an empty path).
std::vector<std::filesystem::path> HandedOverFiles(const COPYDATASTRUCT& data) {
  if (data.dwData != kHandOverFiles || data.lpData == nullptr || data.cbData == 0 ||
      data.cbData % sizeof(wchar_t) != 0) {
    return {};
  }
  const std::wstring_view payload(static_cast<const wchar_t*>(data.lpData),
                                  data.cbData / sizeof(wchar_t));
  if (payload.back() != L'\0') return {};
  std::vector<std::filesystem::path> files;
  for (std::size_t start = 0; start < payload.size();) {
    const std::size_t end = payload.find(L'\0', start);
    if (end == start) return {};
    files.emplace_back(payload.substr(start, end - start));
    start = end + 1;
  }
  return files;
}

LRESULT CALLBACK HandOverProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message != WM_COPYDATA) return ::DefWindowProcW(window, message, w_param, l_param);
  auto* hand_over =
      reinterpret_cast<Win32Desktop::HandOver*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (hand_over == nullptr || !hand_over->taking) return FALSE;
  std::vector<std::filesystem::path> files =
      HandedOverFiles(*reinterpret_cast<const COPYDATASTRUCT*>(l_param));
  if (files.empty()) return FALSE;
  for (std::filesystem::path& file : files) hand_over->files.push_back(std::move(file));
  return TRUE;
}

// Gives the files to the first window of kHandOverClass that takes them.
bool GiveFiles(const std::vector<std::filesystem::path>& files) {
  const std::wstring payload = HandOverPayload(files);
  COPYDATASTRUCT data{kHandOverFiles, static_cast<DWORD>(payload.size() * sizeof(wchar_t)),
                      const_cast<wchar_t*>(payload.data())};
  for (HWND window = nullptr;
       (window = ::FindWindowExW(HWND_MESSAGE, window, kHandOverClass, nullptr)) != nullptr;) {
    DWORD_PTR taken = FALSE;
    if (::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                              SMTO_NORMAL, kHandOverTimeoutMs, &taken) != 0 &&
        taken == TRUE) {
      return true;
    }
  }
  return false;
}

}  // namespace

Win32Desktop::~Win32Desktop() {
  CloseHandOver();
  if (wait_ != nullptr) ::DestroyWindow(wait_);
  if (form1_ != nullptr) ::DestroyWindow(form1_);
}

bool Win32Desktop::HandOverToFirstInstance(const std::vector<std::filesystem::path>& files) {
  HandOverLock lock;
  if (!files.empty() && GiveFiles(files)) return true;
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = HandOverProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kHandOverClass;
  ::RegisterClassExW(&window_class);  // fails harmlessly when it is registered already
  hand_over_window_ = ::CreateWindowExW(0, kHandOverClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, instance, nullptr);
  if (hand_over_window_ != nullptr) {
    ::SetWindowLongPtrW(hand_over_window_, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(&hand_over_));
    hand_over_.taking = true;
  }
  return false;
}

void Win32Desktop::CloseHandOver() {
  hand_over_.taking = false;  // a hand-over still to come is answered FALSE until the window goes
  if (hand_over_window_ != nullptr) ::DestroyWindow(hand_over_window_);
  hand_over_window_ = nullptr;
}

std::vector<std::filesystem::path> Win32Desktop::TakeHandedOverFiles() {
  return std::exchange(hand_over_.files, {});
}

bool Win32Desktop::ShowSplashFor(std::chrono::milliseconds duration) {
  HWND splash = ui_.MakeWindow(kSplashLayout);
  ShowAndPaint(splash);
  ::SetForegroundWindow(splash);
  ::SetActiveWindow(splash);
  ::SetFocus(splash);
  // The time is counted from the moment the splash is on the screen, so that it is seen for all
  // of it however long the window took to make.
  const auto deadline = std::chrono::steady_clock::now() + duration;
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
  CloseHandOver();
  ::DestroyWindow(splash);
  return !quit;
}

void Win32Desktop::LoadForm1() {
  if (form1_ == nullptr) form1_ = ui_.MakeWindow(kForm1Layout);
}

void Win32Desktop::SetOpenFileSettings(const OpenFileSettings& settings) { settings_ = settings; }

std::vector<std::filesystem::path> Win32Desktop::ShowOpenFileDialog() {
  const std::wstring filter =
      OpenFileFilter(settings_.filter_description, settings_.filter_pattern);
  const std::wstring title = ToWide(settings_.title);
  std::vector<wchar_t> file(settings_.multiple ? kFilesBufferChars : kPathBufferChars, L'\0');
  const std::wstring& preset = settings_.file.native();
  for (;;) {
    std::fill(file.begin(), file.end(), L'\0');
    if (preset.size() < file.size()) preset.copy(file.data(), preset.size());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = form1_;
    dialog.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.Flags = OpenFileFlags(settings_);

    if (::GetOpenFileNameW(&dialog)) {
      return ChosenFiles(std::wstring_view(file.data(), file.size()), dialog.nFileOffset);
    }
    const DWORD code = ::CommDlgExtendedError();
    if (code == 0) return {};  // cancelled
    if (code != FNERR_BUFFERTOOSMALL || !settings_.multiple) {
      throw RunTimeError(DialogFailureNumber(code), "the open-file dialog failed (extended error " +
                                                        std::to_string(code) + ")");
    }
    // More names than the room for them: as the dialog itself tells what it refuses, say so and
    // let the user choose again.
    ::MessageBoxW(form1_, kTooManyFiles, title.empty() ? nullptr : title.c_str(),
                  MB_OK | MB_APPLMODAL | MB_ICONWARNING);
  }
}

Answer Win32Desktop::ShowMessage(std::string_view text, std::string_view caption,
                                 Buttons buttons) {
  const std::wstring wide_text = ToWide(text);
  const std::wstring wide_caption = ToWide(caption);
  std::optional<int> id = ShowScrolledBoxIfTall(form1_, wide_text, wide_caption, buttons);
  if (!id) {
    id = ::MessageBoxW(form1_, wide_text.c_str(), wide_caption.c_str(), MessageBoxStyle(buttons));
  }
  const std::optional<Answer> answer = AnswerOf(*id, buttons);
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
