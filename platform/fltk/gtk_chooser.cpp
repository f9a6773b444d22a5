#include "platform/fltk/gtk_chooser.h"

#include <FL/filename.H>
#include <dlfcn.h>

#include <algorithm>
#include <memory>

namespace dat::fltk {
namespace {

// The GTK types the dialog needs, as opaque pointers and plain values. The calls below have the
// same signatures in GTK 2 and 3.
using GtkWidget = void;
using GtkFileFilter = void;
using gboolean = int;
using gpointer = void*;

constexpr int kActionOpen = 0;          // GTK_FILE_CHOOSER_ACTION_OPEN
constexpr int kResponseAccept = -3;     // GTK_RESPONSE_ACCEPT
constexpr int kResponseCancel = -6;     // GTK_RESPONSE_CANCEL
constexpr int kFilterFilename = 1 << 0; // GTK_FILE_FILTER_FILENAME
constexpr std::size_t kNoFileNameLength = 256;  // NAME_MAX is 255 bytes

struct GtkFileFilterInfo {
  int contains;
  const char* filename;
  const char* uri;
  const char* display_name;
  const char* mime_type;
};
using FilterFunction = gboolean (*)(const GtkFileFilterInfo*, gpointer);

struct Gtk {
  gboolean (*init_check)(int*, char***);
  GtkWidget* (*file_chooser_dialog_new)(const char*, void*, int, const char*, ...);
  void (*dialog_set_default_response)(GtkWidget*, int);
  int (*dialog_run)(GtkWidget*);
  void (*file_chooser_set_current_folder)(GtkWidget*, const char*);
  gboolean (*file_chooser_select_filename)(GtkWidget*, const char*);
  char* (*file_chooser_get_filename)(GtkWidget*);
  void (*file_chooser_add_filter)(GtkWidget*, GtkFileFilter*);
  GtkFileFilter* (*file_filter_new)();
  void (*file_filter_set_name)(GtkFileFilter*, const char*);
  void (*file_filter_add_custom)(GtkFileFilter*, int, FilterFunction, gpointer, void (*)(gpointer));
  void (*widget_destroy)(GtkWidget*);
  void (*window_get_size)(GtkWidget*, int*, int*);
  void (*window_resize)(GtkWidget*, int, int);
  int (*screen_width)();
  int (*screen_height)();
  unsigned long (*signal_connect_data)(gpointer, const char*, void (*)(), gpointer, void (*)(gpointer, void*), int);
  gboolean (*events_pending)();
  gboolean (*main_iteration)();
  void (*flush)();
  void (*g_free)(gpointer);
};

template <class F>
bool Load(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// GTK, loaded and started on first use; null when it is not there or cannot reach the display.
const Gtk* LoadedGtk() {
  static const std::unique_ptr<Gtk> gtk = []() -> std::unique_ptr<Gtk> {
    void* library = nullptr;
    for (const char* name : {"libgtk-3.so.0", "libgtk-x11-2.0.so.0"}) {
      library = dlopen(name, RTLD_LAZY | RTLD_GLOBAL);
      if (library) break;
    }
    if (!library) return nullptr;
    auto loaded = std::make_unique<Gtk>();
    const bool complete =
        Load(library, "gtk_init_check", loaded->init_check) &&
        Load(library, "gtk_file_chooser_dialog_new", loaded->file_chooser_dialog_new) &&
        Load(library, "gtk_dialog_set_default_response", loaded->dialog_set_default_response) &&
        Load(library, "gtk_dialog_run", loaded->dialog_run) &&
        Load(library, "gtk_file_chooser_set_current_folder",
             loaded->file_chooser_set_current_folder) &&
        Load(library, "gtk_file_chooser_select_filename", loaded->file_chooser_select_filename) &&
        Load(library, "gtk_file_chooser_get_filename", loaded->file_chooser_get_filename) &&
        Load(library, "gtk_file_chooser_add_filter", loaded->file_chooser_add_filter) &&
        Load(library, "gtk_file_filter_new", loaded->file_filter_new) &&
        Load(library, "gtk_file_filter_set_name", loaded->file_filter_set_name) &&
        Load(library, "gtk_file_filter_add_custom", loaded->file_filter_add_custom) &&
        Load(library, "gtk_widget_destroy", loaded->widget_destroy) &&
        Load(library, "gtk_window_get_size", loaded->window_get_size) &&
        Load(library, "gtk_window_resize", loaded->window_resize) &&
        Load(library, "gdk_screen_width", loaded->screen_width) &&
        Load(library, "gdk_screen_height", loaded->screen_height) &&
        Load(library, "g_signal_connect_data", loaded->signal_connect_data) &&
        Load(library, "gtk_events_pending", loaded->events_pending) &&
        Load(library, "gtk_main_iteration", loaded->main_iteration) &&
        Load(library, "gdk_flush", loaded->flush) &&
        Load(library, "g_free", loaded->g_free);
    if (!complete || !loaded->init_check(nullptr, nullptr)) return nullptr;
    return loaded;
  }();
  return gtk.get();
}

// A file passes the filter when its name matches one of the patterns, letter case ignored.
gboolean MatchesPatterns(const GtkFileFilterInfo* info, gpointer data) {
  if (info == nullptr || info->filename == nullptr) return 0;
  const auto* patterns = static_cast<const std::vector<std::string>*>(data);
  const char* name = fl_filename_name(info->filename);
  for (const std::string& pattern : *patterns) {
    if (fl_filename_match(name, pattern.c_str())) return 1;
  }
  return 0;
}

// GTK sizes a new chooser from its font as it maps it (unless the user's settings keep a size),
// and on a scaled desktop that comes out larger than the screen. Connected to the dialog's "map"
// after GTK's own handlers, before the size reaches the server: a chooser that would not fit is
// made to fit within kLargestShare of the screen, in GTK's own units (which follow GDK_SCALE);
// one that fits keeps GTK's size.
constexpr double kLargestShare = 0.9;
constexpr int kConnectAfter = 1;  // G_CONNECT_AFTER
void FitToScreen(GtkWidget* dialog, gpointer data) {
  const Gtk& gtk = *static_cast<const Gtk*>(data);
  int width = 0, height = 0;
  gtk.window_get_size(dialog, &width, &height);
  const int largest_width = static_cast<int>(gtk.screen_width() * kLargestShare);
  const int largest_height = static_cast<int>(gtk.screen_height() * kLargestShare);
  if (width > largest_width || height > largest_height) {
    gtk.window_resize(dialog, std::min(width, largest_width), std::min(height, largest_height));
  }
}

}  // namespace

GtkChooserResult RunGtkChooser(const GtkChooserRequest& request) {
  const Gtk* gtk = LoadedGtk();
  if (gtk == nullptr) return {};
  GtkWidget* dialog =
      gtk->file_chooser_dialog_new(request.title.c_str(), nullptr, kActionOpen, "gtk-cancel",
                                   kResponseCancel, "gtk-open", kResponseAccept, nullptr);
  if (dialog == nullptr) return {};
  gtk->dialog_set_default_response(dialog, kResponseAccept);
  gtk->signal_connect_data(dialog, "map", reinterpret_cast<void (*)()>(FitToScreen),
                           const_cast<Gtk*>(gtk), nullptr, kConnectAfter);
  if (!request.patterns.empty()) {
    GtkFileFilter* filter = gtk->file_filter_new();
    gtk->file_filter_set_name(filter, request.filter_description.c_str());
    // The filter keeps the patterns until it goes with the dialog, before this returns.
    gtk->file_filter_add_custom(filter, kFilterFilename, MatchesPatterns,
                                const_cast<std::vector<std::string>*>(&request.patterns), nullptr);
    gtk->file_chooser_add_filter(dialog, filter);
  }
  gtk->file_chooser_set_current_folder(dialog, request.folder.c_str());
  // GTK selects the folder's first file unless it is given one to select. With no file chosen
  // before, it is given a name longer than any file system allows, which no file can have: it
  // selects nothing.
  const std::filesystem::path selected =
      request.file.empty() ? request.folder / std::string(kNoFileNameLength, '-') : request.file;
  gtk->file_chooser_select_filename(dialog, selected.c_str());

  GtkChooserResult result;
  result.shown = true;
  if (gtk->dialog_run(dialog) == kResponseAccept) {
    if (char* name = gtk->file_chooser_get_filename(dialog)) {
      result.file = std::filesystem::path(name);
      gtk->g_free(name);
    }
  }
  gtk->widget_destroy(dialog);
  while (gtk->events_pending()) gtk->main_iteration();
  // The requests that take the dialog away may still wait in GTK's own connection to the display
  // when no event was pending: sent and done before FLTK shows its next window, or the dialog
  // would stay on the screen behind it.
  gtk->flush();
  return result;
}

}  // namespace dat::fltk
