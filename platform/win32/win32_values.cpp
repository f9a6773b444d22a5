#include "platform/win32/win32_values.h"

#include <commdlg.h>

#include <climits>
#include <cmath>

namespace dat::win32 {
std::wstring ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = utf8.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                                    : static_cast<int>(utf8.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::wstring OpenFileFilter(std::string_view description, std::string_view pattern) {
  if (description.empty() && pattern.empty()) return {};
  std::wstring list = ToWide(description);
  list += L'\0';
  list += ToWide(pattern);
  list += L'\0';
  list += L'\0';
  return list;
}

DWORD OpenFileFlags(const OpenFileSettings& settings) {
  DWORD flags = 0;
  if (settings.file_must_exist) flags |= OFN_FILEMUSTEXIST;
  if (settings.path_must_exist) flags |= OFN_PATHMUSTEXIST;
  if (settings.hide_read_only) flags |= OFN_HIDEREADONLY;
  return flags;
}

UINT MessageBoxStyle(Buttons buttons) {
  UINT type = MB_OK;
  switch (buttons) {
    case Buttons::kYesNo:
      type = MB_YESNO;
      break;
    case Buttons::kRetryCancel:
      type = MB_RETRYCANCEL;
      break;
    case Buttons::kOk:
      type = MB_OK;
      break;
  }
  return type | MB_APPLMODAL | MB_DEFBUTTON1;
}

std::optional<Answer> AnswerOf(int id) {
  switch (id) {
    case IDYES:
      return Answer::kYes;
    case IDNO:
      return Answer::kNo;
    case IDRETRY:
      return Answer::kRetry;
    case IDCANCEL:
      return Answer::kCancel;
    case IDOK:
      return Answer::kOk;
    default:
      return std::nullopt;
  }
}

int FontHeight(double points, int dpi) {
  return -static_cast<int>(std::lround(points * dpi / 72.0));
}

WindowBox PlaceWindow(const WindowLayout& layout, int dpi, const RECT& frame, SIZE screen) {
  WindowBox box;
  box.width = TwipsToPixels(layout.width, dpi) + (frame.right - frame.left);
  box.height = TwipsToPixels(layout.height, dpi) + (frame.bottom - frame.top);
  switch (layout.placement) {
    case Placement::kFixed:
      box.x = TwipsToPixels(layout.left, dpi) + frame.left;
      box.y = TwipsToPixels(layout.top, dpi) + frame.top;
      break;
    case Placement::kCentred:
      box.x = (screen.cx - box.width) / 2;
      box.y = (screen.cy - box.height) / 2;
      break;
    case Placement::kSystemDefault:
      break;
  }
  return box;
}

std::vector<std::wstring_view> BreakLines(std::wstring_view text, int width,
                                          const std::function<int(std::wstring_view)>& measure) {
  constexpr std::size_t kEnd = std::wstring_view::npos;
  std::vector<std::wstring_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = text.find_first_of(L"\r\n", pos);
    if (stop == kEnd) stop = text.size();
    const std::wstring_view paragraph = text.substr(pos, stop - pos);
    if (paragraph.empty()) lines.push_back(paragraph);
    std::size_t start = 0;
    while (start < paragraph.size()) {
      std::size_t end = paragraph.find(L' ', paragraph.find_first_not_of(L' ', start));
      if (end == kEnd) end = paragraph.size();
      if (measure(paragraph.substr(start, end - start)) > width) {
        // The line's first word alone is too wide: as many characters as fit, at least one,
        // never half of a surrogate pair.
        std::size_t cut = start + 1;
        while (cut < end && measure(paragraph.substr(start, cut + 1 - start)) <= width) ++cut;
        if (cut < end && paragraph[cut] >= 0xDC00 && paragraph[cut] <= 0xDFFF) {
          cut = cut - 1 > start ? cut - 1 : cut + 1;
        }
        lines.push_back(paragraph.substr(start, cut - start));
        start = cut < end ? cut : paragraph.find_first_not_of(L' ', end);
        if (start == kEnd) start = paragraph.size();
        continue;
      }
      // Further words join the line while it fits.
      while (end < paragraph.size()) {
        const std::size_t word = paragraph.find_first_not_of(L' ', end);
        if (word == kEnd) break;  // only spaces follow
        std::size_t word_end = paragraph.find(L' ', word);
        if (word_end == kEnd) word_end = paragraph.size();
        if (measure(paragraph.substr(start, word_end - start)) > width) break;
        end = word_end;
      }
      lines.push_back(paragraph.substr(start, end - start));
      start = paragraph.find_first_not_of(L' ', end);  // the spaces at the break are dropped
      if (start == kEnd) start = paragraph.size();
    }
    pos = stop;
    if (pos < text.size()) {
      pos += (text[pos] == L'\r' && pos + 1 < text.size() && text[pos + 1] == L'\n') ? 2 : 1;
    }
  }
  return lines;
}

std::vector<std::uint32_t> PixelsOnFace(const GifImage& image, COLORREF face) {
  // COLORREF is 0x00BBGGRR; the DIB wants 0x00RRGGBB.
  const std::uint32_t background = (static_cast<std::uint32_t>(GetRValue(face)) << 16) |
                                   (static_cast<std::uint32_t>(GetGValue(face)) << 8) |
                                   static_cast<std::uint32_t>(GetBValue(face));
  std::vector<std::uint32_t> pixels;
  pixels.reserve(image.pixels.size());
  for (const std::uint32_t argb : image.pixels) {
    pixels.push_back((argb >> 24) == 0 ? background : (argb & 0x00FFFFFFu));
  }
  return pixels;
}

}  // namespace dat::win32
