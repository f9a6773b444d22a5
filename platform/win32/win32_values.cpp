#include "platform/win32/win32_values.h"

#include <commdlg.h>

#include <climits>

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
    case Buttons::kYesNoCancel:
      return MB_YESNOCANCEL | MB_APPLMODAL | MB_DEFBUTTON2;  // No keeps what is there
  }
  return type | MB_APPLMODAL | MB_DEFBUTTON1;
}

std::optional<Answer> AnswerOf(int id, Buttons buttons) {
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

int FontHeight(double points, int dpi) { return -PointsToPixels(points, dpi); }

FrameEdges EdgesOf(const RECT& frame) {
  return {-frame.left, -frame.top, frame.right, frame.bottom};
}

std::uint32_t RgbOf(COLORREF colour) {
  return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(colour)) << 8) |
         static_cast<std::uint32_t>(GetBValue(colour));
}

}  // namespace dat::win32
