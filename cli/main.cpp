// datconv: the batch converter's entry point.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/datconv.h"

#if defined(_WIN32)
#include <io.h>
int wmain(int argc, wchar_t** argv) {
  const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
#include <unistd.h>
int main(int argc, char** argv) {
  const bool terminal = isatty(fileno(stderr)) != 0;
#endif
  std::vector<std::filesystem::path::string_type> args(argv + 1, argv + argc);
  std::ios::sync_with_stdio(false);
  return dat::RunDatconv(args, {std::cout, std::cerr, terminal});
}
