/*
 * Sets X11 properties and requests on FLTK windows through FLTK's display connection: the EWMH
 * window type and skip-taskbar and skip-pager states, the window role, a paint-and-sync wait, and
 * activation. Each setter that needs the X window returns early when fl_xid gives none, so they
 * only take effect after the window has been shown.
 */
#include "platform/fltk/x11_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <string>

namespace dat::fltk {
namespace {

// With only_if_exists False, the server creates the atom if it does not exist yet.
Atom Intern(const char* name) { return XInternAtom(fl_display, name, False); }

// True when a window manager that follows EWMH is running.
bool HaveEwmhManager() {
  // Reads at most one window id from the root's _NET_SUPPORTING_WM_CHECK property; only its
  // presence and type are checked, not the window it names.
  const Window root = RootWindow(fl_display, fl_screen);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(fl_display, root, Intern("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &remaining, &data);
  const bool found = status == Success && type == XA_WINDOW && count == 1;
  // The returned buffer is freed whenever one came back, including when the property had the wrong
  // type.
  if (data) XFree(data);
  return found;
}

}  // namespace

void SetBorderlessHints(Fl_Window& window, const char* window_type) {
  const Window xid = fl_xid(&window);
  if (!xid) return;
  Atom type = Intern(window_type);
  // PropModeReplace overwrites both properties, so any types or states set earlier are lost.
  XChangeProperty(fl_display, xid, Intern("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  Atom states[] = {Intern("_NET_WM_STATE_SKIP_TASKBAR"), Intern("_NET_WM_STATE_SKIP_PAGER")};
  XChangeProperty(fl_display, xid, Intern("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 2);
}

void SetWindowRole(Fl_Window& window, std::string_view role) {
  const Window xid = fl_xid(&window);
  if (!xid) return;
  const std::string text(role);
  XChangeProperty(fl_display, xid, Intern("WM_WINDOW_ROLE"), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
}

void WaitUntilPainted(Fl_Window& window) {
  // Waits for the first expose, then redraws, flushes and syncs, so the drawing has reached the
  // server before the call returns.
  window.wait_for_expose();
  window.redraw();
  Fl::flush();
  XSync(fl_display, False);
}

void ActivateWindow(Fl_Window& window) {
  const Window xid = fl_xid(&window);
  if (!xid) return;
  // Under an EWMH manager, activation is asked for with a _NET_ACTIVE_WINDOW message to the root;
  // otherwise the input focus is set directly.
  if (HaveEwmhManager()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = Intern("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // from an application
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  } else {
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
  }
  // Sends the queued requests without waiting for the server to answer.
  XFlush(fl_display);
}

}  // namespace dat::fltk
