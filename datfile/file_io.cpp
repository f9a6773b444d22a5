#include "datfile/file_io.h"

#include <exception>

namespace dat {

std::string IoError::Message() const {
  std::string path_text;
  try {
    const std::u8string text = path.u8string();
    path_text.assign(text.begin(), text.end());
  } catch (const std::exception&) {
    path_text = "(a file name that cannot be shown)";  // e.g. an unpaired UTF-16 surrogate
  }
  return "Could not " + operation + " \"" + path_text + "\": " + DescribeError(code) + ".";
}

}  // namespace dat
