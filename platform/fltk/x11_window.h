#pragma once
// The few things our windows need from X11 that FLTK 1.3 does not offer: the window-manager
// hints of borderless windows, explicit activation, and showing a window fully painted.

#include <string_view>

class Fl_Window;

namespace dat::fltk {

// Hints for a borderless window of ours: the given _NET_WM_WINDOW_TYPE (e.g.
// "_NET_WM_WINDOW_TYPE_SPLASH"), no taskbar or pager entry. Call right after show(): the
// properties then reach the server in the same batch as the map request, before a window
// manager can act on it.
void SetBorderlessHints(Fl_Window& window, const char* window_type);

// WM_WINDOW_ROLE: which of our windows this is ("Splash", "Wait", "MessageBox").
void SetWindowRole(Fl_Window& window, std::string_view role);

// For a window just shown: returns only when it is mapped and its contents have reached the
// server, so it is on the screen even if no events are processed for a while afterwards.
void WaitUntilPainted(Fl_Window& window);

// Makes a shown window the active one: through the window manager when there is one (EWMH),
// otherwise by giving it the input focus directly.
void ActivateWindow(Fl_Window& window);

}  // namespace dat::fltk
