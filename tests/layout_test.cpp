// Sizes and places of the windows, as both backends compute them from the layouts.
#include "app/layout.h"

#include <gtest/gtest.h>

namespace dat {
namespace {

// The windows' own sizes in pixels are in PlacesTheClientAreaOrTheWholeWindow below.
TEST(Layout, TwipsArePixelsRoundedToTheNearest) {
  const struct {
    int twips, dpi, pixels;
  } cases[] = {
      {15, 96, 1},   {7, 96, 0},     {8, 96, 1},       // 15 twips a pixel at 96 dpi
      {5, 144, 1},   {4, 144, 0},    {2550, 144, 255},  // 10 twips a pixel: a half rounds up
      {7455, 120, 621}, {4710, 120, 393},               // 621.25 and 392.5
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TwipsToPixels(c.twips, c.dpi), c.pixels) << c.twips << " twips at " << c.dpi;
  }
}

TEST(Layout, PointsArePixelsRoundedToTheNearest) {
  const struct {
    double points;
    int dpi;
    int pixels;
  } cases[] = {
      {15.75, 96, 21},  {12, 96, 16},    {14.25, 96, 19}, {18, 96, 24},     {8.25, 96, 11},
      {9, 96, 12},      {8, 96, 11},     {15.75, 120, 26}, {18, 120, 30},   {12, 144, 24},
      {14.25, 144, 29}, {8, 192, 21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PointsToPixels(c.points, c.dpi), c.pixels) << c.points << " pt at " << c.dpi;
  }
}

TEST(Layout, PlacesTheClientAreaOrTheWholeWindow) {
  const FrameEdges frame{3, 3, 3, 3};  // a dialog frame three pixels wide
  const FrameEdges none{};
  const ScreenBox screen{0, 0, 1280, 1024};
  const struct {
    const char* what;
    const WindowLayout& layout;
    int dpi;
    FrameEdges frame;
    int x, y, width, height;
  } cases[] = {
      // Splash: client 497 x 307 px, its top-left 2550 twips (170 px) from the screen's.
      {"Splash", kSplashLayout, 96, frame, 167, 167, 503, 313},
      {"Splash", kSplashLayout, 144, frame, 252, 252, 752, 467},
      {"Splash without a frame", kSplashLayout, 96, none, 170, 170, 497, 307},
      // Wait: client 314 x 175 px, the whole window centred.
      {"Wait", kWaitLayout, 96, frame, 480, 421, 320, 181},
      {"Wait", kWaitLayout, 120, frame, 440, 399, 399, 225},
      {"Wait without a frame", kWaitLayout, 96, none, 483, 424, 314, 175},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " at " << c.dpi << " dpi");
    const WindowPlace place = PlaceWindow(c.layout, c.dpi, c.frame, screen);
    EXPECT_FALSE(place.system_default);
    EXPECT_EQ(place.box.x, c.x);
    EXPECT_EQ(place.box.y, c.y);
    EXPECT_EQ(place.box.width, c.width);
    EXPECT_EQ(place.box.height, c.height);
  }
  const WindowPlace form1 = PlaceWindow(kForm1Layout, 96, frame, screen);
  EXPECT_TRUE(form1.system_default);
  EXPECT_EQ(form1.box.width, 297);
  EXPECT_EQ(form1.box.height, 101);
}

TEST(Layout, CentresOnTheScreensOwnArea) {
  const ScreenBox box = CentredOn({100, 50, 1280, 1024}, 321, 120);
  EXPECT_EQ(box.x, 100 + 479);  // halves rounded down
  EXPECT_EQ(box.y, 50 + 452);
  EXPECT_EQ(box.width, 321);
  EXPECT_EQ(box.height, 120);
}

}  // namespace
}  // namespace dat
