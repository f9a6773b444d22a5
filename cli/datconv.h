#pragma once
// The batch converter: for each file, what one pass of the desktop program does after the file was
// chosen and the copy confirmed. Exit status 0 when every file was converted, 1 when any was
// refused or failed, 2 for a usage error.

#include <filesystem>
#include <iosfwd>
#include <vector>

namespace dat {

struct DatconvIo {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;  // show "[n/total]" progress on `err` (a terminal)
};

int RunDatconv(const std::vector<std::filesystem::path::string_type>& args, DatconvIo io);

}  // namespace dat
