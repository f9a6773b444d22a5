#include "platform/win32/win32_values.h"

#include <commdlg.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/conversion_loop.h"

namespace dat::win32 {
namespace {

using namespace std::literals;

// Shows a wide string with its nulls, for failure messages.
std::string Shown(std::wstring_view text) {
  std::string shown;
  for (const wchar_t c : text) {
    if (c == L'\0') {
      shown += "\\0";
    } else if (c < 0x80) {
      shown += static_cast<char>(c);
    } else {
      shown += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
  }
  return shown;
}

TEST(Win32Text, Utf8BecomesUtf16) {
  const struct {
    std::string_view utf8;
    std::wstring_view utf16;
  } cases[] = {
      {"", L""sv},
      {"Dat File Converter", L"Dat File Converter"sv},
      {"Copyright \xC2\xA9 2026", L"Copyright \u00A9 2026"sv},   // two-byte character
      {"Caf\xC3\xA9 \xE2\x82\xAC", L"Caf\u00E9 \u20AC"sv},        // two and three bytes
      {"\xF0\x9F\x98\x80!", L"\xD83D\xDE00!"sv},                  // a surrogate pair
      {"line 1\nline 2", L"line 1\nline 2"sv},
      {"a\0b"sv, L"a\0b"sv},                                      // length, not a C string
      {"a\xFFz", L"a\uFFFDz"sv},                                  // not UTF-8: replaced
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWide(c.utf8), c.utf16) << Shown(c.utf16);
  }
}

TEST(Win32OpenFileDialog, FilterIsOneEntryOfDescriptionAndPattern) {
  const struct {
    std::string_view description;
    std::string_view pattern;
    std::wstring_view list;
  } cases[] = {
      {"Orvel Data File (*.dat)", "*.dat", L"Orvel Data File (*.dat)\0*.dat\0\0"sv},
      {"Text", "*.txt;*.log", L"Text\0*.txt;*.log\0\0"sv},
      {"Donn\xC3\xA9" "es", "*.dat", L"Donn\u00E9es\0*.dat\0\0"sv},
      {"", "", L""sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenFileFilter(c.description, c.pattern), c.list)
        << "filter [" << c.description << "|" << c.pattern << "] gave ["
        << Shown(OpenFileFilter(c.description, c.pattern)) << "]";
  }
}

TEST(Win32OpenFileDialog, TheProgramsSettingsAreTheFlags6148) {
  EXPECT_EQ(OpenFileFlags(DialogSettings()), 6148u);
  const struct {
    bool file, path, hide;
    DWORD flags;
  } cases[] = {
      {false, false, false, 0},
      {true, false, false, OFN_FILEMUSTEXIST},
      {false, true, false, OFN_PATHMUSTEXIST},
      {false, false, true, OFN_HIDEREADONLY},
  };
  for (const auto& c : cases) {
    OpenFileSettings settings;
    settings.file_must_exist = c.file;
    settings.path_must_exist = c.path;
    settings.hide_read_only = c.hide;
    EXPECT_EQ(OpenFileFlags(settings), c.flags) << c.file << c.path << c.hide;
  }
}

TEST(Win32MessageBox, StyleAndAnswers) {
  const struct {
    Buttons buttons;
    UINT type;
    std::vector<std::pair<int, Answer>> answers;
  } cases[] = {
      // IDCANCEL is what a dismissal (Escape, the close button) returns on every box.
      {Buttons::kYesNo, MB_YESNO, {{IDYES, Answer::kYes}, {IDNO, Answer::kNo}, {IDCANCEL, Answer::kNo}}},
      {Buttons::kRetryCancel, MB_RETRYCANCEL, {{IDRETRY, Answer::kRetry}, {IDCANCEL, Answer::kCancel}}},
      {Buttons::kOk, MB_OK, {{IDOK, Answer::kOk}, {IDCANCEL, Answer::kOk}}},
      {Buttons::kYesNoCancel, MB_YESNOCANCEL,
       {{IDYES, Answer::kYes}, {IDNO, Answer::kNo}, {IDCANCEL, Answer::kCancel}}},
  };
  for (const auto& c : cases) {
    const UINT style = MessageBoxStyle(c.buttons);
    EXPECT_EQ(style & MB_TYPEMASK, c.type);
    EXPECT_EQ(style & MB_ICONMASK, 0u) << "no icon";
    EXPECT_EQ(style & MB_MODEMASK, static_cast<UINT>(MB_APPLMODAL));
    EXPECT_EQ(style & MB_DEFMASK, static_cast<UINT>(c.buttons == Buttons::kYesNoCancel
                                                        ? MB_DEFBUTTON2  // No keeps what is there
                                                        : MB_DEFBUTTON1));
    EXPECT_EQ(style & ~(MB_TYPEMASK | MB_ICONMASK | MB_MODEMASK | MB_DEFMASK), 0u)
        << "no other flags";
    for (const auto& [id, answer] : c.answers) {
      EXPECT_EQ(AnswerOf(id, c.buttons), answer) << "id " << id;
    }
    EXPECT_EQ(AnswerOf(0, c.buttons), std::nullopt) << "MessageBoxW failed";
  }
}

TEST(Win32Fonts, HeightIsTheNegativeCharacterHeightInPixels) {
  EXPECT_EQ(FontHeight(15.75, 96), -21);
  EXPECT_EQ(FontHeight(12, 144), -24);
}

TEST(Win32Windows, FrameAndColourValues) {
  const FrameEdges edges = EdgesOf(RECT{-3, -26, 4, 5});
  EXPECT_EQ(edges.left, 3);
  EXPECT_EQ(edges.top, 26);
  EXPECT_EQ(edges.right, 4);
  EXPECT_EQ(edges.bottom, 5);
  EXPECT_EQ(RgbOf(RGB(0xF0, 0xE0, 0xD0)), 0x00F0E0D0u);
}

}  // namespace
}  // namespace dat::win32
