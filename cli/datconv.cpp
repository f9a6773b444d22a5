#include "cli/datconv.h"

#include <ostream>
#include <map>
#include <string>

#include "app/conversion.h"
#include "app/copy_path.h"
#include "app/program.h"
#include "datfile/declarations.h"

namespace dat {
namespace {

constexpr std::string_view kUsage =
    "Usage: datconv [--dry-run] FILE...\n"
    "Converts Orvel data files (.dat) for the newer controller firmware. For each FILE it writes a\n"
    "copy beside it, named as FILE less its last four characters followed by \"_converted.dat\",\n"
    "with the codes of every macro line renumbered and the version keys stamped \"800\".\n"
    "FILE itself is never changed. A file already converted for use with Version 8.053 is refused.\n"
    "\n"
    "  -n, --dry-run   write nothing; report what would change\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any was refused or failed, 2 for a usage\n"
    "error.\n";

std::string Plural(int n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Converts the files in two steps, so that all copies reach the disk in one flush rather than
// one per file: first each file is checked, converted and written beside its copy path under a
// temporary name; then, after the file systems are flushed, each is renamed into place and
// reported. A copy appears whole or not at all either way.
class Converter {
 public:
  Converter(DatconvIo io, bool dry_run, std::size_t total)
      : io_(io), dry_run_(dry_run), total_(total) {}

  void Prepare(const std::filesystem::path& file) {
    ++done_;
    ShowProgress(file);
    Outcome& outcome = outcomes_.emplace_back();
    outcome.name = PathText(file);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) {
      outcome.failure = "no such file";
    } else if (std::filesystem::is_directory(status)) {
      outcome.failure = "is a folder, not a dat file";
    } else if (!std::filesystem::is_regular_file(status)) {
      outcome.failure = "is not a regular file";
    } else {
      outcome.copy = CopyPathFor(file);
      ConversionOptions options;
      options.dry_run = dry_run_;
      options.refuse_converted = true;
      options.defer_durability = true;
      options.collect_changes = dry_run_;
      outcome.result = ConvertToCopy(tables_, file, outcome.copy, options);
      if (outcome.result.error) {
        outcome.failure = outcome.result.error->Message() + " No copy was written.";
      }
      if (outcome.result.pending) folders_.try_emplace(outcome.copy.parent_path(), outcome.copy);
    }
  }

  // Puts every prepared copy in place and reports each file; returns how many were not converted.
  int Finish() {
    ClearProgress();
    std::optional<IoError> flush_error;
    for (const auto& [folder, copy] : folders_) {
      IoError error;
      if (!flush_error && !FlushFileSystem(copy, error)) flush_error = error;
    }
    int failed = 0;
    for (Outcome& outcome : outcomes_) {
      if (outcome.result.pending) {
        IoError error;
        if (flush_error) {
          AbandonReplacement(*outcome.result.pending);
          outcome.failure = flush_error->Message() + " No copy was written.";
        } else if (!FinishReplacement(*outcome.result.pending, false, error)) {
          outcome.failure = error.Message() + " No copy was written.";
        }
      }
      if (!Report(outcome)) ++failed;
    }
    // The renames themselves must reach the disk too.
    for (const auto& [folder, copy] : folders_) {
      IoError error;
      if (!flush_error && !FlushFileSystem(copy, error)) {
        io_.err << "datconv: " << error.Message() << '\n';
        flush_error = error;
        failed = static_cast<int>(outcomes_.size());
      }
    }
    return failed;
  }

 private:
  struct Outcome {
    std::string name;
    std::filesystem::path copy;
    ConversionResult result;
    std::string failure;
  };

  bool Report(const Outcome& outcome) {
    if (!outcome.failure.empty()) {
      io_.out.flush();
      io_.err << "datconv: " << outcome.name << ": " << outcome.failure << '\n';
      return false;
    }
    const ConversionResult& result = outcome.result;
    if (result.already_converted) {
      io_.out << outcome.name << ": refused: already converted for use with Version 8.053\n";
      return false;
    }
    io_.out << outcome.name << " -> " << PathText(outcome.copy) << ": "
            << Plural(result.renumbered, "line")
            << (dry_run_ ? " would be renumbered (dry run, nothing written)" : " renumbered")
            << '\n';
    if (dry_run_) {
      for (const ChangedLine& line : result.changed) {
        io_.out << "  " << line.key << ": " << line.before << " ->" << line.after << '\n';
      }
    }
    for (const UnconvertedLine& line : result.unconverted) {
      io_.out << "  left unconverted: " << line.key << ": " << line.line
              << (line.too_long ? " (longer than 254 characters)" : "") << '\n';
    }
    return true;
  }

  void ShowProgress(const std::filesystem::path& file) {
    if (!io_.progress) return;
    io_.err << "\r\033[K[" << done_ << '/' << total_ << "] " << PathText(file.filename())
            << std::flush;
    progress_shown_ = true;
  }

  void ClearProgress() {
    if (!progress_shown_) return;
    io_.err << "\r\033[K" << std::flush;
    progress_shown_ = false;
  }

  DatconvIo io_;
  bool dry_run_;
  std::size_t total_;
  std::size_t done_ = 0;
  bool progress_shown_ = false;
  Declarations tables_;
  std::vector<Outcome> outcomes_;
  std::map<std::filesystem::path, std::filesystem::path> folders_;  // folder -> a copy in it
};

}  // namespace

int RunDatconv(const std::vector<std::filesystem::path::string_type>& args, DatconvIo io) {
  bool dry_run = false;
  bool options_done = false;
  std::vector<std::filesystem::path> files;
  for (const auto& native : args) {
    const std::filesystem::path arg(native);
    const std::string text = PathText(arg);
    if (!options_done && text.size() > 1 && text[0] == '-') {
      if (text == "--") {
        options_done = true;
      } else if (text == "-n" || text == "--dry-run") {
        dry_run = true;
      } else if (text == "-h" || text == "--help") {
        io.out << kUsage;
        return 0;
      } else if (text == "-V" || text == "--version") {
        io.out << "datconv " << kProgramVersion << " (" << kProgramTitle << ")\n";
        return 0;
      } else {
        io.err << "datconv: unknown option " << text << "\n" << kUsage;
        return 2;
      }
      continue;
    }
    files.push_back(arg);
  }
  if (files.empty()) {
    io.err << "datconv: no FILE given\n" << kUsage;
    return 2;
  }

  io.progress = io.progress && files.size() > 1;
  Converter converter(io, dry_run, files.size());
  for (const std::filesystem::path& file : files) converter.Prepare(file);
  const int failed = converter.Finish();
  if (files.size() > 1 && failed > 0) {
    io.err << "datconv: " << failed << " of " << files.size() << " files not converted\n";
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace dat
