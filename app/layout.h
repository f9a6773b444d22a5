#pragma once
// The three windows' layouts, fixed at design time, as data that both desktop backends draw from.
// Positions and sizes are in twips (1/1440 inch; 15 twips per pixel at 96 dots per inch). A window's
// size is its client area; a control's position is relative to its container's client area.
// Texts are UTF-8. No window or control sets a colour: backgrounds are the button-face colour and
// text the button-text colour.

#include <array>
#include <chrono>
#include <span>
#include <string_view>

namespace dat {

inline constexpr int kTwipsPerInch = 1440;

// Twips to pixels at `dpi` dots per inch, rounded to the nearest pixel (15 twips per pixel at 96).
constexpr int TwipsToPixels(int twips, int dpi = 96) {
  return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

// The screen's dots per inch at which every window is laid out pixel for pixel as designed.
inline constexpr int kDesignDpi = 96;

// A length of `pixels` at 96 dpi, at `dpi` dots per inch: scaled by dpi/96 and rounded to the
// nearest pixel. For what is drawn in pixels rather than twips (the logo, a message box's margins).
constexpr int ScaledPixels(int pixels, int dpi) {
  return (pixels * dpi + kDesignDpi / 2) / kDesignDpi;
}

// Points (1/72 inch) to pixels at `dpi` dots per inch, rounded to the nearest pixel.
int PointsToPixels(double points, int dpi = 96);

struct FontSpec {
  std::string_view face;  // empty: the platform's default dialog font
  double points = 0;
  bool bold = false;
};
inline constexpr FontSpec kDefaultDialogFont{};

enum class ControlKind {
  kFrame,       // a group box with no caption
  kPictureBox,  // thin sunken edge; shows the logo unscaled from its top-left, cut at the box
  kLabel,       // text from the top-left, broken at spaces to the box's width, cut at its edges
};

struct ControlLayout {
  std::string_view name;
  ControlKind kind;
  std::string_view container;  // empty: the window itself; otherwise the frame's name
  int left, top, width, height;
  std::string_view text;
  FontSpec font;
  // A label sized to its text: it takes the width and height of its text in its font (the sizes
  // above are those at 96 dpi with the original fonts), on one line, never cut.
  bool sized_to_text = false;
};

enum class Placement {
  kFixed,          // client area's top-left corner at (left, top) of the screen
  kCentred,        // centred on the screen
  kSystemDefault,  // the platform's default place for a new window
};

struct WindowLayout {
  std::string_view name;
  std::string_view caption;
  bool title_bar;     // false: no caption bar, no border buttons, no taskbar entry
  bool sizable;       // false: fixed dialog border
  int width, height;  // client area
  Placement placement;
  int left, top;      // for kFixed
  std::span<const ControlLayout> controls;
};

inline constexpr std::array<ControlLayout, 7> kSplashControls{{
    {"fraMainFrame", ControlKind::kFrame, "", 0, 0, 7380, 4590, "", kDefaultDialogFont},
    {"picLogo", ControlKind::kPictureBox, "fraMainFrame", 4320, 120, 2895, 2985, "",
     kDefaultDialogFont},
    {"A", ControlKind::kLabel, "fraMainFrame", 90, 540, 3810, 360, "Kesto Dat File Converter",
     {"Arial", 15.75, true}, true},
    {"lblVersion", ControlKind::kLabel, "fraMainFrame", 2865, 2520, 60, 285, "",
     {"Arial", 12, true}, true},
    {"lblPlatform", ControlKind::kLabel, "fraMainFrame", 435, 2880, 3435, 330,
     "XP/Vista/Win7/8/8.1/10/11", {"Arial", 14.25, true}, true},
    {"lblCopyright", ControlKind::kLabel, "fraMainFrame", 120, 3960, 1575, 255,
     "Copyright \u00A9 2026", kDefaultDialogFont},
    {"lblCompany", ControlKind::kLabel, "fraMainFrame", 120, 4200, 1695, 255,
     "Veltrax Controllers", kDefaultDialogFont},
}};

inline constexpr std::array<ControlLayout, 2> kWaitControls{{
    {"Frame1", ControlKind::kFrame, "", 60, 60, 7170, 4050, "", kDefaultDialogFont},
    {"Label1", ControlKind::kLabel, "Frame1", 180, 630, 3975, 1035,
     "Please wait while your      file is converted", {"MS Sans Serif", 18, true}},
}};

inline constexpr WindowLayout kSplashLayout{
    "Splash", "", false, false, 7455, 4605, Placement::kFixed, 2550, 2550, kSplashControls};
inline constexpr WindowLayout kWaitLayout{
    "Wait", "", false, false, 4710, 2625, Placement::kCentred, 0, 0, kWaitControls};
// Form1 hosts the conversion loop and is never shown; its layout is kept for completeness.
inline constexpr WindowLayout kForm1Layout{"Form1", "Veltrax Orvel Database Converter", true, true,
                                           4365, 1425, Placement::kSystemDefault, 0, 0, {}};

// A rectangle of the screen in pixels: a window's outer box, or the screen's own area.
struct ScreenBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// How thick a window's frame is around its client area on each side, in pixels (zero for none).
struct FrameEdges {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// A box of `width` x `height` centred on `screen` (halves rounded down).
ScreenBox CentredOn(const ScreenBox& screen, int width, int height);

// The outer box of `layout`'s window at `dpi`: its client area plus `frame`. kFixed puts the
// client area's top-left corner at the layout's (left, top) from the top-left of the desktop;
// kCentred
// centres the outer box on `screen`; kSystemDefault leaves the place to the platform.
struct WindowPlace {
  ScreenBox box;
  bool system_default = false;  // the platform's default place; box.x and box.y mean nothing
};
WindowPlace PlaceWindow(const WindowLayout& layout, int dpi, const FrameEdges& frame,
                        const ScreenBox& screen);

// Splash's Timer1: about this long after start the splash hands over to Form1.
inline constexpr std::chrono::milliseconds kSplashInterval{2000};

}  // namespace dat
