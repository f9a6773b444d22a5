#include "platform/fltk/layout_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/gif_image.h"
#include "app/logo.h"
#include "app/text_wrap.h"
#include "platform/fltk/desktop_scale.h"

namespace dat::fltk {
namespace {

constexpr const char* kSubstituteFamily = "Liberation Sans";
constexpr double kMessageFontPoints = 9;

// The 3-D colours of current Windows desktops: button face, shadow, highlight, light and dark
// shadow.
constexpr unsigned char kButtonFace = 240;
constexpr unsigned char kButtonShadow = 160;
constexpr unsigned char kButtonHighlight = 255;
constexpr unsigned char kButtonLight = 227;
constexpr unsigned char kButtonDarkShadow = 105;

// Line breaks are decided on the font's design metrics: measured at this multiple of the size,
// the per-glyph rounding of the hinter no longer matters. The layouts were made with the
// metrics of Arial, which Liberation Sans shares.
constexpr int kDesignScale = 8;

int Px(int twips) { return TwipsToPixels(twips, DesktopDpi()); }

// The width of a fixed dialog border at 96 dpi, as Windows draws it around a window without a
// title bar: two lines of raised edge, then one of button face.
constexpr int kDialogFrame = 3;

// How far the window's client area lies inside its X window on each side.
int FrameOf(const WindowLayout& layout) {
  return !layout.title_bar && !layout.sizable ? ScaledPixels(kDialogFrame, DesktopDpi()) : 0;
}

bool SameFace(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

// The fontconfig family that stands in for a layout's face.
std::string FamilyFor(std::string_view face) {
  if (face.empty() || SameFace(face, "Arial") || SameFace(face, "MS Sans Serif")) {
    return kSubstituteFamily;
  }
  return std::string(face);
}

// An FLTK font number for a family and weight, registered on first use. FLTK keeps the name's
// pointer, so the names live as long as the program.
Fl_Font FaceNumber(const std::string& family, bool bold) {
  static std::deque<std::string> names;
  static std::map<std::string, Fl_Font> numbers;
  static Fl_Font next = FL_FREE_FONT;
  // FLTK's Xft names start with the variant: ' ' plain, 'B' bold.
  std::string name = (bold ? "B" : " ") + family;
  if (auto found = numbers.find(name); found != numbers.end()) return found->second;
  names.push_back(name);
  Fl::set_font(next, names.back().c_str());
  numbers.emplace(std::move(name), next);
  return next++;
}

Fl_Color Grey(unsigned char level) { return fl_rgb_color(level, level, level); }

// An etched edge: a sunken line outside a raised one.
void DrawEtchedEdge(int x, int y, int w, int h) {
  fl_color(Grey(kButtonShadow));
  fl_rect(x, y, w - 1, h - 1);
  fl_color(Grey(kButtonHighlight));
  fl_rect(x + 1, y + 1, w - 1, h - 1);
}

// A thin sunken edge, one pixel wide.
void DrawThinSunkenEdge(int x, int y, int w, int h) {
  fl_color(Grey(kButtonShadow));
  fl_yxline(x, y + h - 1, y, x + w - 1);
  fl_color(Grey(kButtonHighlight));
  fl_xyline(x + 1, y + h - 1, x + w - 1, y + 1);
}

// A frame: an etched group border with no caption. As with a group box, the top line runs
// through the middle of the caption's line, which here is empty. Children are clipped to it.
class FrameWidget : public Fl_Group {
 public:
  FrameWidget(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    end();
    color(FL_BACKGROUND_COLOR);
    const PixelFont font = ResolveFont(kDefaultDialogFont);
    fl_font(font.face, font.size);
    top_ = std::max(0, fl_height() / 2 - 1);
  }

 protected:
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    fl_rectf(x(), y(), w(), h(), color());
    DrawEtchedEdge(x(), y() + top_, w(), h() - top_);
    draw_children();
    fl_pop_clip();
  }

 private:
  int top_ = 0;
};

// The decoded logo laid onto the button face, where its transparent pixels show.
struct Logo {
  std::vector<unsigned char> rgb;
  std::unique_ptr<Fl_RGB_Image> image;
};

// The logo at the desktop's scale.
const Logo& LoadedLogo() {
  static const Logo logo = [] {
    Logo loaded;
    GifImage gif;
    std::string error;
    if (!DecodeGif(LogoGif(), gif, &error)) {
      std::fprintf(stderr, "dat-converter: the logo could not be decoded: %s\n", error.c_str());
      return loaded;
    }
    uchar face_r = 0, face_g = 0, face_b = 0;
    Fl::get_color(FL_BACKGROUND_COLOR, face_r, face_g, face_b);
    const std::uint32_t face = (std::uint32_t{face_r} << 16) | (std::uint32_t{face_g} << 8) | face_b;
    const Picture picture = ScaledOnBackground(gif, face, DesktopDpi());
    loaded.rgb.reserve(picture.pixels.size() * 3);
    for (const std::uint32_t rgb : picture.pixels) {
      loaded.rgb.push_back(static_cast<unsigned char>(rgb >> 16));
      loaded.rgb.push_back(static_cast<unsigned char>(rgb >> 8));
      loaded.rgb.push_back(static_cast<unsigned char>(rgb));
    }
    loaded.image =
        std::make_unique<Fl_RGB_Image>(loaded.rgb.data(), picture.width, picture.height, 3);
    return loaded;
  }();
  return logo;
}

// A picture box: thin sunken edge, the logo at the desktop's scale from the top-left of its
// inside, cut at it.
class PictureBoxWidget : public Fl_Widget {
 public:
  PictureBoxWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
    color(FL_BACKGROUND_COLOR);
  }

 protected:
  void draw() override {
    fl_rectf(x(), y(), w(), h(), color());
    DrawThinSunkenEdge(x(), y(), w(), h());
    const int ix = x() + 1;
    const int iy = y() + 1;
    const int iw = w() - 2;
    const int ih = h() - 2;
    const Logo& logo = LoadedLogo();
    if (!logo.image || iw <= 0 || ih <= 0) return;
    fl_push_clip(ix, iy, iw, ih);
    logo.image->draw(ix, iy, std::min(iw, logo.image->w()), std::min(ih, logo.image->h()), 0, 0);
    fl_pop_clip();
  }
};

// A label: opaque button face, its text broken at spaces to its width and cut at its edges.
class LabelWidget : public Fl_Widget {
 public:
  LabelWidget(int x, int y, int w, int h, std::string_view text, PixelFont font)
      : Fl_Widget(x, y, w, h), text_(text), font_(font) {
    color(FL_BACKGROUND_COLOR);
  }

 protected:
  void draw() override {
    fl_rectf(x(), y(), w(), h(), color());
    DrawWrappedText(text_, font_, x(), y(), w(), h());
  }

 private:
  std::string text_;
  PixelFont font_;
};

// A window without a title bar that draws its own fixed dialog border around the client area:
// a raised edge of two lines, then button face. It is drawn over whatever the controls draw into
// it, as the client area cuts off its controls at its edge. At the desktop's scale each line is
// a scaled pixel thick, and the button face fills the rest of the border.
class DialogFrameWindow : public Fl_Double_Window {
 public:
  using Fl_Double_Window::Fl_Double_Window;

 protected:
  void draw() override {
    Fl_Double_Window::draw();
    const int line = ScaledPixels(1, DesktopDpi());
    const int border = ScaledPixels(kDialogFrame, DesktopDpi());
    // Each band from the outside in: its top-left and bottom-right colours, inset and thickness.
    const struct {
      unsigned char top_left, bottom_right;
      int inset, thickness;
    } bands[] = {{kButtonLight, kButtonDarkShadow, 0, line},
                 {kButtonHighlight, kButtonShadow, line, line},
                 {kButtonFace, kButtonFace, 2 * line, border - 2 * line}};
    for (const auto& band : bands) {
      const int x = band.inset, y = band.inset, t = band.thickness;
      const int w = this->w() - 2 * band.inset, h = this->h() - 2 * band.inset;
      if (t <= 0) continue;
      fl_rectf(x, y, w - t, t, Grey(band.top_left));          // top
      fl_rectf(x, y, t, h - t, Grey(band.top_left));          // left
      fl_rectf(x, y + h - t, w, t, Grey(band.bottom_right));  // bottom
      fl_rectf(x + w - t, y, t, h, Grey(band.bottom_right));  // right
    }
  }
};

// The width of `text` in `font` on the font's design metrics, as lines are broken (changes the
// current font).
double DesignWidth(std::string_view text, const PixelFont& font) {
  fl_font(font.face, font.size * kDesignScale);
  return fl_width(text.data(), static_cast<int>(text.size())) / kDesignScale;
}

}  // namespace

void InitialiseLook() {
  Fl::background(kButtonFace, kButtonFace, kButtonFace);
  Fl::foreground(0, 0, 0);
  Fl::visible_focus(1);
  DesktopDpi();
}

PixelFont ResolveFont(const FontSpec& font) {
  const double points = font.face.empty() && font.points == 0 ? 8 : font.points;
  return {FaceNumber(FamilyFor(font.face), font.bold),
          static_cast<Fl_Fontsize>(PointsToPixels(points, DesktopDpi()))};
}

PixelFont MessageFont() {
  return {FaceNumber(kSubstituteFamily, false),
          static_cast<Fl_Fontsize>(PointsToPixels(kMessageFontPoints, DesktopDpi()))};
}

void DrawWrappedText(std::string_view text, const PixelFont& font, int x, int y, int w, int h) {
  const std::vector<std::string> lines =
      WrapText(text, w, [&font](std::string_view part) { return DesignWidth(part, font); });
  fl_font(font.face, font.size);
  fl_color(FL_FOREGROUND_COLOR);
  fl_push_clip(x, y, w, h);
  const int ascent = fl_height() - fl_descent();
  int top = y;
  for (const std::string& line : lines) {
    if (top >= y + h) break;
    fl_draw(line.data(), static_cast<int>(line.size()), x, top + ascent);
    top += fl_height();
  }
  fl_pop_clip();
}

std::unique_ptr<Fl_Double_Window> BuildWindow(const WindowLayout& layout) {
  Fl_Group::current(nullptr);
  const int border = FrameOf(layout);
  const int outer_w = Px(layout.width) + 2 * border;
  const int outer_h = Px(layout.height) + 2 * border;
  auto window = border > 0 ? std::make_unique<DialogFrameWindow>(outer_w, outer_h)
                           : std::make_unique<Fl_Double_Window>(outer_w, outer_h);
  window->end();
  window->copy_label(std::string(layout.caption).c_str());
  window->color(FL_BACKGROUND_COLOR);
  if (!layout.title_bar) window->border(0);
  if (layout.sizable) window->resizable(window.get());
  // These windows have no handlers: Escape or a close request from the window manager, which
  // FLTK would answer by hiding the window, do nothing.
  window->callback([](Fl_Widget*, void*) {});

  std::map<std::string_view, Fl_Group*> containers;
  for (const ControlLayout& control : layout.controls) {
    Fl_Group* parent = window.get();
    if (!control.container.empty()) {
      const auto found = containers.find(control.container);
      if (found != containers.end()) parent = found->second;
    }
    // FLTK places every widget relative to its window, whose client area starts inside the
    // border.
    const int x = (parent == window.get() ? border : parent->x()) + Px(control.left);
    const int y = (parent == window.get() ? border : parent->y()) + Px(control.top);
    const int w = Px(control.width);
    const int h = Px(control.height);
    Fl_Widget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::kFrame: {
        auto* frame = new FrameWidget(x, y, w, h);
        containers.emplace(control.name, frame);
        widget = frame;
        break;
      }
      case ControlKind::kPictureBox:
        widget = new PictureBoxWidget(x, y, w, h);
        break;
      case ControlKind::kLabel:
        if (control.sized_to_text) {
          // One line, the width and height of the text in its font: as wide as its glyphs
          // are drawn, and as its line is measured when broken (the two differ by the hinter's
          // rounding, by more as the font grows).
          const PixelFont font = ResolveFont(control.font);
          const double measured = DesignWidth(control.text, font);
          fl_font(font.face, font.size);
          const std::string text(control.text);
          const double drawn = fl_width(text.c_str());
          widget = new LabelWidget(x, y, static_cast<int>(std::ceil(std::max(drawn, measured))),
                                   std::max(h, fl_height()), control.text, font);
        } else {
          widget = new LabelWidget(x, y, w, h, control.text, ResolveFont(control.font));
        }
        break;
    }
    parent->add(widget);
  }
  return window;
}

ScreenBox ScreenArea() {
  ScreenBox screen;
  Fl::screen_xywh(screen.x, screen.y, screen.width, screen.height, 0);
  return screen;
}

void PlaceWindow(Fl_Double_Window& window, const WindowLayout& layout) {
  // Splash and Wait draw their own border, inside their X window; the window manager frames
  // the others outside the client area.
  const int border = FrameOf(layout);
  const WindowPlace place =
      dat::PlaceWindow(layout, DesktopDpi(), FrameEdges{border, border, border, border}, ScreenArea());
  if (!place.system_default) window.position(place.box.x, place.box.y);
}

}  // namespace dat::fltk
