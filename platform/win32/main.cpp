// DatConverter.exe: the Windows desktop program. Runs the start-up sequence on the Win32 windows
// and ends the process at once with its status. Its arguments are the files to convert first
// (files dropped on the exe, "Open with", "Send to"); without any it asks for a file. Files given
// while another instance shows its splash are handed over to it (Explorer starts one program a
// file of a selection), and this one ends at once with status 0. An option among them (/?, -h,
// --help, --version) is answered in a box, with no splash, and the program ends with status 0.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/startup.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_values.h"
#include "platform/win32/win32_ui.h"

namespace {

// The program's arguments after its own name, split at blanks outside quotes (CommandLineToArgvW).
std::vector<std::wstring> Arguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  if (wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) arguments.emplace_back(args[i]);
    ::LocalFree(args);
  }
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Version 6 of the common controls (the manifest asks for it) for the dialog, boxes and controls.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  try {
    dat::win32::Ui ui(instance);
    dat::win32::Win32Desktop desktop(ui);
    const std::vector<std::wstring> arguments = Arguments();
    std::vector<std::string> texts;
    for (const std::wstring& argument : arguments) texts.push_back(dat::win32::ToUtf8(argument));
    // An option (/?, --help, --version) is answered in a box, and nothing else is done.
    if (const std::optional<std::string> text = dat::OptionText(texts, "DatConverter.exe")) {
      desktop.ShowMessage(*text, dat::kProgramTitle, dat::Buttons::kOk);
      ::ExitProcess(0);
    }
    const std::vector<std::filesystem::path> files =
        dat::FullPaths(dat::FileArguments({arguments.begin(), arguments.end()}));
    if (desktop.HandOverToFirstInstance(files)) ::ExitProcess(0);
    ::ExitProcess(static_cast<UINT>(
        dat::RunProgram(desktop, dat::SystemCodePage(), dat::platform::System(), files)));
  } catch (const std::exception& error) {
    const std::wstring text = dat::win32::ToWide(error.what());
    const std::wstring caption = dat::win32::ToWide(dat::kProgramTitle);
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_APPLMODAL);
  }
  ::ExitProcess(1);
}
