#pragma once
// Breaking a label's or a box's text into lines the way Windows labels do it: at spaces, to a
// width. Pure logic over a caller-supplied width function, so it does not depend on a display.
//
//   "\n" (or "\r\n")             -> always a new line; an empty paragraph is an empty line
//   a line full at a space        -> the blanks at the break are dropped, the next line starts
//                                    with the next word; runs of blanks inside a line are kept
//   a word wider than the width   -> broken between characters (UTF-8 sequences stay whole),
//                                    at least one character per line

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dat::fltk {

using TextWidth = std::function<double(std::string_view)>;

std::vector<std::string> WrapText(std::string_view text, double max_width, const TextWidth& width);

}  // namespace dat::fltk
