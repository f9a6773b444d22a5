#pragma once
// The batch converter's report of one file, in its words: what a conversion changes, why a file
// was refused or failed, and how an existing copy compares.

#include <string>
#include <vector>

#include "app/conversion.h"
#include "datfile/code_page.h"
#include "datfile/settings_file.h"

namespace dat {

// One file's part of the report, for standard output or (a failure) standard error.
struct FileReport {
  std::string text;
  bool to_error = false;
};

// What the report says of a converted file: its copy, and every change the copy carries, the
// files' text shown in code page `page`; or of a file refused or failed.
FileReport ConversionReport(const FileConversion& file, bool dry_run, const CodePage& page);

// What the report says of a file whose existing copy was compared with the copy a conversion
// makes now (`differences`; nullopt when there is no copy to compare), shown in code page `page`.
FileReport CheckReport(const FileConversion& file,
                       const std::optional<std::vector<KeyDifference>>& differences,
                       const CodePage& page);

// What the report says when an existing copy cannot be read for the comparison.
FileReport UnreadableCopyReport(const IoError& error);

}  // namespace dat
