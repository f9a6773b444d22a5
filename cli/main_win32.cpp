// datconv.exe on Windows: the batch converter's entry point. It asks the console to tell it of
// an interruption (Ctrl-C, Ctrl-Break, the window closed) instead of dying with copies half made,
// and gives the report to a console window in UTF-16, which shows right whatever the console's
// code page; a report into a file or a pipe stays UTF-8.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/datconv.h"
#include "cli/report_failure.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

BOOL WINAPI OnConsoleEvent(DWORD) {
  interrupted = 1;
  return TRUE;  // the run stops at its next safe point
}

// Writes UTF-8 text to a console window as UTF-16.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) pending_ += static_cast<char>(c);
    if (c == '\n' || pending_.size() > 4096) return sync() == 0 ? c : traits_type::eof();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    if (pending_.size() > 4096 && sync() != 0) return 0;
    return n;
  }
  int sync() override {
    if (pending_.empty()) return 0;
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(pending_.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(pending_.size()), wide.data(), size);
    pending_.clear();
    DWORD written = 0;
    return ::WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) ? 0 : -1;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

// Routes `stream` through a ConsoleBuffer when `handle` is a console.
void UseConsole(std::ostream& stream, DWORD handle_id, std::unique_ptr<ConsoleBuffer>& buffer) {
  const HANDLE handle = ::GetStdHandle(handle_id);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return;
  buffer = std::make_unique<ConsoleBuffer>(handle);
  stream.rdbuf(buffer.get());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::ios::sync_with_stdio(false);  // first: it gives the standard streams new buffers
  const bool terminal = _isatty(_fileno(stderr)) != 0;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  std::unique_ptr<ConsoleBuffer> out_buffer, err_buffer;
  UseConsole(std::cout, STD_OUTPUT_HANDLE, out_buffer);
  UseConsole(std::cerr, STD_ERROR_HANDLE, err_buffer);
  std::vector<std::wstring> args(argv + 1, argv + argc);
  const int status = dat::RunDatconv(
      args, {std::cout, std::cerr, terminal, [] { return interrupted != 0; }, dat::SystemCodePage(),
             dat::platform::System()});
  errno = 0;
  std::cout.flush();
  const bool reported = static_cast<bool>(std::cout);
  return dat::StatusAfterReport(status, reported, errno, std::cerr);
}
