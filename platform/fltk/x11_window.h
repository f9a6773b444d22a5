#pragma once
// The few things our windows need from X11 that FLTK 1.3 does not offer: the window-manager
// hints of borderless windows and of message boxes, explicit activation, dropping input given
// while no events were handled, and showing a window fully painted.

#include <string_view>

class Fl_Window;

namespace dat::fltk {

// Gets ready what the hints below need of the server. Call before show(): once a window is
// shown, nothing may ask the server anything until its hints are set.
void PrepareWindowHints();

// Hints for a borderless window of ours: the given _NET_WM_WINDOW_TYPE (e.g.
// "_NET_WM_WINDOW_TYPE_SPLASH"), no taskbar or pager entry. Call right after show(): the
// properties then reach the server in the same batch as the map request, before a window
// manager can act on it.
void SetBorderlessHints(Fl_Window& window, const char* window_type);

// Hints for a message box: a dialog window (_NET_WM_WINDOW_TYPE_DIALOG) that the window manager
// lets the user move and close but not minimise, maximise or resize (_MOTIF_WM_HINTS). Call right
// after show(), as above.
void SetDialogHints(Fl_Window& window);

// Drops the key presses, clicks and pointer motions that have reached the program and wait to be
// handled, whichever of its windows they went to.
void DiscardPendingInput();

// WM_WINDOW_ROLE: which of our windows this is ("Splash", "Wait", "MessageBox").
void SetWindowRole(Fl_Window& window, std::string_view role);

// For a window just shown: returns only when it is mapped and its contents have reached the
// server, so it is on the screen even if no events are processed for a while afterwards.
void WaitUntilPainted(Fl_Window& window);

// Makes a shown window the active one: through the window manager when there is one (EWMH),
// otherwise by giving it the input focus directly.
void ActivateWindow(Fl_Window& window);

}  // namespace dat::fltk
