#include "app/text_wrap.h"

namespace dat {
namespace {

// A code unit that continues a character: a UTF-8 continuation byte, or a UTF-16 low surrogate.
bool ContinuesCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool ContinuesCharacter(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The end of the longest run of whole characters from `begin` that fits, one character at least.
template <class Char>
std::size_t FitCharacters(std::basic_string_view<Char> paragraph, std::size_t begin,
                          std::size_t end, double max_width, const TextWidth<Char>& width) {
  std::size_t fitted = begin;
  std::size_t next = begin;
  while (next < end) {
    ++next;
    while (next < end && ContinuesCharacter(paragraph[next])) ++next;
    if (fitted > begin && width(paragraph.substr(begin, next - begin)) > max_width) break;
    fitted = next;
  }
  return fitted;
}

template <class Char>
void WrapParagraph(std::basic_string_view<Char> paragraph, double max_width,
                   const TextWidth<Char>& width, std::vector<std::basic_string<Char>>& lines) {
  constexpr Char kBlank = ' ';
  const std::size_t n = paragraph.size();
  std::size_t start = 0;
  for (;;) {
    std::size_t line_end = start;  // after the last word that fits
    std::size_t resume = n;        // where the next line's text begins
    std::size_t i = start;
    for (;;) {
      std::size_t word = i;
      while (word < n && paragraph[word] == kBlank) ++word;
      std::size_t word_end = word;
      while (word_end < n && paragraph[word_end] != kBlank) ++word_end;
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
        if (resume == word_end) {  // the word's last piece: the blanks after it are at a break
          while (resume < n && paragraph[resume] == kBlank) ++resume;
        }
      } else {
        resume = i;
        while (resume < n && paragraph[resume] == kBlank) ++resume;
      }
      break;
    }
    lines.emplace_back(paragraph.substr(start, line_end - start));
    if (resume >= n) return;
    start = resume;
  }
}

template <class Char>
std::vector<std::basic_string<Char>> Wrap(std::basic_string_view<Char> text, double max_width,
                                          const TextWidth<Char>& width) {
  constexpr Char kCr = '\r';
  constexpr Char kLf = '\n';
  const Char breaks[] = {kCr, kLf, 0};
  std::vector<std::basic_string<Char>> lines;
  for (;;) {
    const std::size_t stop = text.find_first_of(breaks);
    WrapParagraph(text.substr(0, stop), max_width, width, lines);
    if (stop == std::basic_string_view<Char>::npos) return lines;
    const bool crlf = text[stop] == kCr && stop + 1 < text.size() && text[stop + 1] == kLf;
    text.remove_prefix(stop + (crlf ? 2 : 1));
  }
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, double max_width,
                                  const TextWidth<char>& width) {
  return Wrap(text, max_width, width);
}

std::vector<std::wstring> WrapText(std::wstring_view text, double max_width,
                                   const TextWidth<wchar_t>& width) {
  return Wrap(text, max_width, width);
}

}  // namespace dat
