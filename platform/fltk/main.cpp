// dat-converter: the Linux desktop program. Its arguments are the files to convert first (the
// menu entry passes the files opened with it); without any it asks for a file.
//
// Environment: DAT_CONVERTER_FILE_CHOOSER=fltk always uses FLTK's own file chooser, even where
// the desktop offers a native one (the window tests rely on it).

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "datfile/declarations.h"
#include "platform/fltk/fltk_desktop.h"
#include "platform/fltk/layout_window.h"

int main(int argc, char** argv) {
  const std::vector<std::filesystem::path> given_files(argv + 1, argv + argc);
  fl_open_display();
  Fl_Window::default_xclass("dat-converter");
  if (const char* chooser = std::getenv("DAT_CONVERTER_FILE_CHOOSER");
      chooser && std::string_view(chooser) == "fltk") {
    Fl::option(Fl::OPTION_FNFC_USES_GTK, false);
  }
  dat::fltk::InitialiseLook();

  static dat::Declarations tables;
  dat::fltk::FltkDesktop desktop;
  const int status = dat::RunProgram(desktop, tables, given_files);
  std::exit(status);
}
