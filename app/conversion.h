#pragma once
// Converting dat files into their copies: the work of the desktop programs' conversion pass and
// of the batch converter.
//
// A run reads each chosen file once (a regular file, never blocking on a special one, at most
// kMaxFileSize, not UTF-16), refuses a file whose "Converted" value marks it as converted
// already, converts the copy in memory (the macro tables loaded from it, every entry renumbered,
// the tables and version stamps stored back), and writes it beside its copy path under a
// temporary name; Publish() puts the copies in place. So a copy appears whole or not at all, and
// after any failure a file already at the copy path is exactly as it was.
//
// The run's inputs are never written: a copy path that holds one of them (the same file through
// a link or under another name) is refused, and so is a copy path that an earlier file of the
// run has taken. The copy replaces the directory entry at its path, never a file that a link
// there points to.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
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

// What became of one chosen file.
struct FileConversion {
  std::filesystem::path chosen;
  std::filesystem::path copy;
  std::optional<IoError> error;    // set when the copy was not (or, in a dry run, would not be) made
  bool already_converted = false;  // refused: converted for use with Version 8.053 already
  int renumbered = 0;              // entries that came back from the renumbering
  std::vector<KeyChange> changes;  // every key the copy changes, in the order it was written
  std::vector<UnconvertedLine> unconverted;  // in table order
  bool ok() const { return !error && !already_converted; }
};

// Converts a dat file's document in place into its copy, in one walk: its macro tables read,
// every entry renumbered, the tables and version stamps stored back. Fills `file`'s renumbered,
// changes and unconverted lines.
void ConvertDocument(ProfileDocument& document, FileConversion& file,
                     const std::function<void()>& process_pending_events = {});

// True when the document's "Converted" value marks it as converted for use with Version 8.053.
bool IsAlreadyConverted(const ProfileDocument& document);

class ConversionRun {
 public:
  // `inputs`: every file the run will convert (each is protected from the start). A dry run
  // makes every check and the whole conversion, and writes nothing.
  ConversionRun(const std::vector<std::filesystem::path>& inputs, bool dry_run);
  ~ConversionRun();  // abandons the copies not yet in place
  ConversionRun(const ConversionRun&) = delete;
  ConversionRun& operator=(const ConversionRun&) = delete;

  // Converts `chosen` into the copy at CopyPathFor(chosen). `process_pending_events` runs once
  // before each macro key is stored.
  const FileConversion& Convert(const std::filesystem::path& chosen,
                                const std::function<void()>& process_pending_events = {});

  // Converts every file of `chosen`, in that order in the report, on up to `workers` threads,
  // . `stop` is asked before each file (once it says so, the files
  // not begun fail as interrupted); `started(n)` is told, one call at a time, as the n-th begins.
  void ConvertAll(const std::vector<std::filesystem::path>& chosen, unsigned workers,
                  const std::function<bool()>& stop = {},
                  const std::function<void(std::size_t)>& started = {});

  // Puts every copy written so far in place, durably: one flush of the file systems that hold
  // them, the renames, and one more flush. Before each rename `stop` is asked; once it says so,
  // the copies not yet in place are removed and their files fail as interrupted. A failure is
  // recorded in its file's error.
  void Publish(const std::function<bool()>& stop = {});
  // Removes every copy not yet in place; their files fail as interrupted.
  void Abandon();
  // Forgets the files converted so far (their copies put in place or abandoned first). The run
  // still protects its inputs and knows the copy paths taken.
  void Forget();

  // Every file converted so far, in the order given (references stay valid).
  const std::deque<FileConversion>& files() const { return files_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::deque<FileConversion> files_;
};

// The number text of a dat file's "Converted" value ("0" when there is none or the file cannot
// be read).
std::string ConvertedText(const std::filesystem::path& file);
inline constexpr std::string_view kConvertedMark = "8053";

}  // namespace dat
