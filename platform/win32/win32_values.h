#pragma once
// The values the Win32 API takes and gives for the desktop's own: UTF-8 to UTF-16, the open-file
// dialog's filter and flags, message-box styles and answers, font heights by DPI, where a window
// goes on the screen, and the logo's pixels as the picture box draws them; the parts of a box
// whose text scrolls.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/layout.h"
#include "app/desktop.h"

namespace dat::win32 {

// UTF-8 text as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring ToWide(std::string_view utf8);
// UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(std::wstring_view utf16);

// OPENFILENAMEW's lpstrFilter for one entry: each part ended by a null and the list by one more.
//   "Orvel Data File (*.dat)", "*.dat"  ->  L"Orvel Data File (*.dat)\0*.dat\0\0"
// Both parts empty give an empty string (no filter at all).
std::wstring OpenFileFilter(std::string_view description, std::string_view pattern);

// OPENFILENAMEW's Flags for the settings' booleans: OFN_FILEMUSTEXIST, OFN_PATHMUSTEXIST,
// OFN_HIDEREADONLY, and OFN_ALLOWMULTISELECT | OFN_EXPLORER for `multiple` (an Explorer-style
// dialog gives several names apart by nulls, where the old style would part them at blanks).
DWORD OpenFileFlags(const OpenFileSettings& settings);

// The files chosen in the dialog, from OPENFILENAMEW's lpstrFile and nFileOffset once it has
// ended: one full path (the character before the name is a separator), or the folder and the
// names of several files, each ended by a null and the list by one more (the character before
// the first name is the null after the folder):
//   L"C:\\site\\a.dat\0", 8          ->  C:\site\a.dat
//   L"C:\\site\0a.dat\0b.dat\0\0", 8  ->  C:\site\a.dat, C:\site\b.dat
// Names that are full paths themselves are taken as they are. A first string that is empty or not
// ended by a null, or a list that is cut, gives no file.
std::vector<std::filesystem::path> ChosenFiles(std::wstring_view buffer, std::size_t name_offset);

// MessageBoxW's uType for `buttons`: application-modal, no icon, the first button the default.
UINT MessageBoxStyle(Buttons buttons);
// The answer for what MessageBoxW returned on a box of `buttons`; nullopt for 0 (no box could be
// shown) or an unknown id. A box dismissed without a choice (Escape, the close button, Alt+F4)
// returns IDCANCEL whatever its buttons: it answers DismissedAnswer(buttons).
std::optional<Answer> AnswerOf(int id, Buttons buttons);

// A box's buttons as MessageBoxW makes them, in their order: the ids it returns and the labels,
// "&" before the mnemonic.
struct BoxButton {
  int id;
  std::wstring_view label;
};
std::vector<BoxButton> BoxButtons(Buttons buttons);
// Which of BoxButtons(buttons) is the default: the one DefaultAnswer names.
std::size_t DefaultButtonIndex(Buttons buttons);

// What Ctrl+C puts on the clipboard from a message box: its caption, text and buttons between
// lines of dashes, every line ended by CR LF (the text's own line breaks too), each button's
// label without its "&" and followed by three blanks.
std::wstring BoxClipboardText(std::wstring_view caption, std::wstring_view text, Buttons buttons);
// The text with every line break CR LF, as a multi-line edit control shows it.
std::wstring WithCrLf(std::wstring_view text);

// What a box whose text scrolls is made of, in pixels: the height of all of the text as a message
// box would show it; the text area's outer width and the height all of the text would take in it
// (its edges included); the buttons, and the box's margins and frame.
struct ScrolledBoxParts {
  int text_height = 0;
  int text_width = 0;
  int area_height = 0;
  int button_width = 0;
  int button_height = 0;
  int button_count = 1;
  int button_gap = 0;
  int margin_x = 0;
  int margin_y = 0;
  FrameEdges frame;
};
// Where such a box and its parts go: the box on the screen, the text area and the buttons (left
// to right) in its client area.
struct ScrolledBoxPlace {
  ScreenBox box;
  ScreenBox text;
  std::vector<ScreenBox> buttons;
};
// The box for a text too tall for a message box: when a message box holding all of the text
// would be taller than two thirds of `work_area` (the monitor's, without the taskbar), a box
// centred on it with the text in a scrolled area above a centred row of buttons, as tall as the
// text area needs and at most two thirds of the work area, at most as wide as the work area.
// nullopt when the text fits: a message box shows it.
std::optional<ScrolledBoxPlace> PlaceScrolledBox(const ScrolledBoxParts& parts,
                                                 const ScreenBox& work_area);

// LOGFONTW's lfHeight for a font of `points` at `dpi` dots per inch: the character height in
// pixels, negative (CreateFontW then matches the character height).
int FontHeight(double points, int dpi);

// The frame AdjustWindowRectEx makes around an empty client rectangle at (0, 0), as edge widths.
FrameEdges EdgesOf(const RECT& frame);

// A COLORREF (0x00BBGGRR) as 0x00RRGGBB.
std::uint32_t RgbOf(COLORREF colour);

}  // namespace dat::win32
