#pragma once
// The desktop's scale, taken as GTK programs take it, so that our windows grow with the rest of
// the user's desktop: from the X resource Xft.dpi (the font resolution a desktop sets for its
// scale: 192 at 200%) and GDK_SCALE (GTK's whole-number window scale) where set.

#include <string_view>

namespace dat::fltk {

// The dots per inch to lay our windows out at, from the texts of Xft.dpi and GDK_SCALE (each
// empty where unset):
//   Xft.dpi a number                          -> its value, rounded, but never below 96
//   Xft.dpi unset or not a number             -> 96
//   GDK_SCALE a whole number from 1 up        -> at least 96 x GDK_SCALE
//   GDK_SCALE unset, fractional or below 1    -> ignored
// So Xft.dpi 192 with or without GDK_SCALE=2 (a desktop at 200%) is 192, not 384, and
// GDK_SCALE=2 alone doubles a 96-dpi desktop. Anything above kMaxDesktopDpi counts as that.
inline constexpr int kMaxDesktopDpi = 96 * 8;
int DpiFromSettings(std::string_view xft_dpi, std::string_view gdk_scale);

// The desktop's dots per inch: Xft.dpi from the display's resources, GDK_SCALE from the
// environment, read on the first call, which must come after the display is open.
int DesktopDpi();

}  // namespace dat::fltk
