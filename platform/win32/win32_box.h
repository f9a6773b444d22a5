#pragma once
// A message box for a text too tall for MessageBoxW. MessageBoxW grows with its text and puts a
// long one (dozens of file names) partly off the screen, its title bar and buttons with it. This
// box is at most two thirds of the monitor's work area tall (PlaceScrolledBox), centred on it,
// with the text in a scrolled read-only area and MessageBoxW's buttons below it, and answers as
// MessageBoxW does: the first button is the default, Enter presses the button that has the focus
// (the default when the text area has it), Escape, the close button and Alt+F4 dismiss it, and
// Ctrl+C copies its whole text as MessageBoxW copies its own (BoxClipboardText).

#include <windows.h>

#include <optional>
#include <string_view>

#include "app/desktop.h"

namespace dat::win32 {

// Shows `text` under `caption` in a box whose text scrolls, owned by `owner` (may be null,
// disabled while the box is up), and returns MessageBoxW's id for the answer (IDCANCEL when it
// was dismissed) when the text is too tall for a message box on the owner's monitor; nullopt,
// showing nothing, when a message box holds it. 0 when the box could not be made.
std::optional<int> ShowScrolledBoxIfTall(HWND owner, std::wstring_view text,
                                         std::wstring_view caption, Buttons buttons);

}  // namespace dat::win32
