// The desktop's scale from the settings GTK programs follow: Xft.dpi and GDK_SCALE.
#include "platform/fltk/desktop_scale.h"

#include <gtest/gtest.h>

namespace dat::fltk {
namespace {

TEST(DpiFromSettings, FollowsXftDpiAndGdkScale) {
  struct Case {
    const char* xft_dpi;
    const char* gdk_scale;
    int dpi;
  };
  const Case cases[] = {
      {"", "", 96},        // nothing set: as designed
      {"96", "", 96},      //
      {"120", "", 120},    // 125%
      {"144", "", 144},    // 150%
      {"192", "", 192},    // 200%
      {"143.6", "", 144},  // rounded
      {"192", "2", 192},   // a desktop at 200% sets both: twice, not four times
      {"", "2", 192},      // GDK_SCALE alone scales a 96-dpi desktop
      {"96", "2", 192},    //
      {"144", "2", 192},   // the larger of the two
      {"288", "2", 288},   //
      {"", "1", 96},       //
      {"72", "", 96},      // never smaller than designed
      {"100000", "", kMaxDesktopDpi},
      {"", "100", kMaxDesktopDpi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "Xft.dpi '" << c.xft_dpi << "', GDK_SCALE '" << c.gdk_scale << "'");
    EXPECT_EQ(DpiFromSettings(c.xft_dpi, c.gdk_scale), c.dpi);
  }
}

TEST(DpiFromSettings, IgnoresWhatIsNotAScale) {
  const char* const rejected_dpi[] = {"x", "192dpi", " ", "nan", "inf", "-192", "0"};
  for (const char* text : rejected_dpi) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DpiFromSettings(text, ""), 96);
  }
  const char* const rejected_scale[] = {"x", "1.5", "0", "-2", "2x", "nan", "inf"};
  for (const char* text : rejected_scale) {
    SCOPED_TRACE(text);
    EXPECT_EQ(DpiFromSettings("", text), 96);
  }
}

}  // namespace
}  // namespace dat::fltk
