// DatConverter.exe: the Windows desktop program. Runs the start-up sequence on the Win32 windows
// and ends the process at once with its status.
#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <string>

#include "app/program.h"
#include "app/startup.h"
#include "datfile/declarations.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_values.h"
#include "platform/win32/win32_ui.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Version 6 of the common controls (the manifest asks for it) for the dialog, boxes and controls.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  try {
    dat::win32::Ui ui(instance);
    dat::win32::Win32Desktop desktop(ui);
    dat::Declarations tables;
    ::ExitProcess(static_cast<UINT>(dat::RunProgram(desktop, tables)));
  } catch (const std::exception& error) {
    const std::wstring text = dat::win32::ToWide(error.what());
    const std::wstring caption = dat::win32::ToWide(dat::kProgramTitle);
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_APPLMODAL);
  }
  ::ExitProcess(1);
}
