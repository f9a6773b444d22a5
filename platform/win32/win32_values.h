#pragma once
// The values the Win32 API takes and gives for the desktop's own: UTF-8 to UTF-16, the open-file
// dialog's filter and flags, message-box styles and answers, font heights by DPI, where a window
// goes on the screen, and the logo's pixels as the picture box draws them.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// The answer for what MessageBoxW returned on a box of `buttons`; nullopt for 0 (no box could be
// shown) or an unknown id. A box dismissed without a choice (Escape, the close button, Alt+F4)
// returns IDCANCEL whatever its buttons: it answers DismissedAnswer(buttons).
std::optional<Answer> AnswerOf(int id, Buttons buttons);

// LOGFONTW's lfHeight for a font of `points` at `dpi` dots per inch: the character height in
// pixels, negative (CreateFontW then matches the character height).
int FontHeight(double points, int dpi);

// The frame AdjustWindowRectEx makes around an empty client rectangle at (0, 0), as edge widths.
FrameEdges EdgesOf(const RECT& frame);

// A COLORREF (0x00BBGGRR) as 0x00RRGGBB.
std::uint32_t RgbOf(COLORREF colour);

}  // namespace dat::win32
