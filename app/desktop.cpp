/*
 * Splits dialog filter text into its description and patterns, gives the answer each button set
 * yields on Enter or on dismissal, and turns an open-file dialog's failure code into a run-time
 * error number.
 */
#include "app/desktop.h"

namespace dat {
namespace {

std::string_view TrimSpaceTab(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // An all-blank text has no first non-blank, so it trims to empty rather than reaching the substr
  // below.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

FileFilter ParseFileFilter(std::string_view text) {
  const std::size_t bar = text.find('|');
  const std::string_view description = TrimSpaceTab(text.substr(0, bar));
  // With no bar, substr(0, npos) already took the whole text, so the description serves as the
  // pattern too.
  const std::string_view pattern =
      bar == std::string_view::npos ? description : TrimSpaceTab(text.substr(bar + 1));
  return {std::string(description), std::string(pattern)};
}

std::vector<std::string> FilterPatterns(std::string_view pattern) {
  std::vector<std::string> patterns;
  for (;;) {
    const std::size_t semicolon = pattern.find(';');
    const std::string_view part = TrimSpaceTab(pattern.substr(0, semicolon));
    // "*.txt;;" gives only {"*.txt"}, since empty parts are skipped.
    if (!part.empty()) patterns.emplace_back(part);
    if (semicolon == std::string_view::npos) return patterns;
    pattern.remove_prefix(semicolon + 1);
  }
}

Answer DismissedAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::kYesNo:
      return Answer::kNo;
    case Buttons::kRetryCancel:
    case Buttons::kYesNoCancel:
      return Answer::kCancel;
    case Buttons::kOk:
      break;
  }
  return Answer::kOk;
}

Answer DefaultAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::kYesNo:
      return Answer::kYes;
    case Buttons::kRetryCancel:
      return Answer::kRetry;
    case Buttons::kYesNoCancel:
      return Answer::kNo;
    case Buttons::kOk:
      break;
  }
  return Answer::kOk;
}

int DialogFailureNumber(unsigned failure_code) {
  constexpr unsigned kBase = 32767;
  // A code of 0 also gives 32767 (32767 - 0).
  return static_cast<int>(failure_code < kBase ? kBase - failure_code : kBase);
}

}  // namespace dat
