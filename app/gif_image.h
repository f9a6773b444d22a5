#pragma once
// A small GIF decoder for the splash window's logo, which both desktop programs draw from memory.
//
// DecodeGif reads the first image of a GIF87a or GIF89a file held in memory and returns it as
// pixels the size of the file's logical screen:
//
//   global colour table, local colour table  -> the image's own (local) table wins
//   interlaced image                         -> rows come out in their natural top-to-bottom order
//   graphic control extension before the image with its transparency flag set
//                                            -> pixels of its transparent index are 0x00000000;
//                                               the index is ignored when the flag is clear
//   image smaller than the screen or placed at an offset within it
//                                            -> the screen's other pixels are 0x00000000
//   image reaching past the screen's edges   -> the parts outside the screen are dropped
//   other extensions (comments, application blocks, plain text) -> skipped
//   a GIF87a file with a graphic control extension -> accepted like GIF89a
//   LZW data without an end code, once every pixel has been decoded -> accepted
//   LZW data that decodes to more pixels than the image holds -> the surplus is ignored
//   whatever follows the first image's data (more images, the trailer or nothing) -> not read
//
// It returns false, leaves `image` empty and puts a short English reason in *error (when given) on:
//   a signature other than "GIF87a"/"GIF89a"; data that ends early anywhere before the block
//   terminator of the first image's data; a logical screen or image of zero width or height, or
//   more than kMaxGifPixels pixels; no image before the trailer; an unknown block; a graphic
//   control extension shorter than 4 bytes; no colour table for the image; an LZW minimum code size
//   outside 2..8; an LZW code that is not yet in the table; LZW data that ends (end code or no more
//   data) before every pixel is decoded; a colour index beyond the image's colour table.
//
// It reads only inside `data` and takes time and memory in proportion to the data and the image
// size, whatever the bytes are. Pure standard C++; the same on every platform.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "datfile/expected.h"

namespace dat {

// The largest logical screen, and the largest image, that DecodeGif accepts: 4096 x 4096 pixels.
inline constexpr std::size_t kMaxGifPixels = std::size_t{4096} * 4096;

struct GifImage {
  int width = 0;
  int height = 0;
  // Row-major, width * height values of 0xAARRGGBB: alpha 0xFF for every coloured pixel, and
  // exactly 0x00000000 for transparent ones.
  std::vector<std::uint32_t> pixels;
};

Expected<GifImage, std::string> DecodeGif(std::span<const unsigned char> data);

// A decoded picture laid on a background colour (the button face, for the splash's logo):
// row-major 0x00RRGGBB values, the transparent pixels (alpha 0) in `background` (0x00RRGGBB),
// every other pixel in its own colour.
std::vector<std::uint32_t> OnBackground(const GifImage& image, std::uint32_t background);

// Pixels ready to draw: row-major, width * height values of 0x00RRGGBB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// `image` laid on `background` as OnBackground lays it, at the size it has on a screen of `dpi`
// dots per inch: each side ScaledPixels of its own (at least one pixel). Each pixel is the
// average of the part of the image it covers, so a whole factor repeats pixels exactly (sharp at
// 192 dpi), any other blends neighbours (smooth at 144 dpi), and 96 dpi gives OnBackground's
// pixels unchanged. An empty image gives an empty picture.
Picture ScaledOnBackground(const GifImage& image, std::uint32_t background, int dpi);

}  // namespace dat
