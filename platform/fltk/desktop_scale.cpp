/*
 * Works out the desktop's dots per inch from the X resource Xft.dpi and the GDK_SCALE environment
 * variable, never below the design DPI and capped at the maximum. DesktopDpi reads both once and
 * keeps the result.
 */
#include "platform/fltk/desktop_scale.h"

#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/layout.h"

namespace dat::fltk {
namespace {

// The whole text as a finite number, or nothing.
std::optional<double> Number(std::string_view text) {
  const std::string copy(text);  // strtod needs a terminated string
  char* end = nullptr;
  const double parsed = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(parsed)) return {};
  return parsed;
}

}  // namespace

int DpiFromSettings(std::string_view xft_dpi, std::string_view gdk_scale) {
  double dpi = kDesignDpi;
  if (const std::optional<double> set = Number(xft_dpi)) dpi = std::max(dpi, *set);
  // A scale counts only as a whole number of at least 1, so "1.5" or "0" leave the result to
  // Xft.dpi and the design value; unreadable text counts as unset.
  if (const std::optional<double> scale = Number(gdk_scale);
      scale && *scale >= 1 && *scale == std::floor(*scale)) {
    dpi = std::max(dpi, kDesignDpi * *scale);
  }
  return static_cast<int>(std::lround(std::min<double>(dpi, kMaxDesktopDpi)));
}

int DesktopDpi() {
  static const int dpi = [] {
    const char* xft_dpi = XGetDefault(fl_display, "Xft", "dpi");
    const char* gdk_scale = std::getenv("GDK_SCALE");
    return DpiFromSettings(xft_dpi ? xft_dpi : "", gdk_scale ? gdk_scale : "");
  }();
  return dpi;
}

}  // namespace dat::fltk
