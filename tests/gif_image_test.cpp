// The GIF decoder against fixture files whose expected pixels were computed by the script that
// wrote them (tests/fixtures/gif/make_fixtures.py), and the embedded splash logo.
#include "app/gif_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/logo.h"
#include "test_support.h"

namespace dat {
namespace {

// The bytes of a file, for DecodeGif.
std::vector<unsigned char> Bytes(const std::filesystem::path& path) {
  const std::string bytes = test::ReadBytes(path);
  EXPECT_FALSE(bytes.empty()) << "cannot read " << path;
  return {bytes.begin(), bytes.end()};
}

// tests/fixtures/gif/NAME.gif
std::vector<unsigned char> GifFixture(const std::string& name) {
  return Bytes(test::Fixture("gif/" + name + ".gif"));
}

// tests/fixtures/gif/NAME.txt: '#' comment lines, "WIDTH HEIGHT", then rows of 0xAARRGGBB values
// in hex.
GifImage ReadExpected(const std::string& name) {
  std::istringstream in(test::ReadBytes(test::Fixture("gif/" + name + ".txt")));
  GifImage expected;
  bool sized = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    if (!sized) {
      fields >> expected.width >> expected.height;
      sized = true;
      continue;
    }
    std::string hex;
    while (fields >> hex)
      expected.pixels.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
  }
  return expected;
}

// Compares sizes, then reports the first differing pixel by its position.
void ExpectSamePixels(const GifImage& actual, const GifImage& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    if (actual.pixels[i] != expected.pixels[i]) {
      ADD_FAILURE() << "first difference at x=" << i % static_cast<std::size_t>(expected.width)
                    << " y=" << i / static_cast<std::size_t>(expected.width) << ": got " << std::hex
                    << actual.pixels[i] << ", expected " << expected.pixels[i];
      return;
    }
  }
}

struct GoodFixture {
  const char* gif;
  const char* expected;  // the .txt holding its pixels
};

constexpr GoodFixture kGoodFixtures[] = {
    {"interlaced", "interlaced"},                      // rows stored in four passes
    {"code_size_2", "code_size_2"},                    // 2-bit LZW, codes growing to 7 bits
    {"code_size_2_bare", "code_size_2"},               // no leading clear code, no end code
    {"local_table", "local_table"},                    // local table wins; image at an offset
    {"clipped", "clipped"},                            // image reaching past the screen
    {"transparent", "transparent"},                    // other extensions skipped; index 2 clear
    {"transparent_flag_off", "transparent_flag_off"},  // index given but the flag is off
    {"noise_clear", "noise"},                          // full 4096-entry table, cleared at once
    {"noise_deferred", "noise"},                       // full table used on, cleared later
};

TEST(GifDecodeTest, DecodesFixturesToTheirExpectedPixels) {
  for (const GoodFixture& fixture : kGoodFixtures) {
    SCOPED_TRACE(fixture.gif);
    const std::vector<unsigned char> data = GifFixture(fixture.gif);
    const Expected<GifImage, std::string> image = DecodeGif(data);
    ASSERT_TRUE(image) << image.error();
    ExpectSamePixels(*image, ReadExpected(fixture.expected));
  }
}

// Each file breaks one rule; the comment in make_fixtures.py says which.
constexpr const char* kMalformedFixtures[] = {
    "bad_signature",     "bad_no_image",          "bad_no_colour_table",  "bad_code_size_1",
    "bad_code_size_9",   "bad_code_not_in_table", "bad_first_code",       "bad_early_end",
    "bad_data_runs_out", "bad_colour_index",      "bad_unknown_block",    "bad_gce_short",
    "bad_empty_screen",  "bad_empty_image",       "bad_screen_too_large", "bad_image_too_large",
};

TEST(GifDecodeTest, RejectsMalformedFilesAndLeavesTheImageEmpty) {
  for (const char* name : kMalformedFixtures) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> data = GifFixture(name);
    ASSERT_FALSE(data.empty());
    const Expected<GifImage, std::string> image = DecodeGif(data);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().empty());
  }
}

// Every fixture ends with the image data's terminator and the trailer. Any cut before the
// terminator is an error; without only the trailer the image is complete.
TEST(GifDecodeTest, RejectsEveryCutBeforeTheEndOfTheImageData) {
  for (const char* name : {"interlaced", "local_table", "transparent", "noise_deferred"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> data = GifFixture(name);
    ASSERT_GE(data.size(), 2u);
    const std::span<const unsigned char> bytes(data);
    const Expected<GifImage, std::string> whole = DecodeGif(bytes);
    ASSERT_TRUE(whole);
    for (std::size_t length = 0; length + 1 < data.size(); ++length) {
      const Expected<GifImage, std::string> image = DecodeGif(bytes.first(length));
      if (image || image.error().empty()) {
        ADD_FAILURE() << "a cut to " << length << " of " << data.size()
                      << " bytes was not rejected";
        break;
      }
    }
    const Expected<GifImage, std::string> without_trailer = DecodeGif(bytes.first(data.size() - 1));
    ASSERT_TRUE(without_trailer);
    ExpectSamePixels(*without_trailer, *whole);
  }
}

// Every byte of a few files replaced in turn by a few values: the decoder either fails cleanly or
// returns an image whose pixel count matches its size, within the size limit.
TEST(GifDecodeTest, DamagedBytesGiveAConsistentResult) {
  for (const char* name : {"interlaced", "code_size_2", "local_table", "transparent"}) {
    SCOPED_TRACE(name);
    std::vector<unsigned char> data = GifFixture(name);
    for (std::size_t at = 0; at < data.size(); ++at) {
      const unsigned char original = data[at];
      const std::array<unsigned char, 4> replacements{0x00, 0xFF,
                                                      static_cast<unsigned char>(original ^ 0x55),
                                                      static_cast<unsigned char>(original + 1)};
      for (const unsigned char value : replacements) {
        data[at] = value;
        const Expected<GifImage, std::string> decoded = DecodeGif(data);
        if (decoded) {
          const GifImage& image = *decoded;
          ASSERT_GT(image.width, 0) << "byte " << at;
          ASSERT_GT(image.height, 0) << "byte " << at;
          ASSERT_LE(image.pixels.size(), kMaxGifPixels) << "byte " << at;
          ASSERT_EQ(image.pixels.size(),
                    static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
              << "byte " << at;
        } else {
          ASSERT_FALSE(decoded.error().empty()) << "byte " << at;
        }
      }
      data[at] = original;
    }
  }
}

TEST(GifOnBackground, TransparentPixelsTakeTheBackgroundAndTheOthersKeepTheirColour) {
  GifImage image;
  image.width = 2;
  image.height = 2;
  // transparent, opaque black, opaque colour, transparent
  image.pixels = {0x00000000u, 0xFF000000u, 0xFF102030u, 0x00000000u};
  EXPECT_EQ(OnBackground(image, 0x00F0E0D0u),
            (std::vector<std::uint32_t>{0x00F0E0D0u, 0x00000000u, 0x00102030u, 0x00F0E0D0u}));
}

// A 2x2 picture: transparent, opaque black / opaque white, opaque grey 0x404040.
GifImage Checker() {
  GifImage image;
  image.width = 2;
  image.height = 2;
  image.pixels = {0x00000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFF404040u};
  return image;
}

TEST(GifScaledOnBackground, SizesAndPixelsAtEachDpi) {
  constexpr std::uint32_t kFace = 0x00F0F0F0u;
  struct Case {
    const char* name;
    int dpi;
    int width, height;
    std::vector<std::uint32_t> pixels;
  };
  const Case cases[] = {
      // At 96 dpi: OnBackground's pixels, unchanged.
      {"96 dpi", 96, 2, 2, {kFace, 0x000000u, 0xFFFFFFu, 0x404040u}},
      // A whole factor repeats each pixel, blending nothing.
      {"192 dpi", 192, 4, 4,
       {kFace, kFace, 0x000000u, 0x000000u,          //
        kFace, kFace, 0x000000u, 0x000000u,          //
        0xFFFFFFu, 0xFFFFFFu, 0x404040u, 0x404040u,  //
        0xFFFFFFu, 0xFFFFFFu, 0x404040u, 0x404040u}},
      // 2 pixels become 3: the middle one is the average of both (F0,00 -> 78; F0,FF -> F8
      // rounded; 00,40 -> 20; FF,40 -> A0 rounded), the centre the average of all four.
      {"144 dpi", 144, 3, 3,
       {kFace, 0x787878u, 0x000000u,      //
        0xF8F8F8u, 0x8C8C8Cu, 0x202020u,  //
        0xFFFFFFu, 0xA0A0A0u, 0x404040u}},
      // Smaller than 96 dpi: one pixel, the average of all four (F0+00+FF+40)/4 = 8C rounded.
      {"48 dpi", 48, 1, 1, {0x8C8C8Cu}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture picture = ScaledOnBackground(Checker(), kFace, c.dpi);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture.pixels, c.pixels);
  }
}

TEST(GifScaledOnBackground, TheLogoKeepsItsShapeAtEveryDpi) {
  const Expected<GifImage, std::string> decoded = DecodeGif(LogoGif());
  ASSERT_TRUE(decoded);
  const GifImage& logo = *decoded;
  // 640 x 411 pixels at 96 dpi, each side scaled by dpi/96 and rounded to the nearest pixel, a
  // half up (411 x 1.5 = 616.5).
  const struct {
    int dpi, width, height;
  } cases[] = {
      {96, 640, 411}, {120, 800, 514}, {144, 960, 617}, {168, 1120, 719}, {192, 1280, 822},
      {288, 1920, 1233},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    const Picture picture = ScaledOnBackground(logo, 0x00F0F0F0u, c.dpi);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(picture.width) * picture.height);
  }
  EXPECT_EQ(ScaledOnBackground(logo, 0x00F0F0F0u, 96).pixels, OnBackground(logo, 0x00F0F0F0u));
}

TEST(GifScaledOnBackground, AnEmptyImageGivesAnEmptyPicture) {
  const Picture picture = ScaledOnBackground(GifImage{}, 0, 192);
  EXPECT_EQ(picture.width, 0);
  EXPECT_EQ(picture.height, 0);
  EXPECT_TRUE(picture.pixels.empty());
}

// --- The embedded logo (assets/logo.gif, drawn by assets/make_logo.py) ---

std::uint32_t PixelAt(const GifImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                      static_cast<std::size_t>(x)];
}

TEST(LogoTest, EmbedsTheAssetFileByteForByte) {
  const std::vector<unsigned char> file = Bytes(test::Fixture("../../assets/logo.gif"));
  const std::span<const unsigned char> embedded = LogoGif();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(std::vector<unsigned char>(embedded.begin(), embedded.end()), file);
}

TEST(LogoTest, DecodesToTheSplashPicture) {
  const Expected<GifImage, std::string> decoded = DecodeGif(LogoGif());
  ASSERT_TRUE(decoded) << decoded.error();
  const GifImage& logo = *decoded;
  ASSERT_EQ(logo.width, 640);
  ASSERT_EQ(logo.height, 411);

  // Index 0 is transparent (a GIF87a file with a graphic control extension) and fills the corners.
  constexpr std::pair<int, int> kCorners[] = {{0, 0}, {639, 0}, {0, 410}, {639, 410}};
  for (const auto& [x, y] : kCorners) {
    EXPECT_EQ(PixelAt(logo, x, y), 0u) << x << "," << y;
  }

  // The emblem's inner rim, drawn in flat brand navy (16, 38, 84) between radii 65 and 71 around
  // (94, 95), at its top, bottom, left and right.
  constexpr std::pair<int, int> kRim[] = {{94, 26}, {94, 163}, {26, 95}, {162, 95}};
  for (const auto& [x, y] : kRim) {
    EXPECT_EQ(PixelAt(logo, x, y), 0xFF102654u) << x << "," << y;
  }

  // The splash box shows the top-left 189 x 195 pixels: the emblem must end inside it, with its
  // last four columns and five rows clear.
  for (int y = 0; y < 195; ++y) {
    for (int x = 0; x < 189; ++x) {
      if (x >= 185 || y >= 190) {
        ASSERT_EQ(PixelAt(logo, x, y), 0u) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace dat
