#pragma once
// The program's message box: a small modal window in the manner of the Windows one. The caption
// on the title bar, the text (left, broken at line ends and to a sensible width), no icon, and the
// buttons bottom-right: Yes No, Retry Cancel, or OK. The first button has the focus and is the
// default; Return presses the focused button, Escape and the close box answer No, Cancel or OK.
// The box is sized to its text and centred on the screen. Ctrl+C (or Ctrl+Insert) copies its
// caption, text and buttons to the clipboard, as the Windows box does.

#include <string_view>

#include "app/desktop.h"

namespace dat::fltk {

Answer RunMessageBox(std::string_view text, std::string_view caption, Buttons buttons);

}  // namespace dat::fltk
