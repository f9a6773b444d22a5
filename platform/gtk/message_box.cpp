#include "platform/gtk/message_box.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "app/text_wrap.h"

namespace dat::gtk {
namespace {

// The box's measures, in GTK units (pixels at 96 dpi, scaled by GTK with the desktop).
constexpr int kTextLeft = 12;       // and right
constexpr int kTextTop = 24;        // and bottom, inside the panel
constexpr int kMaxTextWidth = 480;  // longer lines are broken at spaces
constexpr int kMinWidth = 180;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 8;
constexpr int kStripPadding = 11;   // around the buttons in the strip below the panel
// A box is at most this share of its monitor's height (the work area's): a taller text scrolls.
constexpr double kMaxHeightShare = 2.0 / 3.0;

struct ButtonSpec {
  const char* label;  // with its access key after "_"
  guint key;          // the access key's letter, lower case
  Answer answer;
};

// The buttons of a box, in their order; the default is the one DefaultAnswer names.
std::vector<ButtonSpec> ButtonsFor(Buttons buttons) {
  switch (buttons) {
    case Buttons::kYesNo:
      return {{"_Yes", GDK_KEY_y, Answer::kYes}, {"_No", GDK_KEY_n, Answer::kNo}};
    case Buttons::kRetryCancel:
      return {{"_Retry", GDK_KEY_r, Answer::kRetry}, {"_Cancel", GDK_KEY_c, Answer::kCancel}};
    case Buttons::kYesNoCancel:
      return {{"_Yes", GDK_KEY_y, Answer::kYes},
              {"_No", GDK_KEY_n, Answer::kNo},
              {"_Cancel", GDK_KEY_c, Answer::kCancel}};
    case Buttons::kOk:
      break;
  }
  return {{"_OK", GDK_KEY_o, Answer::kOk}};
}

// A box while it is shown.
struct Box {
  GtkDialog* dialog = nullptr;
  std::string copied;
  GtkAdjustment* scroll = nullptr;
  GtkLabel* text = nullptr;
  std::vector<int> line_starts;  // the character offset of each line of the text shown
  struct Entry {
    GtkWidget* button;
    guint key;
  };
  std::vector<Entry> buttons;
};

// The dialog's response for a button: its answer (GTK's own responses are all negative).
int ResponseFor(Answer answer) { return static_cast<int>(answer); }

// Scrolls the text by `pages` pages; a very large count goes to its start or its end.
void ScrollText(const Box& box, double pages) {
  const double page = gtk_adjustment_get_page_increment(box.scroll);
  gtk_adjustment_set_value(box.scroll, gtk_adjustment_get_value(box.scroll) + pages * page);
}

// The line of the text shown that holds the character at `offset`.
int LineOf(const Box& box, int offset) {
  const auto after = std::upper_bound(box.line_starts.begin(), box.line_starts.end(), offset);
  return static_cast<int>(after - box.line_starts.begin()) - 1;
}

// Where a line of the text shown ends: before its break, or at the text's end.
int LineEnd(const Box& box, int line) {
  return line + 1 < static_cast<int>(box.line_starts.size())
             ? box.line_starts[line + 1] - 1
             : g_utf8_strlen(gtk_label_get_text(box.text), -1);
}

// The caret's keys in the text that GTK's label does not take by lines (it moves by characters
// and words, and Home and End go to the whole text's ends): Up and Down go to the same character
// of the line before or after (or its end), Home and End to the line's ends; with Shift they
// select from where the selection started. Returns whether `key` is one of them.
bool MoveCaret(const Box& box, guint key, bool select) {
  AtkText* accessible = ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(box.text)));
  const int caret = atk_text_get_caret_offset(accessible);
  int start = caret;
  int end = caret;
  gtk_label_get_selection_bounds(box.text, &start, &end);
  const int anchor = caret == start ? end : start;
  const int line = LineOf(box, caret);
  const int last = static_cast<int>(box.line_starts.size()) - 1;
  int moved = caret;
  switch (key) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: {
      const bool up = key == GDK_KEY_Up || key == GDK_KEY_KP_Up;
      const int target = std::clamp(line + (up ? -1 : 1), 0, last);
      moved = std::min(box.line_starts[target] + caret - box.line_starts[line],
                       LineEnd(box, target));
      break;
    }
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home:
      moved = box.line_starts[line];
      break;
    case GDK_KEY_End:
    case GDK_KEY_KP_End:
      moved = LineEnd(box, line);
      break;
    default:
      return false;
  }
  gtk_label_select_region(box.text, select ? anchor : moved, moved);
  // The panel scrolls to show the caret's line (the text starts kTextTop down the panel).
  PangoLayout* layout = gtk_label_get_layout(box.text);
  const char* shown = pango_layout_get_text(layout);
  PangoRectangle place;
  pango_layout_index_to_pos(
      layout, static_cast<int>(g_utf8_offset_to_pointer(shown, moved) - shown), &place);
  const double top = kTextTop + static_cast<double>(place.y) / PANGO_SCALE;
  gtk_adjustment_clamp_page(box.scroll, top, top + static_cast<double>(place.height) / PANGO_SCALE);
  return true;
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  Box& box = *static_cast<Box*>(data);
  const GdkModifierType modifiers = gtk_accelerator_get_default_mod_mask();
  const guint state = event->state & modifiers;
  const guint key = gdk_keyval_to_lower(event->keyval);
  if (state == GDK_CONTROL_MASK && (key == GDK_KEY_c || key == GDK_KEY_Insert)) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), box.copied.c_str(), -1);
    return TRUE;
  }
  if ((state == 0 || state == GDK_SHIFT_MASK) && gtk_widget_has_focus(GTK_WIDGET(box.text)) &&
      MoveCaret(box, event->keyval, state == GDK_SHIFT_MASK)) {
    return TRUE;
  }
  constexpr double kWhole = 1e6;
  switch (event->keyval) {
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up:
      ScrollText(box, -1);
      return TRUE;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down:
      ScrollText(box, 1);
      return TRUE;
    case GDK_KEY_Home:
    case GDK_KEY_End:
      if (state != GDK_CONTROL_MASK) break;
      ScrollText(box, event->keyval == GDK_KEY_Home ? -kWhole : kWhole);
      return TRUE;
    default:
      break;
  }
  // An access key alone answers as Alt with it does (GTK's mnemonics take Alt+letter).
  if (state == 0) {
    for (const Box::Entry& entry : box.buttons) {
      if (entry.key == key) {
        gtk_button_clicked(GTK_BUTTON(entry.button));
        return TRUE;
      }
    }
  }
  return FALSE;
}

// The height the text's panel may take: the box within its share of the monitor, less the strip
// of buttons.
int MaxPanelHeight(GtkWidget* window) {
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  GdkRectangle area{0, 0, 1024, 768};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  const int strip = 2 * kStripPadding + kButtonHeight;
  return std::max(2 * kTextTop + 40, static_cast<int>(area.height * kMaxHeightShare) - strip);
}

// Draws a widget's background from its style (a box draws none of its own).
gboolean DrawBackground(GtkWidget* widget, cairo_t* cr, gpointer) {
  gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0,
                        gtk_widget_get_allocated_width(widget),
                        gtk_widget_get_allocated_height(widget));
  return FALSE;
}

// The text broken into the lines the box shows: at spaces (or inside a word longer than a line)
// to the box's width in the label's font. The label holds them as lines of its own, so that
// assistive technology reads the box line by line as it is shown.
std::string ShownLines(GtkWidget* label, std::string_view text) {
  g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(label, nullptr);
  const std::vector<std::string> lines =
      WrapText(text, kMaxTextWidth, [&layout](std::string_view part) {
        pango_layout_set_text(layout, part.data(), static_cast<int>(part.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        return static_cast<double>(logical.width) / PANGO_SCALE;
      });
  std::string shown;
  for (const std::string& line : lines) shown += (shown.empty() ? "" : "\n") + line;
  return shown;
}

// The text on its panel, in a scrolled area that is as tall as the text up to `max_height`. The
// text takes the focus (Tab and Shift+Tab reach it) and shows a caret there; it can be selected.
GtkWidget* TextPanel(std::string_view text, int max_height, Box& box) {
  GtkWidget* label = gtk_label_new(nullptr);
  const std::string shown = ShownLines(label, text);
  gtk_label_set_text(GTK_LABEL(label), shown.c_str());
  box.text = GTK_LABEL(label);
  box.line_starts = {0};
  int offset = 0;
  for (const char* c = shown.c_str(); *c != '\0'; c = g_utf8_next_char(c)) {
    ++offset;
    if (*c == '\n') box.line_starts.push_back(offset);
  }
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_start(label, kTextLeft);
  gtk_widget_set_margin_end(label, kTextLeft);
  gtk_widget_set_margin_top(label, kTextTop);
  gtk_widget_set_margin_bottom(label, kTextTop);
  // Reached from the keyboard, the text shows its caret at its start rather than all of it
  // selected: a reader goes on from its first line.
  g_signal_connect_after(label, "grab-focus", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                           gtk_label_select_region(GTK_LABEL(widget), 0, 0);
                         }),
                         nullptr);
  // Read out as the text it is, not as the lines it is broken into.
  atk_object_set_name(gtk_widget_get_accessible(label), std::string(text).c_str());

  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), max_height);
  // A scroll bar that shows whenever the text is longer than the panel, not only under the mouse.
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
  gtk_container_add(GTK_CONTAINER(scrolled), label);
  // The focus goes to the text and the buttons, not to the scrolled area: the box's own keys
  // scroll the text.
  gtk_widget_set_can_focus(scrolled, FALSE);
  box.scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));

  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(panel), GTK_STYLE_CLASS_VIEW);
  g_signal_connect(panel, "draw", G_CALLBACK(DrawBackground), nullptr);
  gtk_box_pack_start(GTK_BOX(panel), scrolled, TRUE, TRUE, 0);
  return panel;
}

// The window manager offers to move and close the box, nothing else.
void OnRealize(GtkWidget* window, gpointer) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  gdk_window_set_functions(gdk_window,
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(gdk_window, static_cast<GdkWMDecoration>(
                                             GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
}

// As the box shows, the focus is shown where it is: Enter's button is marked before any key.
void OnMap(GtkWidget* window, gpointer) { gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE); }

}  // namespace

std::string CopiedText(std::string_view caption, std::string_view text, Buttons buttons) {
  const std::string rule(27, '-');
  std::string copied = rule + "\n" + std::string(caption) + "\n" + rule + "\n" + std::string(text) +
                       "\n" + rule + "\n";
  for (const ButtonSpec& spec : ButtonsFor(buttons)) {
    for (const char* c = spec.label; *c != '\0'; ++c) {
      if (*c != '_') copied += *c;
    }
    copied += "   ";
  }
  return copied + "\n" + rule + "\n";
}

Answer RunMessageBox(std::string_view text, std::string_view caption, Buttons buttons) {
  Box box;
  box.copied = CopiedText(caption, text, buttons);

  // GTK's dialog: a modal loop of its own, Escape and the window's close answer its "deleted"
  // response, Enter its default.
  GtkWidget* window = gtk_dialog_new();
  box.dialog = GTK_DIALOG(window);
  gtk_window_set_title(GTK_WINDOW(window), std::string(caption).c_str());
  gtk_window_set_role(GTK_WINDOW(window), "MessageBox");
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  atk_object_set_role(gtk_widget_get_accessible(window), ATK_ROLE_ALERT);
  g_signal_connect(window, "realize", G_CALLBACK(OnRealize), nullptr);
  g_signal_connect(window, "map", G_CALLBACK(OnMap), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKey), &box);

  GtkWidget* column = gtk_dialog_get_content_area(box.dialog);
  gtk_container_set_border_width(GTK_CONTAINER(column), 0);
  gtk_box_set_spacing(GTK_BOX(column), 0);
  gtk_widget_set_size_request(column, kMinWidth, -1);
  gtk_box_pack_start(GTK_BOX(column), TextPanel(text, MaxPanelHeight(window), box), TRUE, TRUE,
                     0);

  const std::vector<ButtonSpec> specs = ButtonsFor(buttons);
  for (const ButtonSpec& spec : specs) {
    GtkWidget* button = gtk_dialog_add_button(box.dialog, spec.label, ResponseFor(spec.answer));
    gtk_widget_set_size_request(button, kButtonWidth, kButtonHeight);
    box.buttons.push_back({button, spec.key});
  }
  // The strip of buttons below the panel, with the box's own measures.
  GtkWidget* strip = gtk_widget_get_parent(box.buttons.front().button);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(strip), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(strip), kButtonGap);
  gtk_container_set_border_width(GTK_CONTAINER(strip), kStripPadding);
  gtk_widget_set_margin_top(strip, 0);
  gtk_widget_set_margin_bottom(strip, 0);
  gtk_widget_set_margin_start(strip, 0);
  gtk_widget_set_margin_end(strip, 0);

  const int default_response = ResponseFor(DefaultAnswer(buttons));
  gtk_dialog_set_default_response(box.dialog, default_response);
  GtkWidget* default_button = gtk_dialog_get_widget_for_response(box.dialog, default_response);
  // GNOME's mark of the action Enter takes.
  gtk_style_context_add_class(gtk_widget_get_style_context(default_button),
                              GTK_STYLE_CLASS_SUGGESTED_ACTION);

  gtk_widget_show_all(window);
  // The focus on the default button, and on the way to it in every container (Tab then goes on
  // from it).
  gtk_widget_grab_focus(default_button);
  const int response = gtk_dialog_run(box.dialog);
  gtk_widget_destroy(window);
  // The box is taken off the screen before whatever comes next.
  gdk_display_flush(gdk_display_get_default());
  for (const ButtonSpec& spec : specs) {
    if (ResponseFor(spec.answer) == response) return spec.answer;
  }
  return DismissedAnswer(buttons);
}

}  // namespace dat::gtk
