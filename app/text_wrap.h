#pragma once
// Breaking a label's or a box's text into lines the way Windows labels do it: at spaces, to a
// width. Pure logic over a caller-supplied width function, so it does not depend on a display.
// Both backends use it: GTK on UTF-8 text, Win32 on UTF-16 text.
//
//   a line break (CR LF, LF or CR) -> always a new line; an empty paragraph is an empty line (so
//                                    an empty text is one empty line)
//   a line full at a space         -> the blanks at the break are dropped, the next line starts
//                                    with the next word; runs of blanks inside a line are kept
//   a word wider than the width    -> broken between characters (UTF-8 sequences and UTF-16
//                                    surrogate pairs stay whole), at least one character per line

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dat {

template <class Char>
using TextWidth = std::function<double(std::basic_string_view<Char>)>;

std::vector<std::string> WrapText(std::string_view text, double max_width,
                                  const TextWidth<char>& width);
std::vector<std::wstring> WrapText(std::wstring_view text, double max_width,
                                   const TextWidth<wchar_t>& width);

}  // namespace dat
