/*
 * Builds the program's windows from layouts and owns what they share. Ui's constructor reads the
 * screen DPI and registers four window classes, then MakeWindow creates a hidden top-level window
 * and its controls in layout order, converting twips to pixels and taking fonts from the FontFor
 * cache. Picture boxes get the Ui pointer as creation data and read the logo from it on every
 * paint, and labels keep their font in their window's extra bytes. ShowAndPaint then shows a
 * finished window and paints it at once.
 */
#include "platform/win32/win32_ui.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/logo.h"
#include "app/text_wrap.h"
#include "platform/win32/win32_values.h"

namespace dat::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"DatConverterWindow";
constexpr wchar_t kFrameClass[] = L"DatConverterFrame";
constexpr wchar_t kPictureClass[] = L"DatConverterPicture";
constexpr wchar_t kLabelClass[] = L"DatConverterLabel";
constexpr WORD kIconId = 1;  // the program's icon in DatConverter.rc

// Colours of every static text, group box and background: button text on button face.
LRESULT ButtonFaceColours(WPARAM dc_param) {
  // The returned brush is a system brush from GetSysColorBrush, so the caller must not delete it.
  HDC dc = reinterpret_cast<HDC>(dc_param);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

// Keeps CreateWindowExW's lpParam in the window's user data; returns what is kept there.
template <class T>
T* UserData(HWND window, UINT message, LPARAM lparam) {
  // The creation data only arrives with WM_NCCREATE, so it is stored then. Any message that comes
  // before it reads a user data of zero and gets nullptr.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<T*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The program's windows never close on WM_CLOSE (Alt+F4): only the program unloads them.
LRESULT CALLBACK TopLevelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Returning 0 without calling DefWindowProcW keeps the default handling, which would destroy
    // the window, from running.
    case WM_CLOSE:
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ButtonFaceColours(wparam);
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// The group box made for each frame is the frame's child, so it asks the frame, not the top-level
// window, for its colours.
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return ButtonFaceColours(wparam);
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // `this` from MakeWindow becomes the creation data here, so `ui` is the Ui that made the picture
  // box. It is null for any message that comes before WM_NCCREATE.
  Ui* ui = UserData<Ui>(window, message, lparam);
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(window, &paint);
    if (ui != nullptr) {
      const Picture& logo = ui->Logo();
      if (!logo.pixels.empty()) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = logo.width;
        info.bmiHeader.biHeight = -logo.height;  // top-down rows, as decoded
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // From the client area's top-left corner; the window cuts off the rest.
        ::StretchDIBits(dc, 0, 0, logo.width, logo.height, 0, 0, logo.width, logo.height,
                        logo.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
      }
    }
    ::EndPaint(window, &paint);
    return 0;
  }
  // The user data is cleared while the window is destroyed, so no later message finds the Ui
  // pointer.
  if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// A label: its text is the window text, its font (WM_SETFONT) is kept in the window's extra bytes.
LRESULT CALLBACK LabelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SETFONT:
      ::SetWindowLongPtrW(window, 0, static_cast<LONG_PTR>(wparam));
      if (LOWORD(lparam) != 0) ::InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return ::GetWindowLongPtrW(window, 0);
    case WM_SETTEXT: {
      // The default handling stores the text, and the label is then repainted because its whole
      // wrapped layout may change.
      const LRESULT result = ::DefWindowProcW(window, message, wparam, lparam);
      ::InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      RECT client;
      ::GetClientRect(window, &client);
      HFONT font = reinterpret_cast<HFONT>(::GetWindowLongPtrW(window, 0));
      if (font == nullptr) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
      HGDIOBJ previous = ::SelectObject(dc, font);
      ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
      ::SetBkMode(dc, TRANSPARENT);
      // One more character is allocated for GetWindowTextW's terminating NUL. The string is then
      // cut to the count actually copied.
      std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
      text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(),
                                                             static_cast<int>(text.size()))));
      TEXTMETRICW metrics{};
      ::GetTextMetricsW(dc, &metrics);
      // Widths are measured with the label's font already selected into `dc`, so the wrapping
      // matches what ExtTextOutW draws.
      const TextWidth<wchar_t> measure = [dc](std::wstring_view part) {
        SIZE size{};
        ::GetTextExtentPoint32W(dc, part.data(), static_cast<int>(part.size()), &size);
        return static_cast<double>(size.cx);
      };
      int y = 0;
      // Lines are stacked one font height (tmHeight) apart. Drawing stops at the first line that
      // would start at or below the client bottom, and ETO_CLIPPED cuts off the part of the last
      // line that overflows.
      for (const std::wstring& line : WrapText(text, client.right, measure)) {
        if (y >= client.bottom) break;
        ::ExtTextOutW(dc, 0, y, ETO_CLIPPED, &client, line.data(), static_cast<UINT>(line.size()),
                      nullptr);
        y += metrics.tmHeight;
      }
      ::SelectObject(dc, previous);
      ::EndPaint(window, &paint);
      return 0;
    }
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// Gives a label the size of its text in its font, on one line, as a label sized to its text has.
void SizeToText(HWND label, const std::wstring& text, HFONT font) {
  // The text is measured in `font` on the label's own DC, and the previously selected object is
  // put back before the DC is released.
  HDC dc = ::GetDC(label);
  HGDIOBJ previous = ::SelectObject(dc, font);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(label, dc);
  ::SetWindowPos(label, nullptr, 0, 0, size.cx, std::max<int>(size.cy, metrics.tmHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A class that already exists is accepted, so registering again does not throw. Any other failure
// throws std::runtime_error.
void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, HICON icon,
                         int extra_bytes = 0) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.cbWndExtra = extra_bytes;
  window_class.hInstance = instance;
  window_class.hIcon = icon;
  window_class.hIconSm = icon;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  window_class.lpszClassName = name;
  if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("cannot register a window class");
  }
}

// Every control is visible and a child window. `data` becomes lpCreateParams, which UserData
// stores for the picture box, and a failed creation throws.
HWND MakeChild(DWORD ex_style, const wchar_t* window_class, const std::wstring& text, DWORD style,
               int x, int y, int width, int height, HWND parent, HINSTANCE instance,
               void* data = nullptr) {
  HWND child = ::CreateWindowExW(ex_style, window_class, text.c_str(), WS_CHILD | WS_VISIBLE | style,
                                 x, y, width, height, parent, nullptr, instance, data);
  if (child == nullptr) throw std::runtime_error("cannot create a control");
  return child;
}

}  // namespace

// dpi_ stays at 96 when the screen DC or its LOGPIXELSY cannot be had.
Ui::Ui(HINSTANCE instance) : instance_(instance) {
  if (HDC screen = ::GetDC(nullptr)) {
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    if (dpi > 0) dpi_ = dpi;
    ::ReleaseDC(nullptr, screen);
  }
  HICON icon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
  RegisterWindowClass(instance, kWindowClass, TopLevelProc, icon);
  RegisterWindowClass(instance, kFrameClass, FrameProc, nullptr);
  RegisterWindowClass(instance, kPictureClass, PictureProc, nullptr);
  RegisterWindowClass(instance, kLabelClass, LabelProc, nullptr, sizeof(LONG_PTR));
  // A logo that fails to decode becomes an empty GifImage, and Logo() then yields empty pixels,
  // which PictureProc skips drawing.
  logo_ = DecodeGif(LogoGif()).value_or(GifImage{});
}

// Only the fonts made by CreateFontW are deleted. The stock DEFAULT_GUI_FONT that FontFor also
// returns is never kept in fonts_.
Ui::~Ui() {
  for (const MadeFont& made : fonts_) ::DeleteObject(made.font);
}

// An empty face returns the stock font. Otherwise the cache is searched linearly by face, points
// and bold, so each combination is created once. A failed CreateFontW returns the stock font
// uncached, so the next request tries again.
HFONT Ui::FontFor(const FontSpec& spec) {
  HFONT dialog_font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  if (spec.face.empty()) return dialog_font;
  std::wstring face = ToWide(spec.face);
  for (const MadeFont& made : fonts_) {
    if (made.face == face && made.points == spec.points && made.bold == spec.bold) return made.font;
  }
  HFONT font = ::CreateFontW(FontHeight(spec.points, dpi_), 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL,
                             FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             face.c_str());
  if (font == nullptr) return dialog_font;
  fonts_.push_back({std::move(face), spec.points, spec.bold, font});
  return font;
}

// The logo is composited onto the button-face colour and rebuilt only when that colour differs
// from the one used last time. logo_face_ starts as CLR_INVALID, so the first call always builds
// it.
const Picture& Ui::Logo() {
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  if (face != logo_face_) {
    logo_picture_ = ScaledOnBackground(logo_, RgbOf(face), dpi_);
    logo_face_ = face;
  }
  return logo_picture_;
}

HWND Ui::MakeWindow(const WindowLayout& layout) {
  DWORD style = WS_CLIPCHILDREN;
  DWORD ex_style = 0;
  // A title bar brings a caption, system menu and minimize box. A sizable window adds a thick
  // frame and maximize box; a fixed one gets the dialog-modal frame.
  if (layout.title_bar) {
    style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (layout.sizable) {
      style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    } else {
      ex_style |= WS_EX_DLGMODALFRAME;
    }
  } else {
    // No caption bar, no border buttons and, as a tool window, no taskbar entry.
    style |= WS_POPUP | (layout.sizable ? WS_THICKFRAME : WS_DLGFRAME);
    ex_style |= WS_EX_TOOLWINDOW | (layout.sizable ? 0 : WS_EX_DLGMODALFRAME);
  }
  // AdjustWindowRectEx on an empty rectangle returns the border thicknesses as negative left/top
  // and positive right/bottom values. For example, left -8, top -31, right 8, bottom 8 becomes
  // edges 8, 31, 8, 8 through EdgesOf.
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  const ScreenBox screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  const WindowPlace place = PlaceWindow(layout, dpi_, EdgesOf(frame), screen);
  // When the layout asks for the system's placement only the position is left to Windows, while
  // the width and height still come from place.box.
  const int left = place.system_default ? CW_USEDEFAULT : place.box.x;
  const int top = place.system_default ? CW_USEDEFAULT : place.box.y;

  HWND window = ::CreateWindowExW(ex_style, kWindowClass, ToWide(layout.caption).c_str(), style,
                                  left, top, place.box.width, place.box.height, nullptr, nullptr,
                                  instance_, nullptr);
  if (window == nullptr) throw std::runtime_error("cannot create a window");

  // Controls come after their containers in a layout.
  std::vector<std::pair<std::string_view, HWND>> made;
  std::vector<HWND> group_boxes;
  for (const ControlLayout& control : layout.controls) {
    HWND parent = window;
    if (!control.container.empty()) {
      parent = nullptr;
      for (const auto& [name, handle] : made) {
        if (name == control.container) parent = handle;
      }
      if (parent == nullptr) throw std::runtime_error("a control's container comes after it");
    }
    const int x = Pixels(control.left);
    const int y = Pixels(control.top);
    const int width = Pixels(control.width);
    const int height = Pixels(control.height);
    HWND handle = nullptr;
    switch (control.kind) {
      case ControlKind::kFrame: {
        // Not WS_CLIPCHILDREN: the frame's background goes under its group box too.
        handle = MakeChild(0, kFrameClass, L"", 0, x, y, width, height, parent, instance_);
        // The group box fills the frame from its own origin. WS_CLIPSIBLINGS keeps it from
        // painting over the frame's other children.
        HWND group_box = MakeChild(0, L"BUTTON", L"", BS_GROUPBOX | WS_CLIPSIBLINGS, 0, 0, width,
                                   height, handle, instance_);
        ::SendMessageW(group_box, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control.font)),
                       FALSE);
        group_boxes.push_back(group_box);
        break;
      }
      case ControlKind::kLabel:
        handle = MakeChild(0, kLabelClass, ToWide(control.text), 0, x, y, width, height, parent,
                           instance_);
        ::SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control.font)), FALSE);
        if (control.sized_to_text) SizeToText(handle, ToWide(control.text), FontFor(control.font));
        break;
      case ControlKind::kPictureBox:
        handle = MakeChild(WS_EX_STATICEDGE, kPictureClass, L"", 0, x, y, width, height, parent,
                           instance_, this);
        break;
    }
    made.emplace_back(control.name, handle);
  }
  // A frame's group box lies under everything else the frame holds.
  for (HWND group_box : group_boxes) {
    ::SetWindowPos(group_box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return window;
}

// RDW_UPDATENOW sends WM_PAINT to the window and all its children before returning. GdiFlush
// pushes out batched GDI calls so the drawing reaches the screen even if the thread blocks next.
void ShowAndPaint(HWND window) {
  ::ShowWindow(window, SW_SHOW);
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  ::GdiFlush();
}

}  // namespace dat::win32
