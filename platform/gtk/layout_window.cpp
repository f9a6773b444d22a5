#include "platform/gtk/layout_window.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/text_wrap.h"

namespace dat::gtk {
namespace {

constexpr const char* kSubstituteFamily = "Liberation Sans";
constexpr double kDefaultDialogPoints = 8;

// The 3-D greys of the windows' design: button face, shadow, highlight, light and dark shadow.
constexpr double kButtonFace = 240 / 255.0;
constexpr double kButtonShadow = 160 / 255.0;
constexpr double kButtonHighlight = 1.0;
constexpr double kButtonLight = 227 / 255.0;
constexpr double kButtonDarkShadow = 105 / 255.0;

// The width of a fixed dialog border, as Windows draws it around a window without a title bar:
// two lines of raised edge, then one of button face.
constexpr int kDialogFrame = 3;

// Twips to GTK units: pixels at 96 dots per inch, which GTK scales for the desktop.
int Units(int twips) { return TwipsToPixels(twips, kDesignDpi); }

int FrameOf(const WindowLayout& layout) {
  return !layout.title_bar && !layout.sizable ? kDialogFrame : 0;
}

bool SameFace(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// The font that stands in for a layout's font.
PangoFontDescription* FontFor(const FontSpec& font) {
  PangoFontDescription* description = pango_font_description_new();
  const bool substitute =
      font.face.empty() || SameFace(font.face, "Arial") || SameFace(font.face, "MS Sans Serif");
  pango_font_description_set_family(
      description, substitute ? kSubstituteFamily : std::string(font.face).c_str());
  const double points = font.face.empty() && font.points == 0 ? kDefaultDialogPoints : font.points;
  pango_font_description_set_size(description, static_cast<int>(points * PANGO_SCALE));
  pango_font_description_set_weight(description,
                                    font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  return description;
}

// What the window's own drawing needs: the rectangles of its frames and picture boxes, in the
// window's units.
struct Box {
  int x, y, w, h;
};
struct Drawing {
  int border = 0;
  std::vector<Box> frames;
  std::vector<Box> pictures;
  int frame_top = 0;  // where a frame's edge starts below its top: mid-way down its caption line
};

void Rectangle(cairo_t* cr, double grey, double x, double y, double w, double h) {
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// An etched edge: a sunken line outside a raised one.
void DrawEtchedEdge(cairo_t* cr, const Box& b) {
  Rectangle(cr, kButtonShadow, b.x, b.y, b.w - 1, 1);
  Rectangle(cr, kButtonShadow, b.x, b.y, 1, b.h - 1);
  Rectangle(cr, kButtonShadow, b.x, b.y + b.h - 2, b.w - 1, 1);
  Rectangle(cr, kButtonShadow, b.x + b.w - 2, b.y, 1, b.h - 1);
  Rectangle(cr, kButtonHighlight, b.x + 1, b.y + 1, b.w - 3, 1);
  Rectangle(cr, kButtonHighlight, b.x + 1, b.y + 1, 1, b.h - 3);
  Rectangle(cr, kButtonHighlight, b.x, b.y + b.h - 1, b.w, 1);
  Rectangle(cr, kButtonHighlight, b.x + b.w - 1, b.y, 1, b.h);
}

// A thin sunken edge, one unit wide.
void DrawThinSunkenEdge(cairo_t* cr, const Box& b) {
  Rectangle(cr, kButtonShadow, b.x, b.y, b.w - 1, 1);
  Rectangle(cr, kButtonShadow, b.x, b.y, 1, b.h - 1);
  Rectangle(cr, kButtonHighlight, b.x + 1, b.y + b.h - 1, b.w - 1, 1);
  Rectangle(cr, kButtonHighlight, b.x + b.w - 1, b.y + 1, 1, b.h - 1);
}

// The logo drawn for a window scale (1, or 2 and more), read once by gdk-pixbuf from the program's
// resources: its transparent pixels let the window's button face show. Null when it cannot be
// read (said on standard error).
cairo_surface_t* LogoSurface(int scale) {
  static std::map<int, cairo_surface_t*> logos;
  const int drawn = scale >= 2 ? 2 : 1;
  auto [found, added] = logos.try_emplace(drawn, nullptr);
  if (!added) return found->second;
  const char* path = drawn == 2 ? "/dat-converter/logo@2x.gif" : "/dat-converter/logo.gif";
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_resource(path, &error);
  if (pixbuf == nullptr) {
    std::fprintf(stderr, "dat-converter: the logo %s could not be read: %s\n", path,
                 error->message);
    return nullptr;
  }
  found->second = gdk_cairo_surface_create_from_pixbuf(pixbuf, drawn, nullptr);
  return found->second;
}

// Under the children: the frames' edges, and each picture box's edge with the logo from the
// top-left of its inside, cut at it.
gboolean DrawControls(GtkWidget* fixed, cairo_t* cr, gpointer data) {
  const auto& drawing = *static_cast<const Drawing*>(data);
  for (Box frame : drawing.frames) {
    frame.y += drawing.frame_top;
    frame.h -= drawing.frame_top;
    DrawEtchedEdge(cr, frame);
  }
  for (const Box& picture : drawing.pictures) {
    DrawThinSunkenEdge(cr, picture);
    cairo_surface_t* logo = LogoSurface(gtk_widget_get_scale_factor(fixed));
    if (logo == nullptr) continue;
    cairo_save(cr);
    cairo_rectangle(cr, picture.x + 1, picture.y + 1, picture.w - 2, picture.h - 2);
    cairo_clip(cr);
    cairo_set_source_surface(cr, logo, picture.x + 1, picture.y + 1);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  return FALSE;
}

// Over everything: the fixed dialog border, each band from the outside in.
gboolean DrawBorder(GtkWidget* window, cairo_t* cr, gpointer data) {
  const auto& drawing = *static_cast<const Drawing*>(data);
  if (drawing.border == 0) return FALSE;
  const int width = gtk_widget_get_allocated_width(window);
  const int height = gtk_widget_get_allocated_height(window);
  const struct {
    double top_left, bottom_right;
    int inset, thickness;
  } bands[] = {{kButtonLight, kButtonDarkShadow, 0, 1},
               {kButtonHighlight, kButtonShadow, 1, 1},
               {kButtonFace, kButtonFace, 2, drawing.border - 2}};
  for (const auto& band : bands) {
    const int x = band.inset, y = band.inset, t = band.thickness;
    const int w = width - 2 * band.inset, h = height - 2 * band.inset;
    if (t <= 0) continue;
    Rectangle(cr, band.top_left, x, y, w - t, t);           // top
    Rectangle(cr, band.top_left, x, y, t, h - t);           // left
    Rectangle(cr, band.bottom_right, x, y + h - t, w, t);   // bottom
    Rectangle(cr, band.bottom_right, x + w - t, y, t, h);   // right
  }
  return FALSE;
}

// The width of `text` in `font` as laid out, in units (fractions kept).
double TextWidth(GtkWidget* widget, const PangoFontDescription* font, std::string_view text) {
  g_autoptr(PangoLayout) layout = gtk_widget_create_pango_layout(widget, nullptr);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

// A label: its text from the top-left, in its font, broken at spaces to its width as a Windows
// label breaks it (or on one line, sized to its text); read by assistive technology as its text.
GtkWidget* Label(const ControlLayout& control) {
  const std::string text(control.text);
  GtkWidget* label = gtk_label_new(nullptr);
  g_autoptr(PangoFontDescription) font = FontFor(control.font);
  g_autoptr(PangoAttrList) attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(font));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_yalign(GTK_LABEL(label), 0);
  if (control.sized_to_text) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  } else {
    const std::vector<std::string> lines = WrapText(
        text, Units(control.width),
        [label, font](std::string_view part) { return TextWidth(label, font, part); });
    std::string broken;
    for (const std::string& line : lines) broken += (broken.empty() ? "" : "\n") + line;
    gtk_label_set_text(GTK_LABEL(label), broken.c_str());
    gtk_widget_set_size_request(label, Units(control.width), Units(control.height));
    atk_object_set_name(gtk_widget_get_accessible(label), text.c_str());
  }
  return label;
}

// The look of these windows: the button face behind black text, whatever the desktop's theme.
void StyleLayoutWindows() {
  static bool styled = false;
  if (styled) return;
  styled = true;
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider,
                                  "window.dat-layout { background-color: rgb(240,240,240); }\n"
                                  "window.dat-layout label { color: black; }\n",
                                  -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

GtkWidget* BuildLayoutWindow(const WindowLayout& layout) {
  StyleLayoutWindows();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "dat-layout");
  gtk_window_set_title(GTK_WINDOW(window), std::string(layout.caption).c_str());
  // Assistive technology names a window without a caption by the program's title.
  atk_object_set_name(gtk_widget_get_accessible(window),
                      std::string(layout.caption.empty() ? kProgramTitle : layout.caption).c_str());
  gtk_window_set_role(GTK_WINDOW(window), std::string(layout.name).c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), layout.sizable);
  if (!layout.title_bar) {
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
  }
  // No handlers: a close request (Alt+F4, the window manager) does nothing.
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_true), nullptr);

  auto* drawing = new Drawing;
  drawing->border = FrameOf(layout);
  g_object_set_data_full(G_OBJECT(window), "dat-drawing", drawing,
                         [](gpointer data) { delete static_cast<Drawing*>(data); });
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, Units(layout.width) + 2 * drawing->border,
                              Units(layout.height) + 2 * drawing->border);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  g_signal_connect(fixed, "draw", G_CALLBACK(DrawControls), drawing);
  g_signal_connect_after(window, "draw", G_CALLBACK(DrawBorder), drawing);

  // As with a group box, a frame's top line runs through the middle of its (empty) caption line.
  {
    g_autoptr(PangoFontDescription) font = FontFor(kDefaultDialogFont);
    g_autoptr(PangoLayout) text = gtk_widget_create_pango_layout(fixed, "Xg");
    pango_layout_set_font_description(text, font);
    int height = 0;
    pango_layout_get_pixel_size(text, nullptr, &height);
    drawing->frame_top = std::max(0, height / 2 - 1);
  }

  std::map<std::string_view, Box> containers;
  for (const ControlLayout& control : layout.controls) {
    Box origin{drawing->border, drawing->border, 0, 0};
    if (const auto found = containers.find(control.container); found != containers.end()) {
      origin = found->second;
    }
    const Box box{origin.x + Units(control.left), origin.y + Units(control.top),
                  Units(control.width), Units(control.height)};
    switch (control.kind) {
      case ControlKind::kFrame:
        containers.emplace(control.name, box);
        drawing->frames.push_back(box);
        break;
      case ControlKind::kPictureBox:
        drawing->pictures.push_back(box);
        break;
      case ControlKind::kLabel:
        gtk_fixed_put(GTK_FIXED(fixed), Label(control), box.x, box.y);
        break;
    }
  }

  const int border = drawing->border;
  const WindowPlace place =
      PlaceWindow(layout, kDesignDpi, FrameEdges{border, border, border, border}, ScreenBox{});
  if (layout.placement == Placement::kFixed) {
    gtk_window_move(GTK_WINDOW(window), place.box.x, place.box.y);
  } else if (layout.placement == Placement::kCentred) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  return window;
}

void ShowPainted(GtkWidget* window) {
  g_autoptr(GMainLoop) painting = g_main_loop_new(nullptr, FALSE);
  const gulong handler = g_signal_connect_after(
      window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return FALSE;
      }),
      painting);
  gtk_widget_show_all(window);
  g_main_loop_run(painting);
  g_signal_handler_disconnect(window, handler);
  // The frame drawn is handed to the display as the drawing ends; the display has it once it has
  // answered.
  gdk_display_sync(gtk_widget_get_display(window));
}

}  // namespace dat::gtk
