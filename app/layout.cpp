/*
 * Turns design-time units into screen pixels and places windows: PlaceWindow scales the layout's
 * client size, adds the frame, then positions the outer box by the layout's placement, reusing
 * CentredOn for centred windows.
 */
#include "app/layout.h"

#include <cmath>

namespace dat {

int PointsToPixels(double points, int dpi) {
  return static_cast<int>(std::lround(points * dpi / 72.0));
}

ScreenBox CentredOn(const ScreenBox& screen, int width, int height) {
  return {screen.x + (screen.width - width) / 2, screen.y + (screen.height - height) / 2, width,
          height};
}

WindowPlace PlaceWindow(const WindowLayout& layout, int dpi, const FrameEdges& frame,
                        const ScreenBox& screen) {
  WindowPlace place;
  // At 96 dpi the wait window's 4710 twips become (4710 * 96 + 720) / 1440 = 314 pixels before the
  // frame's left and right edges are added.
  place.box.width = TwipsToPixels(layout.width, dpi) + frame.left + frame.right;
  place.box.height = TwipsToPixels(layout.height, dpi) + frame.top + frame.bottom;
  switch (layout.placement) {
    case Placement::kFixed:
      // Subtracting the frame keeps the client area's corner, not the outer box's, at the layout's
      // (left, top).
      place.box.x = TwipsToPixels(layout.left, dpi) - frame.left;
      place.box.y = TwipsToPixels(layout.top, dpi) - frame.top;
      break;
    case Placement::kCentred:
      place.box = CentredOn(screen, place.box.width, place.box.height);
      break;
    case Placement::kSystemDefault:
      place.system_default = true;
      break;
  }
  return place;
}

}  // namespace dat
