// dat-converter: the Linux desktop program, on GTK 3. Its arguments are the files to convert first
// (the menu entry passes the files opened with it); without any it asks for a file. An option
// (--help, --version) is answered on standard output, without any window; "--" ends the options.
// GTK's own command-line options are not read: every argument that is not one of ours is a file.

#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/gtk/gtk_desktop.h"

int main(int argc, char** argv) {
  // A file-size limit fails the copy's write (the failure box tells it) instead of killing the
  // program with the copy's temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const std::optional<std::string> text = dat::OptionText(arguments, "dat-converter")) {
    const bool written = std::fputs((*text + "\n").c_str(), stdout) >= 0;
    return written && std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
  }
  g_set_prgname("dat-converter");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("dat-converter: cannot open the display\n", stderr);
    return EXIT_FAILURE;
  }
  const std::vector<std::filesystem::path> given_files =
      dat::FileArguments({arguments.begin(), arguments.end()});
  dat::gtk::GtkDesktop desktop;
  const int status =
      dat::RunProgram(desktop, dat::SystemCodePage(), dat::platform::System(), given_files);
  // What a box copied stays on the clipboard after the program: the desktop's clipboard manager
  // (where one runs) is handed it now.
  gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::exit(status);
}
