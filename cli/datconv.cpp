/*
 * Parses datconv's command line into Options, expands the operands into the batch's files, and
 * hands them to RunBatch in the mode the options choose. RunDatconv reads every argument in one
 * pass. SortFiles then has ListFiles turn each folder into its .dat files and builds the Run from
 * that list, keeping only the inputs. The counts of skipped files and failures gathered on the way
 * travel in BatchFiles to the batch's report. A usage error returns 2 before any file is looked
 * at.
 */
#include "cli/datconv.h"

#include <algorithm>
#include <ostream>
#include <string>

#include "app/program.h"
#include "app/copy_path.h"
#include "cli/batch.h"
#include "cli/display.h"
#include "datfile/file_io.h"
#include "datfile/text.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

// Written to out for -h/--help, and to err after each usage error, which then exits with 2.
constexpr std::string_view kUsage =
    "Usage: datconv [-n|--dry-run] [-r|--recursive] [--replace] FILE|DIR...\n"
    "       datconv --check [-r|--recursive] FILE|DIR...\n"
    "Converts Orvel data files (.dat) for the newer controller firmware. For each FILE it writes a\n"
    "copy beside it, named as FILE less its last four characters followed by \"_converted.dat\",\n"
    "with the codes of every macro line renumbered and the version keys stamped \"800\", and lists\n"
    "every key the copy changes. FILE itself is never changed. A file already converted for use\n"
    "with Version 8.053 is refused, and so are a copy already made (its Converted value is 800)\n"
    "and a file with neither a [Version] nor a [Macros] section. A DIR stands for every .dat file\n"
    "in it (any letter case), in name order, except copies (names ending in _converted.dat),\n"
    "which are skipped, as is a copy given together with its own FILE. A file given twice (under\n"
    "two names, or through a link) is converted once.\n"
    "A copy already beside FILE is compared with the copy made now: the same bytes are left as\n"
    "they are (up to date); a copy that differs (corrected by hand, or made from an older FILE) is\n"
    "kept, and the run fails, unless --replace is given.\n"
    "\n"
    "  -n, --dry-run     write nothing; report what would change and what would fail\n"
    "  -r, --recursive   take .dat files in the sub-folders of each DIR too\n"
    "      --replace     replace a copy that differs from the copy made now\n"
    "      --check       write nothing; compare the copy that exists beside each FILE with the\n"
    "                    copy a conversion would make now, key by key\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was converted (with --check: every copy matches); 1 when a\n"
    "file was refused or failed, its copy was kept because it differs, or its copy holds macro\n"
    "lines left unconverted, in the old firmware's codes (with --check: a copy differs or is\n"
    "missing); 2 for a usage error.\n";

struct Options {
  bool dry_run = false;
  bool recursive = false;
  bool check = false;
  bool replace = false;
  std::vector<fs::path> operands;
};

// The files the operands stand for: a FILE itself; a DIR's .dat files in name order, copies
// skipped (and counted). Folders that cannot be listed are reported and counted as failures.
std::vector<fs::path> ListFiles(const Options& options, BatchFiles& list, DatconvIo& io) {
  std::vector<fs::path> files;
  // Operands keep their order and only a folder's own files are sorted, so "b.dat dir" gives b.dat
  // before all of dir's files.
  for (const fs::path& operand : options.operands) {
    std::error_code ec;
    // An operand that cannot be looked at is taken as a file: reading it tells why.
    const std::optional<FileFacts> facts = FactsOf(operand, true, io.system).value_or(std::nullopt);
    if (!facts || !facts->folder) {
      files.push_back(operand);
      continue;
    }
    std::vector<fs::path> found;
    // The counts before this folder, so that its own skips and failures can be told apart from the
    // earlier operands'.
    const std::size_t skipped_before = list.skipped, failures_before = list.failures;
    auto take = [&](const fs::directory_entry& entry) {
      std::error_code type_ec;
      // Folders are never taken as files; with --recursive the iterator goes into them itself. An
      // entry whose type cannot be read gets false here and goes on to the name test.
      if (entry.is_directory(type_ec)) return;
      if (!FoldedName(entry.path()).ends_with(".dat")) return;
      // A copy is counted, not listed, so a folder holding only copies is not reported as empty
      // below.
      if (IsCopyName(entry.path())) {
        ++list.skipped;
      } else {
        found.push_back(entry.path());
      }
    };
    if (options.recursive) {
      fs::recursive_directory_iterator it(operand, ec), end;
      // With increment(ec), the first error ends the loop instead of throwing.
      for (; !ec && it != end; it.increment(ec)) take(*it);
    } else {
      fs::directory_iterator it(operand, ec), end;
      for (; !ec && it != end; it.increment(ec)) take(*it);
    }
    if (ec) {
      // The folder, or a folder in it, could not be listed; the listing ended there (the iterator
      // is then at its end, so it cannot say which). The files found until then are converted.
      io.err << "datconv: " << DisplayPath(operand) << ": could not list the folder: "
             << DescribeError(ec) << '\n';
      ++list.failures;
    }
    // For example, a folder holding only notes.txt finds, skips and fails nothing, so it fails
    // here; one holding only x_converted.dat does not. A folder that could not be listed is not
    // told twice.
    if (found.empty() && list.skipped == skipped_before && list.failures == failures_before) {
      io.err << "datconv: " << DisplayPath(operand) << ": a folder without any .dat file\n";
      ++list.failures;
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The files of the run, each once: a copy given with its own original is skipped as a folder's
// copies are, and a file given twice is told and converted once. Each input's identity is taken
// here, as the run begins.
BatchFiles SortFiles(const Options& options, DatconvIo& io) {
  BatchFiles list;
  list.replace_differing = options.replace;
  // ListFiles adds to list.skipped and list.failures as it goes; Run then gives each path its
  // role.
  list.run = Run(ListFiles(options, list, io), io.system);
  const std::vector<RunFile>& files = list.run.files();
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    switch (files[i].role) {
      case Role::kInput:
        list.files.push_back(i);
        break;
      case Role::kOwnCopy:
        // These are counted with a folder's copies, so both are told in a conversion's one Skipped
        // line.
        ++list.skipped;
        break;
      // Told on out and counted neither as skipped nor as failed; the file goes through once,
      // under the path files[i].of points at.
      case Role::kSameFile:
        io.out << DisplayPath(files[i].path) << ": the same file as " << DisplayPath(files[files[i].of].path)
               << ", given twice; converted once\n";
        break;
    }
  }
  return list;
}

}  // namespace

int RunDatconv(const std::vector<fs::path::string_type>& args, DatconvIo io) {
  Options options;
  bool options_done = false;
  for (const auto& native : args) {
    const fs::path arg(native);
    const std::string text = PathText(arg);
    // A lone "-" and anything after "--" are operands. Options may follow operands, as each
    // argument is tested on its own.
    if (!options_done && text.size() > 1 && text[0] == '-') {
      if (text == "--") {
        options_done = true;
      } else if (text == "-n" || text == "--dry-run") {
        options.dry_run = true;
      } else if (text == "-r" || text == "--recursive") {
        options.recursive = true;
      } else if (text == "--check") {
        options.check = true;
      } else if (text == "--replace") {
        options.replace = true;
      } else if (text == "-h" || text == "--help") {
        io.out << kUsage;
        return 0;
      } else if (text == "-V" || text == "--version") {
        io.out << "datconv " << kProgramVersion << " (" << kProgramTitle << ")\n";
        return 0;
      } else {
        io.err << "datconv: unknown option " << DisplayPath(arg) << "\n" << kUsage;
        return 2;
      }
      continue;
    }
    options.operands.push_back(arg);
  }
  // Checked only after every argument, so "datconv -n" fails here.
  if (options.operands.empty()) {
    io.err << "datconv: no FILE given\n" << kUsage;
    return 2;
  }
  // For example, "--check -n" exits with 2 and nothing read; "--dry-run --replace" passes both
  // tests.
  if (options.check && options.dry_run) {
    io.err << "datconv: --check writes nothing already; it takes no --dry-run\n" << kUsage;
    return 2;
  }
  const BatchMode mode = options.check     ? BatchMode::kCheck
                         : options.dry_run ? BatchMode::kDryRun
                                           : BatchMode::kConvert;
  if (options.check && options.replace) {
    io.err << "datconv: --check writes nothing; it takes no --replace\n" << kUsage;
    return 2;
  }
  // Only now are folders listed and the files looked at.
  BatchFiles files = SortFiles(options, io);
  return RunBatch(files, mode, io);
}

}  // namespace dat
