#include "platform/fltk/text_wrap.h"

namespace dat::fltk {
namespace {

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The end of the longest run of whole characters from `begin` that fits, one character at least.
std::size_t FitCharacters(std::string_view paragraph, std::size_t begin, std::size_t end,
                          double max_width, const TextWidth& width) {
  std::size_t fitted = begin;
  std::size_t next = begin;
  while (next < end) {
    ++next;
    while (next < end && IsContinuationByte(paragraph[next])) ++next;
    if (fitted > begin && width(paragraph.substr(begin, next - begin)) > max_width) break;
    fitted = next;
  }
  return fitted;
}

void WrapParagraph(std::string_view paragraph, double max_width, const TextWidth& width,
                   std::vector<std::string>& lines) {
  const std::size_t n = paragraph.size();
  std::size_t start = 0;
  for (;;) {
    std::size_t line_end = start;  // after the last word that fits
    std::size_t resume = n;        // where the next line's text begins
    std::size_t i = start;
    for (;;) {
      std::size_t word = i;
      while (word < n && paragraph[word] == ' ') ++word;
      std::size_t word_end = word;
      while (word_end < n && paragraph[word_end] != ' ') ++word_end;
      if (word_end == word) {  // nothing but blanks to the end
        line_end = i == start ? n : line_end;
        resume = n;
        break;
      }
      if (width(paragraph.substr(start, word_end - start)) <= max_width) {
        line_end = word_end;
        i = word_end;
        continue;
      }
      if (line_end == start) {  // not even the first word fits: break it inside
        line_end = FitCharacters(paragraph, start, word_end, max_width, width);
        resume = line_end;
      } else {
        resume = i;
        while (resume < n && paragraph[resume] == ' ') ++resume;
      }
      break;
    }
    lines.emplace_back(paragraph.substr(start, line_end - start));
    if (resume >= n) return;
    start = resume;
  }
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, double max_width,
                                  const TextWidth& width) {
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t newline = text.find('\n');
    std::string_view paragraph = text.substr(0, newline);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
    WrapParagraph(paragraph, max_width, width, lines);
    if (newline == std::string_view::npos) return lines;
    text.remove_prefix(newline + 1);
  }
}

}  // namespace dat::fltk
