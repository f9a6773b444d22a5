#pragma once
// The end of datconv on every platform once its report has been written, or not: the report is
// part of the result, so when it could not be written (a full disk, a closed pipe) the run says
// so and fails rather than end with success and a lost report.

#include <ostream>
#include <string>
#include <system_error>

namespace dat {

// The exit status of a run that ended with `status` and whose report was written (`reported`),
// or not for the reason `error` (an errno value, 0 when unknown), which is then told on `err`.
inline int StatusAfterReport(int status, bool reported, int error, std::ostream& err) {
  if (reported) return status;
  err << "datconv: could not write the report to standard output"
      << (error != 0 ? ": " + std::generic_category().message(error) : std::string()) << '\n';
  return status == 0 ? 1 : status;
}

}  // namespace dat
