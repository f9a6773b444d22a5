// datconv: the batch converter's entry point.

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/datconv.h"

#if defined(_WIN32)
#include <io.h>
int wmain(int argc, wchar_t** argv) {
  const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
#include <malloc.h>
#include <unistd.h>
int main(int argc, char** argv) {
  const bool terminal = isatty(fileno(stderr)) != 0;
#if defined(__GLIBC__)
  // Each file takes and frees the same few buffers of its size; keep the freed memory for the
  // next file instead of handing it back to the system and asking for it again every time.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
#endif
#endif
  std::vector<std::filesystem::path::string_type> args(argv + 1, argv + argc);
  std::ios::sync_with_stdio(false);
  const int status = dat::RunDatconv(args, {std::cout, std::cerr, terminal});
  // The report is part of the result: when it could not be written (a full disk, a closed pipe),
  // say so and fail rather than end with success and a lost report.
  errno = 0;
  std::cout.flush();
  if (!std::cout) {
    const int error = errno;
    std::cerr << "datconv: could not write the report to standard output"
              << (error != 0 ? ": " + std::generic_category().message(error) : std::string())
              << '\n';
    return status == 0 ? 1 : status;
  }
  return status;
}
