#pragma once
// FLTK windows built from the layouts of app/layout.h: twips become pixels at the desktop's dots
// per inch (DesktopDpi: 15 twips a pixel at 96), the fonts
// become their Liberation Sans substitutes, and each control kind gets a widget that draws the
// way its Windows counterpart does.

#include <FL/Enumerations.H>

#include <memory>
#include <string_view>

#include "app/layout.h"

class Fl_Double_Window;

namespace dat::fltk {

// Sets the colours and fonts every window of the program uses, and reads the desktop's scale.
// Call once, after the display is open and before any window is made.
void InitialiseLook();

// An FLTK font and its pixel size for a layout font: "Arial", "MS Sans Serif" and the default
// dialog font (an empty face) become Liberation Sans, which is metric-compatible with Arial;
// other faces are asked of fontconfig by name. Points become pixels at the desktop's dots per
// inch.
struct PixelFont {
  Fl_Font face;
  Fl_Fontsize size;
};
PixelFont ResolveFont(const FontSpec& font);

// The font of message boxes and their buttons (the desktop's message font, 9 pt).
PixelFont MessageFont();

// Draws `text` from the top-left of the box, broken at spaces to the box's width and cut at its
// edges, as a Windows label does. The font must be current.
void DrawWrappedText(std::string_view text, const PixelFont& font, int x, int y, int w, int h);

// A hidden window with the layout's client size, placement, caption and controls. Windows
// without a title bar get no decoration from the window manager; those that are not sizable draw
// a fixed dialog border, three pixels wide at 96 dpi, around their client area, inside their X window.
// Nothing is shown.
std::unique_ptr<Fl_Double_Window> BuildWindow(const WindowLayout& layout);

// The screen's area (the first screen's).
ScreenBox ScreenArea();

// Moves a window to its layout's place: its client area's top-left corner at the fixed place, or
// the whole window centred on the screen.
void PlaceWindow(Fl_Double_Window& window, const WindowLayout& layout);

}  // namespace dat::fltk
