// Benchmarks of the core: renumbering a macro line, and one settings-file read and write on a
// realistic 20 KB dat file (on disk, and on the in-memory document the conversion uses).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "app/conversion.h"
#include "cli/report.h"
#include "convert/convert_macro.h"
#include "datfile/declarations.h"
#include "datfile/profile_document.h"
#include "datfile/settings_file.h"
#include "realistic_dat.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the generated CRLF line ends byte for byte on every platform.
fs::path WriteRealisticFile() {
  const fs::path path = fs::temp_directory_path() / "datconv-bench.dat";
  std::ofstream(path, std::ios::binary) << dat::bench::RealisticDat();
  return path;
}

void BM_ConvertMacro(benchmark::State& state) {
  // A fixed twelve-token line that mixes numbers with NONE and STORED, so each renumbering pass
  // meets every token kind.
  const std::string line = "87 88 NONE 331 STORED 95 334 12 109 115 102 101";
  for (auto _ : state) benchmark::DoNotOptimize(dat::ConvertMacro(line));
}
BENCHMARK(BM_ConvertMacro);

void BM_ReadSetting(benchmark::State& state) {
  const fs::path path = WriteRealisticFile();
  // Each iteration reads the setting from the file on disk through the system's file system, so
  // the timing includes opening and parsing it; the file is removed only after the loop.
  for (auto _ : state) benchmark::DoNotOptimize(dat::ReadSetting("Macros", "ShortMacro(25)", path, dat::platform::System()));
  fs::remove(path);
}
BENCHMARK(BM_ReadSetting);


void BM_DocumentGet(benchmark::State& state) {
  const dat::ProfileDocument document(dat::bench::RealisticDat());
  // The same key as BM_ReadSetting, but read from a document parsed once outside the loop, so only
  // the lookup is timed.
  for (auto _ : state) benchmark::DoNotOptimize(dat::ReadSetting("Macros", "ShortMacro(25)", document));
}
BENCHMARK(BM_DocumentGet);

void BM_DocumentSet(benchmark::State& state) {
  dat::ProfileDocument document(dat::bench::RealisticDat());
  const std::string_view values[] = {" 331 332 NONE", " 87 88 NONE"};
  int i = 0;
  // `i & 1` alternates the two values, so each Set stores a value other than the one already
  // there.
  for (auto _ : state) document.Set("Macros", "ShortMacro(25)", values[i++ & 1]);
}
BENCHMARK(BM_DocumentSet);

void BM_DocumentParse(benchmark::State& state) {
  const std::string bytes = dat::bench::RealisticDat();
  for (auto _ : state) benchmark::DoNotOptimize(dat::ProfileDocument(bytes));
  // Reporting the bytes processed lets the result be read as throughput over the roughly 20 KB
  // input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DocumentParse);

// One realistic file's conversion in memory after its document is read (above): its tables
// read, the whole conversion (read, renumbered, stored back), and the report worded.
void BM_ReadDatFile(benchmark::State& state) {
  const dat::ProfileDocument document(dat::bench::RealisticDat());
  for (auto _ : state) benchmark::DoNotOptimize(dat::ReadDatFile(document, dat::Windows1252()));
}
BENCHMARK(BM_ReadDatFile);

void BM_ConvertDocument(benchmark::State& state) {
  const dat::ProfileDocument original(dat::bench::RealisticDat());
  for (auto _ : state) {
    // The copy is kept out of the timing, because ConvertDocument changes its document and each
    // iteration needs an unconverted one.
    state.PauseTiming();
    dat::ProfileDocument document = original;
    state.ResumeTiming();
    benchmark::DoNotOptimize(dat::ConvertDocument(document, dat::Windows1252()));
    // Taking the converted bytes is timed as well, so the result covers storing the text back.
    const std::string text = document.bytes();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ConvertDocument);

void BM_ConversionReport(benchmark::State& state) {
  dat::ProfileDocument document(dat::bench::RealisticDat());
  dat::FileConversion file;
  file.chosen = "/home/user/site files/site0001.dat";
  file.copy = "/home/user/site files/site0001_converted.dat";
  // Assigns the conversion's facts to the FileConversion's base part and leaves the chosen and
  // copy paths set above; the loop then words the report from the same facts each time.
  static_cast<dat::ConversionFacts&>(file) = dat::ConvertDocument(document, dat::Windows1252());
  for (auto _ : state) benchmark::DoNotOptimize(dat::ConversionReport(file, false, dat::Windows1252()));
}
BENCHMARK(BM_ConversionReport);

}  // namespace

BENCHMARK_MAIN();
