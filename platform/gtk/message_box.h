#pragma once
// The program's message box on GTK: a modal dialog (an alert to assistive technology, named by
// its caption) with the text on a panel and the buttons in a row below it, the first the default.
//   Enter         answers the button with the focus (the default one until the focus moves)
//   Escape, close answer DismissedAnswer(buttons)
//   Alt+letter    (or the letter alone) answers the button of that access key: _Yes, _No,
//                 _Retry, _Cancel, _OK
//   Ctrl+C        copies the caption, the whole text and the buttons, as a Windows box copies them
// A text taller than about two thirds of the screen is shown in a scrolled panel (Page Up, Page
// Down, Ctrl+Home and Ctrl+End scroll it), so that the box and its buttons fit.

#include <string>
#include <string_view>

#include "app/desktop.h"

namespace dat::gtk {

Answer RunMessageBox(std::string_view text, std::string_view caption, Buttons buttons);

// What Ctrl+C copies from a box: its caption, text and buttons' names between dashed lines.
std::string CopiedText(std::string_view caption, std::string_view text, Buttons buttons);

}  // namespace dat::gtk
