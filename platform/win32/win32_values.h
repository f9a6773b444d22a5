#pragma once
// The values the Win32 API takes and gives for the desktop's own: UTF-8 to UTF-16, the open-file
// dialog's filter and flags, message-box styles and answers, font heights by DPI, where a window
// goes on the screen, and the logo's pixels as the picture box draws them.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gif_image.h"
#include "app/layout.h"
#include "app/desktop.h"

namespace dat::win32 {

// UTF-8 text as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring ToWide(std::string_view utf8);

// OPENFILENAMEW's lpstrFilter for one entry: each part ended by a null and the list by one more.
//   "Orvel Data File (*.dat)", "*.dat"  ->  L"Orvel Data File (*.dat)\0*.dat\0\0"
// Both parts empty give an empty string (no filter at all).
std::wstring OpenFileFilter(std::string_view description, std::string_view pattern);

// OPENFILENAMEW's Flags for the settings' booleans: OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST,
// OFN_HIDEREADONLY.
DWORD OpenFileFlags(const OpenFileSettings& settings);

// MessageBoxW's uType for `buttons`: application-modal, no icon, the first button the default.
UINT MessageBoxStyle(Buttons buttons);
// The answer for what MessageBoxW returned; nullopt for 0 (no box could be shown) or an unknown id.
std::optional<Answer> AnswerOf(int id);

// LOGFONTW's lfHeight for a font of `points` at `dpi` dots per inch: the character height in
// pixels, rounded to the nearest, negative (CreateFontW then matches the character height).
int FontHeight(double points, int dpi);

// Where a window goes: its outer rectangle's top-left and size in pixels.
struct WindowBox {
  int x = CW_USEDEFAULT;  // CW_USEDEFAULT for the system's default place
  int y = CW_USEDEFAULT;
  int width = 0;
  int height = 0;
};

// The outer box of a window whose client area is `layout`'s size at `dpi`. `frame` is what
// AdjustWindowRectEx makes of an empty client rectangle at (0, 0) for the window's styles (its
// left and top are zero or negative). kFixed puts the client area's top-left corner at the
// layout's (left, top) from the screen's top-left; kCentred centres the outer box on a screen of
// `screen` pixels (halves rounded down); kSystemDefault leaves x and y at CW_USEDEFAULT.
WindowBox PlaceWindow(const WindowLayout& layout, int dpi, const RECT& frame, SIZE screen);

// The lines of a label's text in a box `width` pixels wide, as Windows labels break them;
// `measure` gives a text's width in pixels.
//   line breaks (CR LF, LF, CR)   -> end lines; an empty paragraph is an empty line
//   words (between spaces)        -> as many on a line as fit; the spaces where a line is broken
//                                    are dropped, every other space stays
//   a word wider than the box     -> broken between characters, as many as fit and at least one
//                                    (a surrogate pair stays whole)
// An empty text has no lines.
std::vector<std::wstring_view> BreakLines(std::wstring_view text, int width,
                                          const std::function<int(std::wstring_view)>& measure);

// The pixels of a decoded picture for a 32-bit BI_RGB DIB (0x00RRGGBB, row-major as decoded),
// its transparent pixels (alpha 0) in `face`, the button-face colour as GetSysColor gives it.
std::vector<std::uint32_t> PixelsOnFace(const GifImage& image, COLORREF face);

}  // namespace dat::win32
