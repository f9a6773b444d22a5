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
      {Buttons::kYesNo, MB_YESNO, {{IDYES, Answer::kYes}, {IDNO, Answer::kNo}}},
      {Buttons::kRetryCancel, MB_RETRYCANCEL, {{IDRETRY, Answer::kRetry}, {IDCANCEL, Answer::kCancel}}},
      {Buttons::kOk, MB_OK, {{IDOK, Answer::kOk}}},
  };
  for (const auto& c : cases) {
    const UINT style = MessageBoxStyle(c.buttons);
    EXPECT_EQ(style & MB_TYPEMASK, c.type);
    EXPECT_EQ(style & MB_ICONMASK, 0u) << "no icon";
    EXPECT_EQ(style & MB_MODEMASK, static_cast<UINT>(MB_APPLMODAL));
    EXPECT_EQ(style & MB_DEFMASK, static_cast<UINT>(MB_DEFBUTTON1));
    EXPECT_EQ(style & ~(MB_TYPEMASK | MB_ICONMASK | MB_MODEMASK | MB_DEFMASK), 0u)
        << "no other flags";
    for (const auto& [id, answer] : c.answers) EXPECT_EQ(AnswerOf(id), answer) << "id " << id;
  }
  EXPECT_EQ(AnswerOf(0), std::nullopt) << "MessageBoxW failed";
}

TEST(Win32Fonts, HeightIsTheCharacterHeightInPixelsAtTheDpi) {
  const struct {
    double points;
    int dpi;
    int height;
  } cases[] = {
      {15.75, 96, -21}, {12, 96, -16},  {14.25, 96, -19}, {18, 96, -24},  {8.25, 96, -11},
      {15.75, 120, -26}, {18, 120, -30}, {12, 144, -24},  {14.25, 144, -29}, {8, 192, -21},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FontHeight(c.points, c.dpi), c.height) << c.points << " pt at " << c.dpi << " dpi";
  }
}

TEST(Win32Windows, PlacesTheClientAreaOrTheWholeWindow) {
  const RECT frame{-3, -3, 3, 3};  // a dialog frame three pixels wide
  const SIZE screen{1280, 1024};
  const struct {
    const char* what;
    const WindowLayout& layout;
    int dpi;
    int x, y, width, height;
  } cases[] = {
      // Splash: client 497 x 307 px, its top-left 2550 twips (170 px) from the screen's.
      {"Splash", kSplashLayout, 96, 167, 167, 503, 313},
      {"Splash", kSplashLayout, 144, 252, 252, 752, 467},
      // Wait: client 314 x 175 px, the whole window centred.
      {"Wait", kWaitLayout, 96, 480, 421, 320, 181},
      {"Wait", kWaitLayout, 120, 440, 399, 399, 225},
      // Form1: the system's default place.
      {"Form1", kForm1Layout, 96, CW_USEDEFAULT, CW_USEDEFAULT, 297, 101},
  };
  for (const auto& c : cases) {
    const WindowBox box = PlaceWindow(c.layout, c.dpi, frame, screen);
    EXPECT_EQ(box.x, c.x) << c.what << " at " << c.dpi;
    EXPECT_EQ(box.y, c.y) << c.what << " at " << c.dpi;
    EXPECT_EQ(box.width, c.width) << c.what << " at " << c.dpi;
    EXPECT_EQ(box.height, c.height) << c.what << " at " << c.dpi;
  }
}

TEST(Win32Labels, TextBreaksAtSpacesToTheWidth) {
  // Every character 10 pixels wide.
  const auto measure = [](std::wstring_view text) { return static_cast<int>(text.size()) * 10; };
  const struct {
    std::wstring_view text;
    int width;
    std::vector<std::wstring_view> lines;
  } cases[] = {
      {L"", 100, {}},
      {L"one two three", 130, {L"one two three"}},
      {L"one two three", 129, {L"one two", L"three"}},
      {L"one two three", 69, {L"one", L"two", L"three"}},
      {L"ab cd", 0, {L"a", L"b", L"c", L"d"}},
      // the run of spaces at a break goes; other spaces stay
      {L"Please wait while your      file is converted", 220,
       {L"Please wait while your", L"file is converted"}},
      {L"Please wait while your      file is converted", 320,
       {L"Please wait while your      file", L"is converted"}},
      {L"a  b", 40, {L"a  b"}},
      {L"  indented text", 100, {L"  indented", L"text"}},
      {L"word   ", 40, {L"word"}},
      {L"ab   cd", 10, {L"a", L"b", L"c", L"d"}},
      // a word wider than the box is broken between characters
      {L"XP/Vista/Win7/8/8.1/10/11", 229, {L"XP/Vista/Win7/8/8.1/10", L"/11"}},
      {L"go XP/Vista/Win7/8/8.1/10/11 now", 100,
       {L"go", L"XP/Vista/W", L"in7/8/8.1/", L"10/11 now"}},
      {L"  indented", 50, {L"  ind", L"ented"}},
      {L"\xD83D\xDE00\xD83D\xDE00", 30, {L"\xD83D\xDE00", L"\xD83D\xDE00"}},  // pairs stay whole
      {L"\xD83D\xDE00", 0, {L"\xD83D\xDE00"}},
      // line breaks end lines, whichever kind
      {L"a\r\nb\nc\rd", 100, {L"a", L"b", L"c", L"d"}},
      {L"a\n\nb\n", 100, {L"a", L"", L"b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BreakLines(c.text, c.width, measure), c.lines)
        << Shown(c.text) << " in " << c.width << " px";
  }
}

TEST(Win32Logo, TransparentPixelsTakeTheButtonFaceColour) {
  GifImage image;
  image.width = 2;
  image.height = 2;
  // transparent, opaque black, opaque colour, transparent
  image.pixels = {0x00000000u, 0xFF000000u, 0xFF102030u, 0x00000000u};
  const COLORREF face = RGB(0xF0, 0xE0, 0xD0);
  EXPECT_EQ(PixelsOnFace(image, face),
            (std::vector<std::uint32_t>{0x00F0E0D0u, 0x00000000u, 0x00102030u, 0x00F0E0D0u}));
}

}  // namespace
}  // namespace dat::win32
