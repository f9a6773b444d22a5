#pragma once
// Converting one dat file into its copy: the work both the desktop programs' conversion pass and
// the batch converter do once a file has been chosen.
//
// The chosen file is only read. The copy is built in memory from the chosen file's bytes (the
// settings layer's cache), loaded into the macro tables, every entry renumbered, the tables and
// version stamps stored, and only then written to the copy path in one atomic replace. So the
// copy appears whole or not at all: after any failure a file already at the copy path is exactly
// as it was, and no other file there is ever renumbered.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "datfile/declarations.h"
#include "datfile/file_io.h"

namespace dat {

// A macro line stored back unchanged because it could not be converted.
struct UnconvertedLine {
  std::string key;
  std::string line;
  bool too_long = false;  // longer than a line read can carry; otherwise not a valid macro line
};

// A renumbered line, for reports of what changed.
struct ChangedLine {
  std::string key;
  std::string before;
  std::string after;
};

struct ConversionResult {
  std::optional<IoError> error;  // set when the copy was not made
  bool already_converted = false;  // refused (with ConversionOptions::refuse_converted)
  // With ConversionOptions::defer_durability: the copy, written beside its path but not yet in
  // place; the caller flushes the file system and finishes (or abandons) it.
  std::optional<PreparedReplacement> pending;
  int renumbered = 0;            // entries that came back from the renumbering
  // With ConversionOptions::collect_changes: renumbered entries whose text changed, in order.
  std::vector<ChangedLine> changed;
  std::vector<UnconvertedLine> unconverted;  // in table order
  bool ok() const { return !error.has_value() && !already_converted; }
};

struct ConversionOptions {
  bool dry_run = false;                      // do everything but write the copy
  // Refuse a file whose "Converted" value marks it as converted already (read from the bytes
  // loaded for the copy, so the file is read once).
  bool refuse_converted = false;
  // Write the copy's temporary file without flushing it and leave it pending (see
  // ConversionResult::pending), so that a batch of copies reaches the disk in one flush.
  bool defer_durability = false;
  bool collect_changes = false;  // fill ConversionResult::changed
  std::function<void()> process_pending_events;  // run once before each macro key is stored
};

// Converts `chosen` into `copy_path`. `tables` is the run's Declarations: its DatFilePath names the
// copy afterwards and its tables hold the converted lines.
ConversionResult ConvertToCopy(Declarations& tables, const std::filesystem::path& chosen,
                               const std::filesystem::path& copy_path,
                               const ConversionOptions& options);

// The number text of a dat file's "Converted" value ("0" when there is none).
std::string ConvertedText(const std::filesystem::path& file);
// True when that number text is "8053": the file was converted for use with Version 8.053.
bool IsAlreadyConverted(const std::filesystem::path& file);
inline constexpr std::string_view kConvertedMark = "8053";

}  // namespace dat
