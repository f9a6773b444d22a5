// dat-converter: the Linux desktop program. It reads no environment variables of its own; FLTK's
// user preferences (e.g. its file chooser option) apply as to every FLTK program.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>

#include "app/startup.h"
#include "datfile/declarations.h"
#include "platform/fltk/fltk_desktop.h"
#include "platform/fltk/fltk_preferences.h"
#include "platform/fltk/layout_window.h"

int main() {
  dat::fltk::ReadFltkPreferences();
  fl_open_display();
  Fl_Window::default_xclass("dat-converter");
  dat::fltk::InitialiseLook();

  static dat::Declarations tables;
  dat::fltk::FltkDesktop desktop;
  const int status = dat::RunProgram(desktop, tables);
  std::exit(status);
}
