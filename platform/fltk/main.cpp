// dat-converter: the Linux desktop program. Its arguments are the files to convert first (the
// menu entry passes the files opened with it); without any it asks for a file. It reads no
// environment variables of its own; FLTK's user preferences (e.g. its file chooser option) apply
// as to every FLTK program.

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/startup.h"
#include "platform/fltk/fltk_desktop.h"
#include "platform/fltk/fltk_preferences.h"
#include "platform/fltk/layout_window.h"

int main(int argc, char** argv) {
  // A file-size limit fails the copy's write (the failure box tells it) instead of killing the
  // program with the copy's temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  dat::fltk::ReadFltkPreferences();
  const std::vector<std::filesystem::path> given_files(argv + 1, argv + argc);
  fl_open_display();
  Fl_Window::default_xclass("dat-converter");
  dat::fltk::InitialiseLook();

  dat::fltk::FltkDesktop desktop;
  const int status = dat::RunProgram(desktop, dat::SystemCodePage(), given_files);
  std::exit(status);
}
