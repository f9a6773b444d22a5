#include "platform/gtk/gtk_desktop.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "app/copy_path.h"
#include "app/layout.h"
#include "convert/run_time_error.h"
#include "platform/gtk/layout_window.h"
#include "platform/gtk/message_box.h"

namespace dat::gtk {
namespace {

bool IsExistingFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !std::filesystem::is_directory(path, error);
}

bool IsExistingFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// A name longer than any file system allows (NAME_MAX is 255 bytes): no file can have it.
constexpr std::size_t kNoFileNameLength = 256;

// What is wrong with a chosen file under the settings' "must exist" rules; empty when nothing is.
std::string Problem(const OpenFileSettings& settings, const std::filesystem::path& file) {
  if (settings.file_must_exist && !IsExistingFile(file)) {
    return "File not found.\nCheck the file name and try again.";
  }
  if (settings.path_must_exist && !IsExistingFolder(file.parent_path())) {
    return "Path does not exist.\nCheck the path and try again.";
  }
  return {};
}

std::vector<std::filesystem::path> ChosenFiles(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> files;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* name = names; name != nullptr; name = name->next) {
    files.emplace_back(static_cast<const char*>(name->data));
  }
  g_slist_free_full(names, g_free);
  return files;
}

// Runs the main loop for `duration`: whatever it has to do meanwhile is done.
void RunMainLoopFor(std::chrono::milliseconds duration) {
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, duration.count())),
      +[](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      loop);
  g_main_loop_run(loop);
}

// Runs the main loop while it has work waiting: events, requests, whatever is due.
void RunPendingWork() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

std::string AnyCasePattern(std::string_view pattern) {
  std::string any_case;
  for (const char c : pattern) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u) && u < 0x80) {
      any_case += '[';
      any_case += static_cast<char>(std::tolower(u));
      any_case += static_cast<char>(std::toupper(u));
      any_case += ']';
    } else {
      any_case += c;
    }
  }
  return any_case;
}

GtkDesktop::GtkDesktop() : display_tells_pending_(GDK_IS_X11_DISPLAY(gdk_display_get_default())) {}

GtkDesktop::~GtkDesktop() {
  if (wait_ != nullptr) gtk_widget_destroy(wait_);
}

bool GtkDesktop::ShowSplashFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  GtkWidget* splash = BuildLayoutWindow(kSplashLayout);
  gtk_window_set_keep_above(GTK_WINDOW(splash), TRUE);
  ShowPainted(splash);
  gtk_window_present(GTK_WINDOW(splash));
  RunMainLoopFor(std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now()));
  gtk_widget_destroy(splash);
  return true;  // it has no close handler: only the time ends it
}

// GTK's dialogs and boxes need no owner window: the never-shown Form1 has nothing to do here.
void GtkDesktop::LoadForm1() {}

void GtkDesktop::SetOpenFileSettings(const OpenFileSettings& settings) { settings_ = settings; }

std::vector<std::filesystem::path> GtkDesktop::ShowOpenFileDialog() {
  std::filesystem::path preset = settings_.file;
  for (;;) {
    const std::vector<std::filesystem::path> files = ShowChooser(preset);
    std::string problem;
    std::filesystem::path refused;
    for (const std::filesystem::path& file : files) {
      problem = Problem(settings_, file);
      if (!problem.empty()) {
        refused = file;
        break;
      }
    }
    if (problem.empty()) return files;
    // As the chooser of Windows does: say what is wrong and let the user choose again.
    RunMessageBox(PathText(refused) + "\n" + problem, settings_.title, Buttons::kOk);
    preset = refused;
  }
}

std::vector<std::filesystem::path> GtkDesktop::ShowChooser(const std::filesystem::path& preset) {
  g_autoptr(GtkFileChooserNative) native = gtk_file_chooser_native_new(
      settings_.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  if (native == nullptr) {
    throw RunTimeError(DialogFailureNumber(kDialogCannotStart), "the file dialog failed");
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, settings_.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const std::vector<std::string> patterns = FilterPatterns(settings_.filter_pattern);
  if (!patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, settings_.filter_description.c_str());
    for (const std::string& pattern : patterns) {
      gtk_file_filter_add_pattern(filter, AnyCasePattern(pattern).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  std::error_code error;
  const std::filesystem::path folder =
      preset.empty() ? std::filesystem::current_path(error) : preset.parent_path();
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  // GTK selects the folder's first file unless it is told which to select: with no file offered
  // it is told to select a name no file can have, so nothing is selected and Return chooses
  // nothing.
  const std::filesystem::path selected =
      preset.empty() ? folder / std::string(kNoFileNameLength, '-') : preset;
  gtk_file_chooser_select_filename(chooser, selected.c_str());

  std::vector<std::filesystem::path> files;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    files = ChosenFiles(chooser);
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
  RunPendingWork();
  gdk_display_flush(gdk_display_get_default());
  return files;
}

Answer GtkDesktop::ShowMessage(std::string_view text, std::string_view caption, Buttons buttons) {
  return RunMessageBox(text, caption, buttons);
}

void GtkDesktop::ShowWait() {
  if (wait_ == nullptr) {
    wait_ = BuildLayoutWindow(kWaitLayout);
    // Assistive technology speaks it as it shows, as a notification (its name and its text): the
    // pause that follows delivers no window event, its activation among them.
    atk_object_set_role(gtk_widget_get_accessible(wait_), ATK_ROLE_NOTIFICATION);
  }
  ShowPainted(wait_);
  // It takes the keyboard, as a window shown modeless does: what is typed meanwhile comes to the
  // program, which throws it away with the window, and the next box takes the keyboard back.
  gtk_window_present(GTK_WINDOW(wait_));
}

void GtkDesktop::UnloadWait() {
  if (wait_ == nullptr) return;
  // What was typed or clicked while the window was up goes with it: every event the display has
  // sent by now is taken, input dropped, the rest delivered.
  gdk_display_sync(gtk_widget_get_display(wait_));
  for (;;) {
    g_autoptr(GdkEvent) event = gdk_event_get();
    if (event == nullptr) break;
    switch (event->type) {
      case GDK_KEY_PRESS:
      case GDK_KEY_RELEASE:
      case GDK_BUTTON_PRESS:
      case GDK_2BUTTON_PRESS:
      case GDK_3BUTTON_PRESS:
      case GDK_BUTTON_RELEASE:
      case GDK_MOTION_NOTIFY:
      case GDK_SCROLL:
      case GDK_TOUCH_BEGIN:
      case GDK_TOUCH_UPDATE:
      case GDK_TOUCH_END:
        break;
      default:
        gtk_main_do_event(event);
        break;
    }
  }
  gtk_widget_destroy(wait_);
  wait_ = nullptr;
  gdk_display_flush(gdk_display_get_default());
}

void GtkDesktop::ProcessPendingEvents() {
  // Called before each macro line of every copy made. A round of the main loop asks each of its
  // sources whether it has work and polls every connection; on X11, asking the display whether an
  // event waits costs a fraction of that, so a round is made when one waits, and at least once in
  // kOtherWorkPeriod for the loop's other work (assistive technology's requests, redrawing).
  // Wayland's GDK cannot tell before its own source has read the connection: there every call
  // makes a round.
  const auto now = std::chrono::steady_clock::now();
  if (display_tells_pending_ && now < next_round_ && !gdk_events_pending()) return;
  next_round_ = now + kOtherWorkPeriod;
  RunPendingWork();
}

void GtkDesktop::Sleep(std::chrono::milliseconds duration) {
  // No window event is delivered meanwhile: each is held, and put back in its order when the
  // pause is over. Assistive technology is still answered (the please-wait window is read out
  // while it is up), as its requests come on the session's accessibility bus, not the display.
  std::vector<GdkEvent*> held;
  gdk_event_handler_set(
      +[](GdkEvent* event, gpointer data) {
        static_cast<std::vector<GdkEvent*>*>(data)->push_back(gdk_event_copy(event));
      },
      &held, nullptr);
  RunMainLoopFor(duration);
  gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr,
                        nullptr);
  for (GdkEvent* event : held) {
    gdk_event_put(event);
    gdk_event_free(event);
  }
}

}  // namespace dat::gtk
