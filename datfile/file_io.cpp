#include "datfile/file_io.h"

namespace dat {

std::string IoError::Message() const {
  const std::u8string path_text = path.u8string();
  std::string message = "Could not " + operation + " \"";
  message.append(path_text.begin(), path_text.end());
  message += "\": " + DescribeError(code) + ".";
  return message;
}

}  // namespace dat
