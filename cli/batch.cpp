#include "cli/batch.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "app/copy_path.h"
#include "cli/display.h"
#include "cli/report.h"

namespace dat {
namespace {

namespace fs = std::filesystem;

// Files go through in runs of this many: one flush of each file system brings to the disk a run's
// copies together with the names the run before got, and the run before is then reported, before
// this run's. Three runs are under way at most: one being prepared, one being put in place, and
// the one before it, its report waiting for its names to reach the disk.
constexpr std::size_t kFilesAtOnce = 128;

// A batch of up to this many files makes each copy durable on its own (fsync); a larger one
// flushes each file system once a run, which costs less than a flush a file but waits for
// whatever else the system has yet to write.
constexpr std::size_t kFlushEachUpTo = 8;

// One file on its way through the pipeline.
struct Item {
  FileConversion file;
  std::optional<Replacement> copy;  // written beside its path, until it is in place
  FileReport report;
  bool begun = false;
  bool placed = false;   // its copy put in place by this run (its name reaches the disk next)
  bool matches = false;  // a check's existing copy is the copy a conversion makes now
};

// What a copy path is, whatever it is spelt like: its folder's identity and its name. A later
// file of the batch with the copy path of an earlier one is refused.
class CopyPlaces {
 public:
  // The file whose copy `copy` already is, or null after taking it for `chosen`.
  const fs::path* Take(const fs::path& copy, const fs::path& chosen) {
    const fs::path folder = FolderOf(copy);
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, IdentityOf(folder, true)).first;
    const std::optional<FileId>& id = known->second;
    const Place place{id.has_value(), id ? id->device : 0, id ? id->file : 0,
                      copy.filename().native()};
    const auto [taken, added] = places_.try_emplace(place, chosen);
    return added ? nullptr : &taken->second;
  }

 private:
  using Place = std::tuple<bool, std::uint64_t, std::uint64_t, fs::path::string_type>;
  std::map<Place, fs::path> places_;
  std::map<fs::path, std::optional<FileId>> folders_;
};

// "[n/total] name" on a terminal's standard error, shown by the workers and cleared while the
// publisher writes the report.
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
  Batch(const BatchFiles& batch, BatchMode mode, DatconvIo& io)
      : batch_(batch), mode_(mode), io_(io), progress_(io, batch.files.size()),
        flush_(batch.files.size() <= kFlushEachUpTo ? Flush::kEach : Flush::kTogether) {}

  int Run() {
    std::size_t failed = batch_.failures;
    bool interrupted = false;
    const std::size_t count = batch_.files.size();
    // A publisher puts each run of files in place, and reports the run before, while the workers
    // prepare the next run, so that the workers do not wait for the disk with it.
    std::thread publisher;
    std::vector<Item> published;
    std::size_t published_failures = 0;
    auto await_publisher = [&] {
      if (publisher.joinable()) publisher.join();
      failed += std::exchange(published_failures, 0);
    };
    for (std::size_t first = 0; first < count && !interrupted; first += kFilesAtOnce) {
      std::vector<Item> items(std::min(kFilesAtOnce, count - first));
      Prepare(first, items);
      await_publisher();
      interrupted = Stopped();
      if (interrupted && mode_ != BatchMode::kCheck) {
        failed += count - first - items.size();  // never begun
      }
      published = std::move(items);
      publisher = std::thread([&, interrupted] {
        published_failures =
            mode_ == BatchMode::kCheck ? Report(published) : Publish(published, interrupted);
      });
    }
    await_publisher();
    if (mode_ != BatchMode::kCheck) failed += PublishLast();
    interrupted = interrupted || Stopped();
    const std::size_t total = batch_.files.size() + batch_.failures;
    if (mode_ == BatchMode::kCheck) {
      if (total > 1 && failed > 0) {
        io_.err << "datconv: " << failed << " of " << total << " copies do not match\n";
      }
      return failed == 0 ? 0 : 1;
    }
    if (interrupted) {
      io_.err << "datconv: interrupted: the copies of the files not reported as converted were "
                 "not written\n";
    }
    if (batch_.skipped > 0) {
      io_.out << "Skipped " << Plural(batch_.skipped, "file") << " whose names end in " << kCopySuffix
              << " (copies).\n";
    }
    if (total > 1 && failed > 0) {
      io_.err << "datconv: " << failed << " of " << total << " files not converted\n";
    }
    return failed == 0 ? 0 : 1;
  }

 private:
  bool Stopped() const { return io_.interrupted && io_.interrupted(); }

  // The workers, each taking the next file not begun: one a core, and one more, as the publisher
  // and the system's writing back of the copies take turns on a core, and a run is done only
  // when its slowest worker is.
  void Prepare(std::size_t first, std::vector<Item>& items) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i; (i = next++) < items.size();) {
        Item& item = items[i];
        item.file.chosen = batch_.files[first + i];
        item.file.copy = CopyPathFor(item.file.chosen);
        if (Stopped()) {
          if (mode_ == BatchMode::kCheck) continue;
          item.begun = true;
          item.file.error = IoError{MakeError(FileError::kInterrupted), "convert", item.file.chosen};
          item.report = ConversionReport(item.file, false);
          continue;
        }
        item.begun = true;
        progress_.Show(first + i + 1, item.file.chosen);
        mode_ == BatchMode::kCheck ? CheckOne(item) : ConvertOne(item);
      }
    };
    const unsigned workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u)) + 1;
    std::vector<std::thread> helpers;
    for (unsigned n = 1; n < workers && n < items.size(); ++n) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
  }

  // Writes the reports of a run of files, in order; returns how many of them failed.
  std::size_t Report(const std::vector<Item>& items) {
    const std::unique_lock<std::mutex> clear = progress_.Clear();
    std::size_t failed = 0;
    for (const Item& item : items) {
      if (!item.begun) continue;  // a check stopped before it
      if (item.report.to_error) {
        io_.out.flush();
        io_.err << item.report.text;
      } else {
        io_.out << item.report.text;
      }
      const bool good = mode_ == BatchMode::kCheck ? item.matches : item.file.complete();
      failed += good ? 0 : 1;
    }
    return failed;
  }

  void ConvertOne(Item& item) const {
    const Preparation preparation =
        mode_ == BatchMode::kDryRun ? Preparation::kDryRun : Preparation::kWrite;
    item.copy = PrepareCopy(item.file, batch_.inputs, preparation, flush_);
    item.report = ConversionReport(item.file, mode_ == BatchMode::kDryRun);
    // Only a failure's words may still change; the rest is in the report, and its memory goes
    // now (assigning {} would keep it).
    std::vector<KeyChange>().swap(item.file.changes);
    std::vector<UnconvertedLine>().swap(item.file.unconverted);
  }

  void CheckOne(Item& item) const {
    ProfileDocument expected;
    PrepareCopy(item.file, batch_.inputs, Preparation::kCheck, flush_, &expected);
    if (!item.file.ok()) {
      item.report = CheckReport(item.file, std::nullopt);
      return;
    }
    const Result<SettingsFile> actual = LoadSettingsFile(item.file.copy);
    if (!actual) {
      item.report = IsFileNotFound(actual.error().code) ? CheckReport(item.file, std::nullopt)
                                                        : UnreadableCopyReport(actual.error());
      return;
    }
    const std::vector<KeyDifference> differences = CompareSettings(expected, actual->document);
    item.matches = differences.empty();
    item.report = CheckReport(item.file, differences);
  }

  // Fails `item` with `error`: its copy goes, and its report says why.
  static void Fail(Item& item, IoError error) {
    item.file.error = std::move(error);
    item.copy.reset();
    item.report = ConversionReport(item.file, false);
  }

  // The folders that hold copies, each with the failure of the flush of its file system.
  using Folders = std::map<fs::path, std::optional<IoError>>;

  // Flushes the file system of each folder once.
  static void FlushFolders(Folders& folders) {
    for (auto& [folder, failure] : folders) {
      if (failure) continue;
      if (Result<void> flushed = FlushFileSystem(folder / "."); !flushed) failure = std::move(flushed).error();
    }
  }

  // The publisher's part of a run: takes each copy's place in the order given, and puts the
  // copies in place. With Flush::kTogether, one flush of each file system concerned first brings
  // to the disk both this run's copies (so that a copy's content is there before its name is)
  // and the names the run before got, which is then reported. Returns how many files of the run
  // before failed.
  std::size_t Publish(std::vector<Item>& items, bool interrupted) {
    for (Item& item : items) {
      if (!item.file.ok()) continue;
      if (const fs::path* owner = places_.Take(item.file.copy, item.file.chosen)) {
        Fail(item, IoError{MakeError(FileError::kCopyPathTaken), "write the copy", item.file.copy,
                           "it is already the copy of \"" + PathText(*owner) + "\" in this run"});
      }
    }
    Folders folders = PlacedFolders();
    if (flush_ == Flush::kTogether && !interrupted) {
      for (const Item& item : items) {
        if (item.copy) folders.try_emplace(FolderOf(item.file.copy));
      }
    }
    FlushFolders(folders);
    const std::size_t failed = ReportPlaced(folders);
    for (Item& item : items) {
      if (!item.copy) continue;
      const auto folder = folders.find(FolderOf(item.file.copy));
      if (folder != folders.end() && folder->second) {
        Fail(item, *folder->second);
      } else if (interrupted || (interrupted = Stopped())) {
        Fail(item, IoError{MakeError(FileError::kInterrupted), "write the copy", item.file.copy});
      } else if (Result<void> placed = item.copy->Finish(); !placed) {
        Fail(item, std::move(placed).error());
      } else {
        item.placed = true;
      }
      item.copy.reset();
    }
    placed_ = std::move(items);
    return failed;
  }

  // After the last run: the names the last run got reach the disk, and it is reported. Returns
  // how many of its files failed.
  std::size_t PublishLast() {
    Folders folders = PlacedFolders();
    FlushFolders(folders);
    return ReportPlaced(folders);
  }

  // With Flush::kTogether, the folders of the copies that the last run put in place.
  Folders PlacedFolders() const {
    Folders folders;
    if (flush_ != Flush::kTogether) return folders;
    for (const Item& item : placed_) {
      if (item.placed) folders.try_emplace(FolderOf(item.file.copy));
    }
    return folders;
  }

  // Reports the run last put in place, once `folders` have been flushed: a copy whose names did
  // not reach the disk fails. Returns how many of its files failed.
  std::size_t ReportPlaced(const Folders& folders) {
    for (Item& item : placed_) {
      const auto folder = folders.find(FolderOf(item.file.copy));
      if (item.placed && folder != folders.end() && folder->second) Fail(item, *folder->second);
    }
    const std::size_t failed = Report(placed_);
    placed_.clear();
    return failed;
  }

  const BatchFiles& batch_;
  const BatchMode mode_;
  DatconvIo& io_;
  Progress progress_;
  const Flush flush_;
  CopyPlaces places_;
  std::vector<Item> placed_;  // the run put in place last, until its names are on the disk
};

}  // namespace

int RunBatch(const BatchFiles& batch, BatchMode mode, DatconvIo& io) {
  return Batch(batch, mode, io).Run();
}

}  // namespace dat
