// dat-converter: the Linux desktop program.
//
// Environment: DAT_CONVERTER_FILE_CHOOSER=fltk always uses FLTK's own file chooser, even where
// the desktop offers a native one (the window tests rely on it).

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <string_view>

#include "app/startup.h"
#include "datfile/declarations.h"
#include "platform/fltk/fltk_desktop.h"
#include "platform/fltk/layout_window.h"

int main() {
  fl_open_display();
  Fl_Window::default_xclass("dat-converter");
  if (const char* chooser = std::getenv("DAT_CONVERTER_FILE_CHOOSER");
      chooser && std::string_view(chooser) == "fltk") {
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  }
  dat::fltk::InitialiseLook();

  static dat::Declarations tables;
  dat::fltk::FltkDesktop desktop;
  const int status = dat::RunProgram(desktop, tables);
  std::exit(status);
}
