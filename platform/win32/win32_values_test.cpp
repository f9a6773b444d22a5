#include "platform/win32/win32_values.h"

#include <commdlg.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

TEST(Win32Text, Utf16BecomesUtf8) {
  const struct {
    std::wstring_view utf16;
    std::string_view utf8;
  } cases[] = {
      {L""sv, ""},
      {L"/?"sv, "/?"},
      {L"--help"sv, "--help"},
      {L"Caf\u00E9 \u20AC"sv, "Caf\xC3\xA9 \xE2\x82\xAC"},
      {L"\xD83D\xDE00!"sv, "\xF0\x9F\x98\x80!"},  // a surrogate pair
      {L"a\0b"sv, "a\0b"sv},                       // length, not a C string
      {L"a\xD800z"sv, "a\xEF\xBF\xBDz"},           // a lone surrogate: replaced
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << Shown(c.utf16);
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
  // The flags 6148 and, where the loop lets several files be chosen, those that allow it.
  const DWORD several = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
  EXPECT_EQ(OpenFileFlags(DialogSettings()) & ~several, 6148u);
  const struct {
    bool file, path, hide, multiple;
    DWORD flags;
  } cases[] = {
      {false, false, false, false, 0},
      {true, false, false, false, 0x1000},
      {false, true, false, false, 0x800},
      {false, false, true, false, 0x4},
      {false, false, false, true, 0x200 | 0x80000},
      {true, true, true, true, 6148 | 0x200 | 0x80000},
  };
  for (const auto& c : cases) {
    OpenFileSettings settings;
    settings.file_must_exist = c.file;
    settings.path_must_exist = c.path;
    settings.hide_read_only = c.hide;
    settings.multiple = c.multiple;
    EXPECT_EQ(OpenFileFlags(settings), c.flags) << c.file << c.path << c.hide << c.multiple;
  }
}

TEST(Win32OpenFileDialog, ChosenFilesFromTheDialogsBuffer) {
  const struct {
    std::wstring_view buffer;
    std::size_t name_offset;
    std::vector<std::wstring_view> files;
  } cases[] = {
      // One file: its full path, whatever follows its null (the name offered before it).
      {L"C:\\site\\a.dat\0"sv, 8, {L"C:\\site\\a.dat"}},
      {L"C:\\site\\a.dat\0ld_long_name.dat\0\0"sv, 8, {L"C:\\site\\a.dat"}},
      {L"C:\\x.dat\0\0"sv, 3, {L"C:\\x.dat"}},
      {L"\\\\server\\share\\site 1.dat\0\0"sv, 15, {L"\\\\server\\share\\site 1.dat"}},
      // Several: the folder, then each name in the order given.
      {L"C:\\site\0a.dat\0b.dat\0\0"sv, 8, {L"C:\\site\\a.dat", L"C:\\site\\b.dat"}},
      {L"C:\\site\0b.dat\0a.dat\0c d.dat\0\0"sv, 8,
       {L"C:\\site\\b.dat", L"C:\\site\\a.dat", L"C:\\site\\c d.dat"}},
      {L"C:\\\0a.dat\0b.dat\0\0"sv, 4, {L"C:\\a.dat", L"C:\\b.dat"}},  // the root folder
      {L"\\\\server\\share\0a.dat\0Caf\u00E9.dat\0\0"sv, 15,
       {L"\\\\server\\share\\a.dat", L"\\\\server\\share\\Caf\u00E9.dat"}},
      {L"C:\\site\0D:\\other\\b.dat\0\0"sv, 8, {L"D:\\other\\b.dat"}},  // a full path
      // Nothing that can be taken.
      {L""sv, 0, {}},
      {L"\0\0"sv, 1, {}},
      {L"C:\\site\\a.dat"sv, 8, {}},            // no null: cut
      {L"C:\\site\0a.dat\0b.d"sv, 8, {}},        // a list cut short
      {L"C:\\site\0\0"sv, 8, {}},                // a folder and no name
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> files;
    for (const std::filesystem::path& file : ChosenFiles(c.buffer, c.name_offset)) {
      files.push_back(file.native());
    }
    EXPECT_EQ(files, std::vector<std::wstring>(c.files.begin(), c.files.end())) << Shown(c.buffer);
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

TEST(Win32MessageBox, CtrlCCopiesCaptionTextAndButtons) {
  const struct {
    std::wstring_view caption;
    std::wstring_view text;
    Buttons buttons;
    std::wstring_view copied;
  } cases[] = {
      {L"Dat File Converter", L"3 files were not converted:\na.dat\nb.dat", Buttons::kOk,
       L"---------------------------\r\nDat File Converter\r\n---------------------------\r\n"
       L"3 files were not converted:\r\na.dat\r\nb.dat\r\n---------------------------\r\n"
       L"OK   \r\n---------------------------\r\n"sv},
      {L"Dat File Converter", L"Do you wish to continue?", Buttons::kYesNo,
       L"---------------------------\r\nDat File Converter\r\n---------------------------\r\n"
       L"Do you wish to continue?\r\n---------------------------\r\n"
       L"Yes   No   \r\n---------------------------\r\n"sv},
      {L"Caption", L"one\r\ntwo\n", Buttons::kRetryCancel,
       L"---------------------------\r\nCaption\r\n---------------------------\r\n"
       L"one\r\ntwo\r\n\r\n---------------------------\r\n"
       L"Retry   Cancel   \r\n---------------------------\r\n"sv},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BoxClipboardText(c.caption, c.text, c.buttons), c.copied)
        << Shown(BoxClipboardText(c.caption, c.text, c.buttons));
  }
}

TEST(Win32MessageBox, ButtonsAreThoseOfMessageBoxInOrder) {
  const struct {
    Buttons buttons;
    std::vector<std::pair<int, std::wstring_view>> made;
    std::size_t default_index;
  } cases[] = {
      {Buttons::kYesNo, {{IDYES, L"&Yes"}, {IDNO, L"&No"}}, 0},
      {Buttons::kRetryCancel, {{IDRETRY, L"&Retry"}, {IDCANCEL, L"Cancel"}}, 0},
      {Buttons::kOk, {{IDOK, L"OK"}}, 0},
      {Buttons::kYesNoCancel, {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<int, std::wstring_view>> made;
    for (const BoxButton& button : BoxButtons(c.buttons)) made.emplace_back(button.id, button.label);
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(DefaultButtonIndex(c.buttons), c.default_index);
  }
}

// The parts of a box: a 4 px frame with a 20 px caption, margins of 11 px across and 12 px down,
// 75x23 buttons 6 px apart.
ScrolledBoxParts PartsFor(int text_width, int text_height, int buttons, int area_height = 9000) {
  ScrolledBoxParts parts;
  parts.text_height = text_height;
  parts.text_width = text_width;
  parts.area_height = area_height;
  parts.button_width = 75;
  parts.button_height = 23;
  parts.button_count = buttons;
  parts.button_gap = 6;
  parts.margin_x = 11;
  parts.margin_y = 12;
  parts.frame = FrameEdges{4, 24, 4, 4};
  return parts;
}

std::string Shown(const ScreenBox& box) {
  return std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) +
         "x" + std::to_string(box.height);
}

TEST(Win32MessageBox, ATallTextScrollsInABoxTwoThirdsOfTheWorkArea) {
  const ScreenBox laptop{0, 0, 1366, 768};
  // Whole: 24 + 4 frame, 3 margins of 12, the text, 23 for the buttons: 87 px besides the text.
  EXPECT_EQ(PlaceScrolledBox(PartsFor(600, 425, 1), laptop), std::nullopt) << "512 px: it fits";
  EXPECT_EQ(PlaceScrolledBox(PartsFor(600, 20, 2), laptop), std::nullopt);

  const struct {
    ScreenBox work_area;
    ScrolledBoxParts parts;
    ScreenBox box, text;
    std::vector<ScreenBox> buttons;
  } cases[] = {
      // One pixel too tall: 512 px, centred; the text area above the buttons, each 12 px apart.
      {laptop, PartsFor(600, 426, 1), {368, 128, 630, 512}, {11, 12, 600, 425},
       {{273, 449, 75, 23}}},
      // Hundreds of lines: the same box; Yes and No centred side by side.
      {laptop, PartsFor(600, 5000, 2), {368, 128, 630, 512}, {11, 12, 600, 425},
       {{233, 449, 75, 23}, {314, 449, 75, 23}}},
      // A text that needs 225 px where it is broken at the box's width: the box is no taller.
      {laptop, PartsFor(600, 5000, 1, 225), {368, 228, 630, 312}, {11, 12, 600, 225},
       {{273, 249, 75, 23}}},
      // A narrow text: the box is as wide as the row of buttons.
      {laptop, PartsFor(40, 5000, 2), {590, 128, 186, 512}, {11, 12, 156, 425},
       {{11, 449, 75, 23}, {92, 449, 75, 23}}},
      // A text wider than the screen: the box is as wide as the work area, which is below a
      // taskbar on a second monitor here.
      {{1920, 40, 1280, 984}, PartsFor(3000, 5000, 1), {1920, 204, 1280, 656},
       {11, 12, 1250, 569}, {{598, 593, 75, 23}}},
  };
  for (const auto& c : cases) {
    const std::optional<ScrolledBoxPlace> place = PlaceScrolledBox(c.parts, c.work_area);
    ASSERT_TRUE(place.has_value()) << c.parts.text_height;
    EXPECT_EQ(Shown(place->box), Shown(c.box));
    EXPECT_EQ(Shown(place->text), Shown(c.text));
    ASSERT_EQ(place->buttons.size(), c.buttons.size());
    for (std::size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_EQ(Shown(place->buttons[i]), Shown(c.buttons[i])) << "button " << i;
    }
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
