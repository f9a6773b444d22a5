#pragma once
// The program's message box on GTK: a modal GtkDialog (an alert to assistive technology, named by
// its caption) with the text on a panel and the buttons in a row below it. The default button
// (DefaultAnswer) has the focus, shown as the box opens, and GNOME's mark of the suggested action.
//   Enter         answers the button with the focus (the default one while the text has it)
//   Escape, close answer DismissedAnswer(buttons)
//   Alt+letter    (or the letter alone) answers the button of that access key: _Yes, _No,
//                 _Retry, _Cancel, _OK
//   Tab           goes from button to button and to the text, which shows a caret there: Up and
//                 Down move it by lines, Home and End to a line's ends, Left and Right by
//                 characters (Ctrl: words); Shift with them selects
//   Ctrl+C        copies the caption, the whole text and the buttons, as a Windows box copies them
// The text is broken into lines at the box's width; assistive technology reads those lines, and
// the text whole as the label's name. A text taller than about two thirds of the screen is shown
// in a scrolled panel (Page Up, Page Down, Ctrl+Home and Ctrl+End scroll it, and it follows the
// caret), so that the box and its buttons fit.

#include <string>
#include <string_view>

#include "app/desktop.h"

namespace dat::gtk {

Answer RunMessageBox(std::string_view text, std::string_view caption, Buttons buttons);

// What Ctrl+C copies from a box: its caption, text and buttons' names between dashed lines.
std::string CopiedText(std::string_view caption, std::string_view text, Buttons buttons);

}  // namespace dat::gtk
