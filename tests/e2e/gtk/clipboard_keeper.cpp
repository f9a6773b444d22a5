// clipboard-keeper: the least of a desktop's clipboard manager, for the window tests. It owns the
// CLIPBOARD_MANAGER selection; when a program about to end asks it to save the clipboard
// (SAVE_TARGETS), it takes the clipboard's text (UTF8_STRING) from that program, becomes the
// clipboard's owner and answers; from then on it hands that text to whoever asks for it. It says
// "ready" on standard output once it owns CLIPBOARD_MANAGER, "kept N bytes" once it has saved a
// clipboard, and runs until it is killed.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

namespace {

struct Atoms {
  Atom manager, clipboard, save_targets, targets, utf8, kept;
};

// Waits for the answer to a conversion of `selection` to UTF8_STRING into `window`'s property
// `kept`; the text, empty when the owner refused.
std::string TakeText(Display* display, Window window, const Atoms& atoms, Time time) {
  XConvertSelection(display, atoms.clipboard, atoms.utf8, atoms.kept, window, time);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != SelectionNotify);
  if (event.xselection.property == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, atoms.kept, 0, 1 << 24, True, AnyPropertyType, &type,
                         &format, &count, &left, &data) == Success &&
      data != nullptr) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

void Answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
  XEvent answer{};
  answer.xselection.type = SelectionNotify;
  answer.xselection.display = request.display;
  answer.xselection.requestor = request.requestor;
  answer.xselection.selection = request.selection;
  answer.xselection.target = request.target;
  answer.xselection.property = property;
  answer.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &answer);
  XFlush(display);
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("clipboard-keeper: cannot open the display\n", stderr);
    return 1;
  }
  const Atoms atoms{XInternAtom(display, "CLIPBOARD_MANAGER", False),
                    XInternAtom(display, "CLIPBOARD", False),
                    XInternAtom(display, "SAVE_TARGETS", False),
                    XInternAtom(display, "TARGETS", False),
                    XInternAtom(display, "UTF8_STRING", False),
                    XInternAtom(display, "CLIPBOARD_KEEPER_TEXT", False)};
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, atoms.manager, window, CurrentTime);
  if (XGetSelectionOwner(display, atoms.manager) != window) {
    std::fputs("clipboard-keeper: another clipboard manager runs\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);

  std::string kept;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    if (request.selection == atoms.manager && request.target == atoms.save_targets) {
      kept = TakeText(display, window, atoms, request.time);
      XSetSelectionOwner(display, atoms.clipboard, window, request.time);
      Answer(display, request, request.property);
      std::printf("kept %zu bytes\n", kept.size());
      std::fflush(stdout);
    } else if (request.selection == atoms.clipboard && request.target == atoms.targets) {
      const Atom offered[] = {atoms.targets, atoms.utf8};
      XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 2);
      Answer(display, request, request.property);
    } else if (request.selection == atoms.clipboard && request.target == atoms.utf8) {
      XChangeProperty(display, request.requestor, request.property, atoms.utf8, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(kept.data()),
                      static_cast<int>(kept.size()));
      Answer(display, request, request.property);
    } else {
      Answer(display, request, None);
    }
  }
}
