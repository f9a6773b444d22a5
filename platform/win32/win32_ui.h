#pragma once
// Windows made from the layouts of app/layout.h, on raw Win32 (wide-character API).
//
// A layout's window is a top-level window whose client area has the layout's size at the
// screen's DPI (twips to pixels by LOGPIXELSY). Controls:
//   kFrame       a container window holding a caption-less group box (BUTTON, BS_GROUPBOX) that
//                fills it; the controls that name the frame as their container are its children
//   kLabel       a window that draws its text from its top-left, broken at spaces to its width
//                (WrapText), cut at its edges; "&" is no mnemonic
//   kPictureBox  a window with a thin sunken edge (WS_EX_STATICEDGE) that draws the logo
//                scaled to the screen's DPI (ScaledOnBackground) from its top-left corner, cut
//                at its edge, transparent pixels in the button-face colour
// Fonts come from CreateFontW (points to pixels by DPI, bold weight, ANSI_CHARSET); an empty face
// is the default dialog font (DEFAULT_GUI_FONT). Backgrounds are the button-face colour and text
// the button-text colour.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/gif_image.h"
#include "app/layout.h"

namespace dat::win32 {

// What every window of the program shares: the instance, the window classes, the DPI, the fonts
// and the decoded logo. One per process, made before any window and kept until the end.
class Ui {
 public:
  explicit Ui(HINSTANCE instance);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  int Pixels(int twips) const { return TwipsToPixels(twips, dpi_); }

  // The font of a layout's FontSpec, made once and kept.
  HFONT FontFor(const FontSpec& spec);

  // The logo at the screen's DPI as 32-bit DIB pixels on today's button-face colour; empty when
  // it cannot be decoded.
  const Picture& Logo();

  // Makes the window of `layout`, hidden, with its controls. `events` (may be null) must outlive
  // the window.
  HWND MakeWindow(const WindowLayout& layout);

 private:
  struct MadeFont {
    std::wstring face;
    double points;
    bool bold;
    HFONT font;
  };

  void MakeControl(const ControlLayout& control, HWND parent);

  HINSTANCE instance_;
  int dpi_ = 96;
  std::vector<MadeFont> fonts_;
  GifImage logo_;
  Picture logo_picture_;
  COLORREF logo_face_ = CLR_INVALID;
};

// Shows a window and has it and all its controls painted before returning.
void ShowAndPaint(HWND window);

}  // namespace dat::win32
