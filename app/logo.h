#pragma once
// The splash window's logo picture, assets/logo.gif, built into the program.
//
// LogoGif returns the file's bytes exactly as they are in assets/logo.gif (a 640 x 411 GIF whose
// colour index 0 is transparent); decode them with DecodeGif (app/gif_image.h). The bytes live
// for the whole run of the program. The definition is generated at build time by
// app/embed_logo.cmake, through the dat_logo library of app/logo.cmake.

#include <span>

namespace dat {

std::span<const unsigned char> LogoGif();

}  // namespace dat
