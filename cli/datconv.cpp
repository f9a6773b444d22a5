#include "cli/datconv.h"

#include <ostream>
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

class Converter {
 public:
  Converter(DatconvIo io, bool dry_run, std::size_t total)
      : io_(io), dry_run_(dry_run), total_(total) {}

  // Converts one file; true when its copy was made (or would be, in a dry run).
  bool Convert(const std::filesystem::path& file) {
    ++done_;
    ShowProgress(file);
    const std::string name = PathText(file);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status)) {
      return Fail(name, "no such file");
    }
    if (std::filesystem::is_directory(status)) return Fail(name, "is a folder, not a dat file");
    if (!std::filesystem::is_regular_file(status)) return Fail(name, "is not a regular file");

    if (IsAlreadyConverted(file)) {
      ClearProgress();
      io_.out << name << ": refused: already converted for use with Version 8.053\n";
      return false;
    }
    const std::filesystem::path copy = CopyPathFor(file);
    ConversionOptions options;
    options.dry_run = dry_run_;
    const ConversionResult result = ConvertToCopy(tables_, file, copy, options);
    if (!result.ok()) return Fail(name, result.error->Message() + " No copy was written.");

    ClearProgress();
    io_.out << name << " -> " << PathText(copy) << ": "
            << (dry_run_ ? Plural(result.renumbered, "line") + " would be renumbered (dry run, nothing written)"
                         : Plural(result.renumbered, "line") + " renumbered")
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

  void Finish() { ClearProgress(); }

 private:
  bool Fail(const std::string& name, const std::string& why) {
    ClearProgress();
    io_.out.flush();
    io_.err << "datconv: " << name << ": " << why << '\n';
    return false;
  }

  void ShowProgress(const std::filesystem::path& file) {
    if (!io_.progress) return;
    io_.out.flush();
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
  int failed = 0;
  for (const std::filesystem::path& file : files) {
    if (!converter.Convert(file)) ++failed;
  }
  converter.Finish();
  if (files.size() > 1 && failed > 0) {
    io.err << "datconv: " << failed << " of " << files.size() << " files not converted\n";
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace dat
