#include "platform/win32/win32_box.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32_values.h"

namespace dat::win32 {
namespace {

constexpr wchar_t kBoxClass[] = L"DatConverterScrolledBox";
constexpr DWORD kBoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kBoxExStyle = WS_EX_DLGMODALFRAME;
constexpr UINT kTextFlags = DT_NOPREFIX | DT_EXPANDTABS | DT_EDITCONTROL;

// The font of message boxes, and the dialog units it gives (the average character's width and
// the height of a line).
struct MessageFont {
  MessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
      font = ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
  }
  ~MessageFont() {
    if (font != nullptr) ::DeleteObject(font);
  }
  MessageFont(const MessageFont&) = delete;
  MessageFont& operator=(const MessageFont&) = delete;
  HFONT Get() const {
    return font != nullptr ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  }
  HFONT font = nullptr;
};

// A screen device context with a font selected, for measuring text in it.
class Measure {
 public:
  explicit Measure(HFONT font) : dc_(::GetDC(nullptr)), previous_(::SelectObject(dc_, font)) {
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc_, &metrics);
    SIZE letters{};
    constexpr std::wstring_view kLetters = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ::GetTextExtentPoint32W(dc_, kLetters.data(), static_cast<int>(kLetters.size()), &letters);
    unit_x_ = std::max<int>(1, (letters.cx / 26 + 1) / 2);
    unit_y_ = std::max<int>(1, metrics.tmHeight);
  }
  ~Measure() {
    ::SelectObject(dc_, previous_);
    ::ReleaseDC(nullptr, dc_);
  }
  Measure(const Measure&) = delete;
  Measure& operator=(const Measure&) = delete;

  // Dialog units: a quarter of the average character's width, an eighth of a line's height.
  int X(int units) const { return ::MulDiv(units, unit_x_, 4); }
  int Y(int units) const { return ::MulDiv(units, unit_y_, 8); }
  // The text's size, broken only at its line breaks (width 0) or also at blanks to `width`.
  SIZE Of(std::wstring_view text, int width = 0) const {
    RECT rect{0, 0, width, 0};
    const UINT flags = kTextFlags | DT_CALCRECT | (width > 0 ? DT_WORDBREAK : 0);
    ::DrawTextW(dc_, text.data(), static_cast<int>(text.size()), &rect, flags);
    return {rect.right - rect.left, rect.bottom - rect.top};
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
  int unit_x_ = 1;
  int unit_y_ = 1;
};

ScreenBox WorkAreaOf(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
  if (monitor == nullptr || !::GetMonitorInfoW(monitor, &info)) {
    return {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  const RECT& work = info.rcWork;
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

// The parts of a box for `text` on `work_area`; the text area's inner margin goes to `margin`.
ScrolledBoxParts PartsOf(const Measure& measure, std::wstring_view text, Buttons buttons,
                         const ScreenBox& work_area, int& margin) {
  ScrolledBoxParts parts;
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, kBoxStyle, FALSE, kBoxExStyle);
  parts.frame = EdgesOf(frame);
  parts.margin_x = measure.X(7);
  parts.margin_y = measure.Y(7);
  parts.button_gap = measure.X(4);
  parts.button_height = measure.Y(14);
  parts.button_width = measure.X(50);
  const std::vector<BoxButton> box_buttons = BoxButtons(buttons);
  parts.button_count = static_cast<int>(box_buttons.size());
  for (const BoxButton& button : box_buttons) {
    parts.button_width =
        std::max<int>(parts.button_width, measure.Of(button.label).cx + measure.X(8));
  }
  // The text area: its sunken edges, a scroll bar and an inner margin around the text, and one
  // character's room, so that it breaks the text where it was measured.
  margin = measure.X(2);
  const int edge = 2 * ::GetSystemMetrics(SM_CXEDGE);
  const int extras = edge + ::GetSystemMetrics(SM_CXVSCROLL) + 2 * margin + measure.X(4);
  const int widest = work_area.width * 3 / 4 - parts.frame.left - parts.frame.right -
                     2 * parts.margin_x - extras;
  const int width = std::max<int>(1, std::min<int>(measure.Of(text).cx, widest));
  parts.text_width = width + extras;
  parts.area_height = measure.Of(text, width).cy + 2 * ::GetSystemMetrics(SM_CYEDGE);
  // A message box breaks its text at a width of its own, narrower than this box's (wine's at
  // about 170 dialog units): measured at 160, the text is no shorter than in the message box.
  parts.text_height = measure.Of(text, std::min(width, measure.X(160))).cy;
  return parts;
}

// The answer the box was given (0: none yet), kept in its window's user data.
struct BoxState {
  int answer = 0;
};

LRESULT CALLBACK BoxProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l_param);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* state = reinterpret_cast<BoxState*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_COMMAND:
      if (state != nullptr && HIWORD(w_param) == BN_CLICKED && l_param != 0) {
        state->answer = LOWORD(w_param);
      }
      return 0;
    case WM_CLOSE:  // the close button, Alt+F4
      if (state != nullptr) state->answer = IDCANCEL;
      return 0;
    default:
      return ::DefWindowProcW(window, message, w_param, l_param);
  }
}

// Puts `text` on the clipboard. Another program may hold the clipboard open for a moment (a
// clipboard manager taking what was put there before): it is asked again for up to half a second.
void CopyToClipboard(HWND owner, const std::wstring& text) {
  int tries = 10;
  while (!::OpenClipboard(owner)) {
    if (--tries == 0) return;
    ::Sleep(50);
  }
  ::EmptyClipboard();
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* data = ::GlobalLock(memory)) {
      std::memcpy(data, text.c_str(), bytes);
      ::GlobalUnlock(memory);
      if (::SetClipboardData(CF_UNICODETEXT, memory) != nullptr) memory = nullptr;
    }
    if (memory != nullptr) ::GlobalFree(memory);
  }
  ::CloseClipboard();
}

// The box's own keys: Enter, Escape and Ctrl+C (Ctrl+Insert) wherever its focus is. True when
// `message` was one of them.
bool TakeBoxKey(const MSG& message, HWND box, const std::vector<HWND>& buttons,
                HWND default_button, const std::wstring& copied, BoxState& state) {
  if (message.message != WM_KEYDOWN || (message.hwnd != box && !::IsChild(box, message.hwnd))) {
    return false;
  }
  const bool control = ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0;
  switch (message.wParam) {
    case VK_RETURN: {
      // The button with the focus; the default one when the text area has it.
      HWND focus = ::GetFocus();
      HWND pressed = std::find(buttons.begin(), buttons.end(), focus) != buttons.end()
                         ? focus
                         : default_button;
      state.answer = ::GetDlgCtrlID(pressed);
      return true;
    }
    case VK_ESCAPE:
      state.answer = IDCANCEL;
      return true;
    case 'C':
    case VK_INSERT:
      if (!control) return false;
      CopyToClipboard(box, copied);
      return true;
    default:
      return false;
  }
}

// Runs the box until it is answered; its id, or IDCANCEL when the program is told to quit.
int RunBox(HWND box, const std::vector<HWND>& buttons, HWND default_button,
           const std::wstring& copied, BoxState& state) {
  MSG message;
  while (state.answer == 0) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      ::PostQuitMessage(static_cast<int>(message.wParam));  // for the event loop to see
      return IDCANCEL;
    }
    if (got == -1) return IDCANCEL;
    if (TakeBoxKey(message, box, buttons, default_button, copied, state)) continue;
    if (::IsDialogMessageW(box, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return state.answer;
}

void RegisterBoxClass(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = BoxProc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = kBoxClass;
  ::RegisterClassExW(&window_class);  // fails harmlessly when it is registered already
}

HWND MakeChild(HWND box, DWORD ex_style, const wchar_t* window_class, const std::wstring& text,
               DWORD style, const ScreenBox& place, int id, HFONT font) {
  HWND child = ::CreateWindowExW(ex_style, window_class, text.c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, place.x, place.y,
                                 place.width, place.height, box,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 ::GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return child;
}

void Move(HWND window, const ScreenBox& place) {
  ::SetWindowPos(window, nullptr, place.x, place.y, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The height the text area needs to show all of its lines as it has broken them, its edges and
// inner margins included.
int AreaHeightForAllLines(HWND text_area, HFONT font) {
  const auto lines = static_cast<int>(::SendMessageW(text_area, EM_GETLINECOUNT, 0, 0));
  HDC dc = ::GetDC(text_area);
  HGDIOBJ previous = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(text_area, dc);
  RECT window{};
  RECT format{};
  ::GetWindowRect(text_area, &window);
  ::SendMessageW(text_area, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  return lines * metrics.tmHeight + (window.bottom - window.top) - (format.bottom - format.top);
}

}  // namespace

std::optional<int> ShowScrolledBoxIfTall(HWND owner, std::wstring_view text,
                                         std::wstring_view caption, Buttons buttons) {
  const MessageFont font;
  const ScreenBox work_area = WorkAreaOf(owner);
  int margin = 0;
  ScrolledBoxParts parts;
  {
    const Measure measure(font.Get());
    parts = PartsOf(measure, text, buttons, work_area, margin);
  }
  std::optional<ScrolledBoxPlace> place = PlaceScrolledBox(parts, work_area);
  if (!place) return std::nullopt;

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterBoxClass(instance);
  BoxState state;
  HWND box = ::CreateWindowExW(kBoxExStyle, kBoxClass, std::wstring(caption).c_str(), kBoxStyle,
                               place->box.x, place->box.y, place->box.width, place->box.height,
                               owner, nullptr, instance, &state);
  if (box == nullptr) return 0;

  // The buttons first: the default has the focus, and Tab goes on to the others, then the text.
  std::vector<HWND> button_windows;
  const std::vector<BoxButton> box_buttons = BoxButtons(buttons);
  const std::size_t default_index = DefaultButtonIndex(buttons);
  for (std::size_t i = 0; i < box_buttons.size() && i < place->buttons.size(); ++i) {
    const DWORD kind = i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    HWND button = MakeChild(box, 0, L"BUTTON", std::wstring(box_buttons[i].label), kind,
                            place->buttons[i], box_buttons[i].id, font.Get());
    if (button != nullptr) button_windows.push_back(button);
  }
  HWND text_area = MakeChild(box, WS_EX_CLIENTEDGE, L"EDIT", WithCrLf(text),
                             ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL,
                             place->text, 0, font.Get());
  if (button_windows.size() != box_buttons.size() || text_area == nullptr) {
    ::DestroyWindow(box);
    return 0;
  }
  ::SendMessageW(text_area, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                 MAKELPARAM(margin, margin));
  // The box no taller than the lines as the text area broke them need.
  parts.area_height = AreaHeightForAllLines(text_area, font.Get());
  if (const std::optional<ScrolledBoxPlace> fitted = PlaceScrolledBox(parts, work_area);
      fitted && fitted->box.height != place->box.height) {
    place = fitted;
    Move(box, place->box);
    Move(text_area, place->text);
    for (std::size_t i = 0; i < button_windows.size(); ++i) Move(button_windows[i], place->buttons[i]);
  }

  const bool owner_enabled = owner != nullptr && !::EnableWindow(owner, FALSE);
  ::ShowWindow(box, SW_SHOW);
  ::SetForegroundWindow(box);
  ::SetFocus(button_windows[default_index]);
  const int answer =
      RunBox(box, button_windows, button_windows[default_index],
             BoxClipboardText(caption, text, buttons), state);
  // The owner is enabled again before the box goes, so that the activation returns to it.
  if (owner_enabled) ::EnableWindow(owner, TRUE);
  ::DestroyWindow(box);
  return answer;
}

}  // namespace dat::win32
