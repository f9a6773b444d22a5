#pragma once
// Names and texts of the program that both desktop programs and the batch converter share.

#include <string_view>

namespace dat {

// The caption of every message box that gives none of its own.
inline constexpr std::string_view kProgramTitle = "Dat File Converter";
inline constexpr std::string_view kProgramVersion = "1.0.0";

}  // namespace dat
