/*
 * Converts text and values between the program's own types and Win32's. It handles UTF-8 to and
 * from UTF-16, the open-file dialog's filter, flags and result buffer, and message-box styles,
 * ids, buttons and clipboard text. It also computes the scrolled box's placement, font heights,
 * frame edges and colour order. All of these are pure functions of their arguments, apart from the
 * system's code-page conversion calls.
 */
#include "platform/win32/win32_values.h"

#include <commdlg.h>

#include <algorithm>
#include <climits>

namespace dat::win32 {
std::wstring ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // Input longer than INT_MAX bytes is cut to INT_MAX, because the API takes an int length. The
  // first call measures and the second converts into a buffer of exactly that size.
  const int length = utf8.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                                    : static_cast<int>(utf8.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::string ToUtf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = utf16.size() > static_cast<std::size_t>(INT_MAX)
                         ? INT_MAX
                         : static_cast<int>(utf16.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  // A failed measurement yields an empty string rather than an error.
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::wstring OpenFileFilter(std::string_view description, std::string_view pattern) {
  // The list holds a single description/pattern pair, each ended by a NUL, plus the extra NUL that
  // ends the list. An empty string means no filter at all.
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
  // Multiple selection is paired with OFN_EXPLORER so the result uses NUL separators, which
  // ChosenFiles parses.
  if (settings.multiple) flags |= OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  return flags;
}

// With one file the buffer is its full path, and name_offset points inside it. For "C:\d\a.txt"
// the offset is 5 and end is 10, so one path is returned. With several files it reads "C:\d", NUL,
// "a.txt", NUL, "b.txt", NUL, NUL, and the offset 5 equals end+1, giving C:\d\a.txt and
// C:\d\b.txt.
std::vector<std::filesystem::path> ChosenFiles(std::wstring_view buffer, std::size_t name_offset) {
  const std::size_t end = buffer.find(L'\0');
  if (end == std::wstring_view::npos || end == 0) return {};
  const std::filesystem::path first(buffer.substr(0, end));
  if (name_offset != end + 1) return {first};  // one file, its full path
  std::vector<std::filesystem::path> files;
  for (std::size_t start = end + 1;;) {
    const std::size_t stop = buffer.find(L'\0', start);
    if (stop == std::wstring_view::npos) return {};  // cut
    if (stop == start) return files;                 // the null that ends the list
    files.push_back(first / buffer.substr(start, stop - start));
    start = stop + 1;
  }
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
    case Buttons::kYesNoCancel:
      // For Yes/No/Cancel the second button, No, is the default instead of the first.
      return MB_YESNOCANCEL | MB_APPLMODAL | MB_DEFBUTTON2;  // No keeps what is there
  }
  return type | MB_APPLMODAL | MB_DEFBUTTON1;
}

std::optional<Answer> AnswerOf(int id, Buttons buttons) {
  // A dismissal (Escape or close) is mapped by DismissedAnswer for the given buttons.
  if (id == IDCANCEL) return DismissedAnswer(buttons);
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

std::vector<BoxButton> BoxButtons(Buttons buttons) {
  switch (buttons) {
    case Buttons::kYesNo:
      return {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
    case Buttons::kRetryCancel:
      return {{IDRETRY, L"&Retry"}, {IDCANCEL, L"Cancel"}};
    case Buttons::kYesNoCancel:
      return {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}};
    case Buttons::kOk:
      break;
  }
  return {{IDOK, L"OK"}};
}

std::size_t DefaultButtonIndex(Buttons buttons) {
  const std::vector<BoxButton> all = BoxButtons(buttons);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Cancel is never picked, even when it is the default answer, and 0 is returned when no button
    // matches.
    if (AnswerOf(all[i].id, buttons) == DefaultAnswer(buttons) && all[i].id != IDCANCEL) return i;
  }
  return 0;
}

std::wstring WithCrLf(std::wstring_view text) {
  std::wstring lines;
  lines.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR is inserted only before an LF that lacks one. For example, "a\nb\r\nc" becomes
    // "a\r\nb\r\nc".
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) lines += L'\r';
    lines += text[i];
  }
  return lines;
}

// The text is built as rule, caption, rule, body, rule, then the button labels without '&', each
// followed by three spaces, and a closing rule, all with CRLF line ends.
std::wstring BoxClipboardText(std::wstring_view caption, std::wstring_view text, Buttons buttons) {
  const std::wstring_view rule = L"---------------------------\r\n";
  std::wstring copied(rule);
  copied += caption;
  copied += L"\r\n";
  copied += rule;
  copied += WithCrLf(text);
  copied += L"\r\n";
  copied += rule;
  for (const BoxButton& button : BoxButtons(buttons)) {
    for (const wchar_t c : button.label) {
      if (c != L'&') copied += c;
    }
    copied += L"   ";
  }
  copied += L"\r\n";
  copied += rule;
  return copied;
}

std::optional<ScrolledBoxPlace> PlaceScrolledBox(const ScrolledBoxParts& parts,
                                                 const ScreenBox& work_area) {
  const int frame_width = parts.frame.left + parts.frame.right;
  const int frame_height = parts.frame.top + parts.frame.bottom;
  // The text, then the buttons, each below a margin, and a margin under the buttons.
  const int besides_text = frame_height + 3 * parts.margin_y + parts.button_height;
  const int most_height = work_area.height * 2 / 3;
  // With a work area 1040 pixels tall the limit is 693, so a text up to 601 pixels tall returns
  // nullopt and the caller uses MessageBoxW.
  if (besides_text + parts.text_height <= most_height) return std::nullopt;
  const int height = std::min(most_height, besides_text + parts.area_height);

  const int count = std::max(parts.button_count, 1);
  const int row_width = count * parts.button_width + (count - 1) * parts.button_gap;
  const int client_width =
      std::min(std::max(parts.text_width, row_width) + 2 * parts.margin_x,
               work_area.width - frame_width);
  const int client_height = height - frame_height;

  ScrolledBoxPlace place;
  place.box = CentredOn(work_area, client_width + frame_width, height);
  const int button_top = client_height - parts.margin_y - parts.button_height;
  place.text = {parts.margin_x, parts.margin_y, client_width - 2 * parts.margin_x,
                button_top - 2 * parts.margin_y};
  // The button row is centred in the client area, with buttons spaced by button_gap.
  for (int i = 0, left = (client_width - row_width) / 2; i < count; ++i) {
    place.buttons.push_back({left, button_top, parts.button_width, parts.button_height});
    left += parts.button_width + parts.button_gap;
  }
  return place;
}

// The height is negative so CreateFontW matches the character height rather than the cell height.
int FontHeight(double points, int dpi) { return -PointsToPixels(points, dpi); }

FrameEdges EdgesOf(const RECT& frame) {
  return {-frame.left, -frame.top, frame.right, frame.bottom};
}

// COLORREF stores 0x00BBGGRR, and this reorders it to 0x00RRGGBB. For example, RGB(255,0,0),
// stored as 0x0000FF, becomes 0xFF0000.
std::uint32_t RgbOf(COLORREF colour) {
  return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(colour)) << 8) |
         static_cast<std::uint32_t>(GetBValue(colour));
}

}  // namespace dat::win32
