#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "app/copy_path.h"
#include "cli/display.h"
#include "cli/report.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

// One file on its way through the batch. Its report is given where its outcome is known: when
// it is prepared, if it failed or it is a check; else once its copy path is taken (a dry run)
// and its copy put in place, or not.
struct Item {
  std::uint32_t index = 0;  // in the run
  FileConversion file;
  std::optional<Replacement> copy;  // written beside its path, until it is in place
  // The words of the changes the copy carries, made as soon as they are known so that the
  // memory of the changes goes then: a run's changes would take several times their words.
  std::string changes_told;
  std::optional<FileReport> report;
  bool begun = false;
  bool matches = false;  // a check's existing copy is the copy a conversion makes now
};

// "[n/total] name" on a terminal's standard error, shown by the workers and cleared while a run's
// report is written.
class Progress {
 public:
  Progress(DatconvIo& io, std::size_t total) : io_(io), total_(total), enabled_(io.progress && total > 1) {}
  ~Progress() { Clear(); }
  void Show(std::size_t done, const fs::path& file) {
    if (!enabled_) return;
    const std::lock_guard<std::mutex> lock(screen_);
    io_.err << "\r\033[K[" << done << '/' << total_ << "] " << DisplayPath(file.filename()) << std::flush;
    visible_ = true;
  }
  // Clears the line; it stays clear while the lock returned is held.
  std::unique_lock<std::mutex> Clear() {
    std::unique_lock<std::mutex> lock(screen_);
    if (visible_) io_.err << "\r\033[K" << std::flush;
    visible_ = false;
    return lock;
  }

 private:
  DatconvIo& io_;
  std::size_t total_;
  bool enabled_;
  bool visible_ = false;
  std::mutex screen_;
};

class Batch {
 public:
  Batch(BatchFiles& batch, BatchMode mode, DatconvIo& io)
      : batch_(batch), mode_(mode), io_(io), progress_(io, batch.files.size()),
        flush_(FlushFor(batch.files.size())),
        settings_{batch.run, batch.replace_differing, flush_, io.page, io.system} {}

  int Run() { return mode_ == BatchMode::kCheck ? RunCheck() : RunConversion(); }

 private:
  bool Stopped() const { return io_.interrupted && io_.interrupted(); }
  bool DryRun() const { return mode_ == BatchMode::kDryRun; }
  std::size_t Total() const { return batch_.files.size() + batch_.failures; }

  // Each run is prepared while the run before is put in place and reported, on a thread of its
  // own (`placing`, joined however this ends).
  int RunConversion() {
    std::size_t failed = batch_.failures;
    const std::size_t count = batch_.files.size();
    std::size_t placed_failures = 0;
    std::jthread placing;
    const auto await_placing = [&] {
      if (placing.joinable()) placing.join();
      failed += std::exchange(placed_failures, 0);
    };
    bool interrupted = false;
    for (std::size_t first = 0; first < count && !interrupted; first += kFilesAtOnce) {
      std::vector<Item> run = Prepare(first, &Batch::ConvertOne);
      await_placing();
      interrupted = Stopped();
      if (interrupted) failed += count - first - run.size();  // never begun
      placing = std::jthread([this, interrupted, &placed_failures, run = std::move(run)]() mutable {
        placed_failures = PlaceAndReport(run, interrupted);
      });
    }
    await_placing();
    if (interrupted || Stopped()) {
      io_.err << "datconv: interrupted: the copies of the files not reported as converted were "
                 "not written\n";
    }
    if (batch_.skipped > 0) {
      io_.out << "Skipped " << Count(batch_.skipped, "file", "files") << " whose names end in "
              << kCopySuffix << " (copies).\n";
    }
    if (Total() > 1 && failed > 0) {
      io_.err << "datconv: " << failed << " of " << Total() << " files not converted\n";
    }
    return failed == 0 ? 0 : 1;
  }

  // A check writes nothing: each run is compared and reported in turn; an interruption stops it.
  int RunCheck() {
    std::size_t failed = batch_.failures;
    for (std::size_t first = 0; first < batch_.files.size() && !Stopped(); first += kFilesAtOnce) {
      failed += Report(Prepare(first, &Batch::CheckOne));
    }
    if (Total() > 1 && failed > 0) {
      io_.err << "datconv: " << failed << " of " << Total() << " copies do not match\n";
    }
    return failed == 0 ? 0 : 1;
  }

  // The run of files from `first` on, each done by `one` on the workers, each taking the next
  // file not begun: one a core, and one more, as the placing and the system's writing back of
  // the copies take turns on a core, and a run is done only when its slowest worker is. A file
  // not begun when the run is interrupted fails as interrupted (a check's is left out).
  std::vector<Item> Prepare(std::size_t first, void (Batch::*one)(Item&) const) {
    std::vector<Item> items(std::min(kFilesAtOnce, batch_.files.size() - first));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next++) < items.size();) {
        Item& item = items[i];
        item.index = batch_.files[first + i];
        item.file.chosen = batch_.run.files()[item.index].path;
        item.file.copy = CopyPathFor(item.file.chosen);
        if (Stopped()) {
          if (mode_ == BatchMode::kCheck) continue;
          item.begun = true;
          item.file.error = IoError{MakeError(RunError::kInterrupted), "convert", item.file.chosen};
          item.report = ConversionReport(item.file, false, io_.page);
          continue;
        }
        item.begun = true;
        progress_.Show(first + i + 1, item.file.chosen);
        (this->*one)(item);
      }
    };
    const unsigned workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u)) + 1;
    std::vector<std::thread> helpers;
    for (unsigned n = 1; n < workers && n < items.size(); ++n) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    return items;
  }

  void ConvertOne(Item& item) const {
    item.copy = PrepareCopy(item.file, settings_, DryRun() ? Preparing::kDryRun : Preparing::kWrite);
    // A file that failed, or whose copy is up to date or kept, is done.
    if (!item.file.ok() || (!DryRun() && !item.copy)) {
      Conclude(item);
      return;
    }
    // Its copy path is yet to be taken and its copy put in place; the words of its changes now,
    // and their memory goes.
    item.changes_told = ConversionReport(item.file, DryRun(), io_.page).text;
    ForgetChanges(item.file);
  }

  void CheckOne(Item& item) const {
    // A check compares a copy given to it with its own copy, as ever.
    Result<Converted> expected = ConvertInMemory(item.file.chosen, io_.page, io_.system, true);
    if (!expected || expected->refusal != Refusal::kNone) {
      if (expected) {
        item.file.refusal = expected->refusal;
      } else {
        item.file.error = std::move(expected).error();
      }
      item.report = CheckReport(item.file, std::nullopt, io_.page);
      return;
    }
    const Result<SettingsFile> actual = LoadSettingsFile(item.file.copy, io_.system);
    if (!actual) {
      item.report = IsFileNotFound(actual.error().code) ? CheckReport(item.file, std::nullopt, io_.page)
                                                        : UnreadableCopyReport(actual.error());
      return;
    }
    const std::vector<KeyDifference> differences = CompareSettings(expected->copy->document, actual->document);
    item.matches = differences.empty();
    item.report = CheckReport(item.file, differences, io_.page);
  }

  // The memory of a file's changes goes (assigning {} would keep it).
  static void ForgetChanges(FileConversion& file) {
    std::vector<KeyChange>().swap(file.changes);
    std::vector<UnconvertedLine>().swap(file.unconverted);
  }

  // The outcome of a conversion is known: its report is given, the words of its changes when
  // it was converted, else why not.
  void Conclude(Item& item) const {
    if (item.file.ok() && !item.changes_told.empty()) {
      item.report = FileReport{std::move(item.changes_told)};
    } else {
      item.report = ConversionReport(item.file, DryRun(), io_.page);
    }
    std::string().swap(item.changes_told);
    ForgetChanges(item.file);
  }

  // Fails `item` with `error`: its copy goes, and its report says why.
  void Fail(Item& item, IoError error) const {
    item.file.error = std::move(error);
    item.copy.reset();
    Conclude(item);
  }

  // Puts the copies of a run in place, in the order given, and reports the run; returns how
  // many of its files failed. A file whose copy path an earlier one claimed fails. With
  // Flush::kTogether, one flush of each file system brings the copies' bytes to the disk before
  // any gets its name, and one more their names, before the run is reported.
  std::size_t PlaceAndReport(std::vector<Item>& items, bool interrupted) {
    for (Item& item : items) {
      if (!item.file.converted) continue;
      if (const fs::path* owner = batch_.run.Claim(item.index)) {
        Fail(item, CopyPathTakenError(item.file.copy, *owner));
      }
    }
    std::vector<CopyToPlace> placing;
    for (Item& item : items) {
      if (item.copy) placing.push_back({item.file, item.copy});
    }
    PlaceTogether(placing, flush_, io_.system, [&] { return interrupted || Stopped(); });
    for (Item& item : items) {
      item.copy.reset();
      if (!item.report) Conclude(item);
    }
    return Report(items);
  }

  // Writes the reports of a run of files, in order; returns how many of them failed.
  std::size_t Report(const std::vector<Item>& items) {
    const std::unique_lock<std::mutex> clear = progress_.Clear();
    std::size_t failed = 0;
    for (const Item& item : items) {
      if (!item.begun) continue;  // a check stopped before it
      if (item.report->to_error) {
        io_.out.flush();
        io_.err << item.report->text;
      } else {
        io_.out << item.report->text;
      }
      const bool good = mode_ == BatchMode::kCheck ? item.matches : item.file.complete();
      failed += good ? 0 : 1;
    }
    return failed;
  }

  BatchFiles& batch_;
  const BatchMode mode_;
  DatconvIo& io_;
  Progress progress_;
  const Flush flush_;
  const RunSettings settings_;
};

}  // namespace

int RunBatch(BatchFiles& batch, BatchMode mode, DatconvIo& io) {
  return Batch(batch, mode, io).Run();
}

}  // namespace dat
