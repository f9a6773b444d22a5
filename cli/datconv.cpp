#include "cli/datconv.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <ostream>
#include <string>
#include <thread>

#include "app/conversion.h"
#include "app/copy_path.h"
#include "app/program.h"
#include "cli/display.h"
#include "datfile/declarations.h"
#include "datfile/settings_file.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage =
    "Usage: datconv [-n|--dry-run] [-r|--recursive] FILE|DIR...\n"
    "       datconv --check [-r|--recursive] FILE|DIR...\n"
    "Converts Orvel data files (.dat) for the newer controller firmware. For each FILE it writes a\n"
    "copy beside it, named as FILE less its last four characters followed by \"_converted.dat\",\n"
    "with the codes of every macro line renumbered and the version keys stamped \"800\", and lists\n"
    "every key the copy changes. FILE itself is never changed. A file already converted for use\n"
    "with Version 8.053 is refused. A DIR stands for every .dat file in it (any letter case), in\n"
    "name order, except copies (names ending in _converted.dat), which are skipped.\n"
    "\n"
    "  -n, --dry-run     write nothing; report what would change and what would fail\n"
    "  -r, --recursive   take .dat files in the sub-folders of each DIR too\n"
    "      --check       write nothing; compare the copy that exists beside each FILE with the\n"
    "                    copy a conversion would make now, key by key\n"
    "  -h, --help        show this help and exit\n"
    "  -V, --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was converted (with --check: every copy matches), 1 otherwise,\n"
    "2 for a usage error.\n";

constexpr std::string_view kCopySuffix = "_converted.dat";

std::string Plural(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string AsciiLower(std::string text) {
  for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct Options {
  bool dry_run = false;
  bool recursive = false;
  bool check = false;
  std::vector<fs::path> operands;
};

// The files the operands stand for: a FILE itself; a DIR's .dat files in name order, copies
// skipped (and counted). Folders that cannot be listed are reported and counted as failures.
struct FileList {
  std::vector<fs::path> files;
  std::size_t skipped = 0;
  std::size_t failures = 0;
};

FileList ListFiles(const Options& options, DatconvIo& io) {
  FileList list;
  for (const fs::path& operand : options.operands) {
    std::error_code ec;
    if (!fs::is_directory(operand, ec)) {
      list.files.push_back(operand);
      continue;
    }
    std::vector<fs::path> found;
    const std::size_t skipped_before = list.skipped, failures_before = list.failures;
    auto take = [&](const fs::directory_entry& entry) {
      std::error_code type_ec;
      if (entry.is_directory(type_ec)) return;
      const std::string name = AsciiLower(PathText(entry.path().filename()));
      if (!EndsWith(name, ".dat")) return;
      if (EndsWith(name, kCopySuffix)) {
        ++list.skipped;
      } else {
        found.push_back(entry.path());
      }
    };
    auto fail = [&](const fs::path& folder, const std::error_code& code) {
      io.err << "datconv: " << DisplayPath(folder) << ": could not list the folder: "
             << DescribeError(code) << '\n';
      ++list.failures;
    };
    if (options.recursive) {
      fs::recursive_directory_iterator it(operand, ec), end;
      if (ec) fail(operand, ec);
      for (; !ec && it != end; it.increment(ec)) take(*it);
      if (ec && it != end) fail(it->path(), ec);
    } else {
      fs::directory_iterator it(operand, ec), end;
      if (ec) fail(operand, ec);
      for (; !ec && it != end; it.increment(ec)) take(*it);
    }
    if (found.empty() && list.skipped == skipped_before && list.failures == failures_before) {
      io.err << "datconv: " << DisplayPath(operand) << ": a folder without any .dat file\n";
      ++list.failures;
    }
    std::sort(found.begin(), found.end());
    list.files.insert(list.files.end(), found.begin(), found.end());
  }
  return list;
}

// "[n/total] name" on a terminal's standard error, cleared before the report is written.
class Progress {
 public:
  Progress(DatconvIo& io, std::size_t total) : io_(io), total_(total), enabled_(io.progress && total > 1) {}
  ~Progress() { Clear(); }
  void Show(std::size_t done, const fs::path& file) {
    if (!enabled_) return;
    io_.err << "\r\033[K[" << done << '/' << total_ << "] " << DisplayPath(file.filename()) << std::flush;
    visible_ = true;
  }
  void Clear() {
    if (visible_) io_.err << "\r\033[K" << std::flush;
    visible_ = false;
  }

 private:
  DatconvIo& io_;
  std::size_t total_;
  bool enabled_;
  bool visible_ = false;
};

std::string Heading(std::string_view section, std::string_view key) {
  return "  [" + DisplayName(section) + "] " + DisplayName(key) + ": ";
}

// "Macro(7)" -> {"Macro(", 7}; nullopt for a key not of that form.
std::optional<std::pair<std::string_view, int>> NumberedKey(std::string_view key) {
  const std::size_t open = key.find('(');
  if (open == std::string_view::npos || key.size() < open + 3 || key.back() != ')') return std::nullopt;
  int n = 0;
  for (char c : key.substr(open + 1, key.size() - open - 2)) {
    if (c < '0' || c > '9' || n > 100000) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return std::make_pair(key.substr(0, open + 1), n);
}

// How many changes from `first` on add keys of one family, empty and numbered one after another.
std::size_t AddedEmptyRun(const std::vector<KeyChange>& changes, std::size_t first) {
  auto added_empty = [&](std::size_t i) { return !changes[i].before && changes[i].after == ""; };
  if (!added_empty(first)) return 0;
  const auto start = NumberedKey(changes[first].key);
  if (!start) return 1;
  std::size_t run = 1;
  while (first + run < changes.size() && added_empty(first + run)) {
    const auto next = NumberedKey(changes[first + run].key);
    if (!next || next->first != start->first || next->second != start->second + static_cast<int>(run)) break;
    ++run;
  }
  return run;
}

// What the report says of a converted file: its copy, and every change the copy carries.
std::string ConvertedReport(const FileConversion& file, bool dry_run) {
  std::string text = DisplayPath(file.chosen);
  text.reserve(2048);
  text += " -> ";
  text += DisplayPath(file.copy);
  text += ": ";
  text += Plural(file.renumbered, "line");
  text += dry_run ? " would be renumbered (dry run, nothing written)\n" : " renumbered\n";
  const std::vector<KeyChange>& changes = file.changes;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const KeyChange& change = changes[i];
    // A run of macro keys added empty, in key order, is told as one range.
    const std::size_t run = AddedEmptyRun(changes, i);
    if (run > 1) {
      text += Heading(change.section, change.key + " to " + changes[i + run - 1].key);
      text += "added empty\n";
      i += run - 1;
      continue;
    }
    text += Heading(change.section, change.key);
    if (!change.before) {
      text += "added " + DisplayValue(*change.after);
    } else if (!change.after) {
      text += "removed " + DisplayValue(*change.before);
    } else {
      text += DisplayValue(*change.before) + " -> " + DisplayValue(*change.after);
    }
    text += '\n';
  }
  for (const UnconvertedLine& line : file.unconverted) {
    text += "  left unconverted: " + DisplayName(line.key) + ": " + DisplayValue(line.line);
    text += line.too_long ? " (longer than 254 characters)\n" : "\n";
  }
  return text;
}

// The report of a file that was not converted: refused, or failed (on standard error).
void ReportFailure(const FileConversion& file, DatconvIo& io) {
  if (file.already_converted) {
    io.out << DisplayPath(file.chosen) << ": refused: already converted for use with Version 8.053\n";
    return;
  }
  io.out.flush();
  io.err << "datconv: " << DisplayPath(file.chosen) << ": " << DisplayText(file.error->Message())
         << '\n';
}

// Files are converted in runs of this many: each run's copies reach the disk with one flush, and
// its report is printed before the next begins, so memory does not grow with the number of files.
constexpr std::size_t kFilesAtOnce = 256;

int Convert(const Options& options, const FileList& list, DatconvIo& io) {
  ConversionRun run(list.files, options.dry_run);
  Progress progress(io, list.files.size());
  const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  std::size_t failed = list.failures;
  bool interrupted = false;
  for (std::size_t first = 0; first < list.files.size() && !interrupted; first += kFilesAtOnce) {
    // Files are read, converted and written beside their copies side by side, one thread a
    // core; the report keeps the order given.
    const std::vector<fs::path> chunk(
        list.files.begin() + static_cast<std::ptrdiff_t>(first),
        list.files.begin() + static_cast<std::ptrdiff_t>(std::min(first + kFilesAtOnce, list.files.size())));
    run.ConvertAll(chunk, cores, io.interrupted,
                   [&](std::size_t n) { progress.Show(first + n + 1, chunk[n]); });
    progress.Clear();
    // The converted files' reports are made while their copies reach the disk (a copy that then
    // fails is reported as failed instead).
    const std::deque<FileConversion>& files = run.files();
    std::vector<std::string> reports(files.size());
    std::vector<char> converted(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) converted[i] = files[i].ok();
    std::thread writer([&] {
      for (std::size_t i = 0; i < files.size(); ++i) {
        if (converted[i]) reports[i] = ConvertedReport(files[i], options.dry_run);
      }
    });
    interrupted = io.interrupted && io.interrupted();
    if (interrupted) {
      run.Abandon();
    } else if (!options.dry_run) {
      run.Publish(io.interrupted);
    }
    writer.join();
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].ok()) {
        io.out << reports[i];
      } else {
        ReportFailure(files[i], io);
        ++failed;
      }
    }
    interrupted = interrupted || (io.interrupted && io.interrupted());
    if (interrupted) failed += list.files.size() - first - chunk.size();  // never begun
    run.Forget();
  }
  if (interrupted) {
    io.err << "datconv: interrupted: the copies of the files not reported as converted were not "
              "written\n";
  }
  if (list.skipped > 0) {
    io.out << "Skipped " << Plural(list.skipped, "file") << " whose names end in " << kCopySuffix
           << " (copies).\n";
  }
  const std::size_t total = list.files.size() + list.failures;
  if (total > 1 && failed > 0) {
    io.err << "datconv: " << failed << " of " << total << " files not converted\n";
  }
  return failed == 0 ? 0 : 1;
}

// Compares each file's existing copy with the copy a conversion would make now.
int Check(const FileList& list, DatconvIo& io) {
  std::size_t not_matching = list.failures;
  Progress progress(io, list.files.size());
  for (std::size_t i = 0; i < list.files.size() && !(io.interrupted && io.interrupted()); ++i) {
    const fs::path& chosen = list.files[i];
    progress.Show(i + 1, chosen);
    const std::string name = DisplayPath(chosen);
    ++not_matching;
    ProfileDocument expected;
    IoError error;
    if (!LoadSettingsFile(chosen, expected, error)) {
      progress.Clear();
      io.err << "datconv: " << name << ": " << DisplayText(error.Message()) << '\n';
      continue;
    }
    if (IsAlreadyConverted(expected)) {
      progress.Clear();
      io.out << name << ": refused: already converted for use with Version 8.053, so it has no copy\n";
      continue;
    }
    FileConversion conversion;
    conversion.copy = CopyPathFor(chosen);
    ConvertDocument(expected, conversion);
    ProfileDocument actual;
    const std::string heading = name + " -> " + DisplayPath(conversion.copy) + ": ";
    if (!LoadSettingsFile(conversion.copy, actual, error)) {
      progress.Clear();
      if (IsFileNotFound(error.code)) {
        io.out << heading << "no copy\n";
      } else {
        io.err << "datconv: " << DisplayText(error.Message()) << '\n';
      }
      continue;
    }
    const std::vector<KeyDifference> differences = CompareSettings(expected, actual);
    progress.Clear();
    if (differences.empty()) {
      io.out << heading << "matches\n";
      --not_matching;
      continue;
    }
    io.out << heading << "differs in " << Plural(differences.size(), "key") << '\n';
    for (const KeyDifference& d : differences) {
      io.out << Heading(d.section, d.key);
      if (!d.actual) {
        io.out << "missing from the copy (expected " << DisplayValue(*d.expected) << ")\n";
      } else if (!d.expected) {
        io.out << "not expected in the copy (it holds " << DisplayValue(*d.actual) << ")\n";
      } else {
        io.out << "the copy holds " << DisplayValue(*d.actual) << ", expected "
               << DisplayValue(*d.expected) << '\n';
      }
    }
  }
  const std::size_t total = list.files.size() + list.failures;
  if (total > 1 && not_matching > 0) {
    io.err << "datconv: " << not_matching << " of " << total << " copies do not match\n";
  }
  return not_matching == 0 ? 0 : 1;
}

}  // namespace

int RunDatconv(const std::vector<fs::path::string_type>& args, DatconvIo io) {
  Options options;
  bool options_done = false;
  for (const auto& native : args) {
    const fs::path arg(native);
    const std::string text = PathText(arg);
    if (!options_done && text.size() > 1 && text[0] == '-') {
      if (text == "--") {
        options_done = true;
      } else if (text == "-n" || text == "--dry-run") {
        options.dry_run = true;
      } else if (text == "-r" || text == "--recursive") {
        options.recursive = true;
      } else if (text == "--check") {
        options.check = true;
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
  if (options.operands.empty()) {
    io.err << "datconv: no FILE given\n" << kUsage;
    return 2;
  }
  if (options.check && options.dry_run) {
    io.err << "datconv: --check writes nothing already; it takes no --dry-run\n" << kUsage;
    return 2;
  }
  const FileList list = ListFiles(options, io);
  return options.check ? Check(list, io) : Convert(options, list, io);
}

}  // namespace dat
