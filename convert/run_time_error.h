#pragma once
// A run-time error: a failure that carries a number and travels up to whoever handles it.
// The conversion loop's continue-on-error mode catches these and records the number.

#include <stdexcept>
#include <string>

namespace dat {

inline constexpr int kErrOverflow = 6;          // a value does not fit the integer that receives it
inline constexpr int kErrTypeMismatch = 13;     // a text that is no number where a number is needed
inline constexpr int kErrDialogCancel = 32755;  // the open-file dialog was cancelled

class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int number, const std::string& what = {})
      : std::runtime_error(what.empty() ? "run-time error " + std::to_string(number) : what),
        number_(number) {}
  int number() const noexcept { return number_; }

 private:
  int number_;
};

}  // namespace dat
