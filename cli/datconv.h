#pragma once
// The batch converter: for each file, what one pass of the desktop program does after the file was
// chosen and the copy confirmed, with a report of every key the copy changes; or (--check) an
// audit of the copies that exist. Exit status 0 when every file was converted (every copy
// matches), 1 otherwise, 2 for a usage error.

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <vector>

#include "datfile/code_page.h"
#include "datfile/file_system.h"

namespace dat {

struct DatconvIo {
  std::ostream& out;
  std::ostream& err;
  bool progress = false;  // show "[n/total]" progress on `err` (a terminal)
  // True once the run must stop (the user interrupted it): the copies not yet in place are
  // removed, and the run fails.
  std::function<bool()> interrupted;
  const CodePage& page;  // the code page the files' text is read in: the system's
  platform::FileSystem& system;  // the files' file system: the system's
};

int RunDatconv(const std::vector<std::filesystem::path::string_type>& args, DatconvIo io);

}  // namespace dat
