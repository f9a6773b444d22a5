// Benchmarks of the core: renumbering a macro line, and one settings-file read and write on a
// realistic 20 KB dat file (on disk, and through the in-memory cache the conversion uses).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "convert/convert_macro.h"
#include "datfile/profile_document.h"
#include "datfile/settings_file.h"
#include "realistic_dat.h"

namespace {

namespace fs = std::filesystem;

fs::path WriteRealisticFile() {
  const fs::path path = fs::temp_directory_path() / "datconv-bench.dat";
  std::ofstream(path, std::ios::binary) << dat::bench::RealisticDat();
  return path;
}

void BM_ConvertMacro(benchmark::State& state) {
  const std::string line = "87 88 NONE 331 STORED 95 334 12 109 115 102 101";
  for (auto _ : state) benchmark::DoNotOptimize(dat::ConvertMacro(line));
}
BENCHMARK(BM_ConvertMacro);

void BM_ReadSetting(benchmark::State& state) {
  const fs::path path = WriteRealisticFile();
  for (auto _ : state) benchmark::DoNotOptimize(dat::ReadSetting("Macros", "ShortMacro(25)", path));
  fs::remove(path);
}
BENCHMARK(BM_ReadSetting);

void BM_WriteSetting(benchmark::State& state) {
  const fs::path path = WriteRealisticFile();
  const std::optional<std::string> values[] = {" 331 332 NONE", " 87 88 NONE"};
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dat::WriteSetting("Macros", "ShortMacro(25)", values[i++ & 1], path));
  }
  fs::remove(path);
}
BENCHMARK(BM_WriteSetting)->Unit(benchmark::kMicrosecond);

void BM_ReadSettingCached(benchmark::State& state) {
  const fs::path path = WriteRealisticFile();
  dat::SettingsCache cache(path);
  for (auto _ : state) benchmark::DoNotOptimize(dat::ReadSetting("Macros", "ShortMacro(25)", path));
  fs::remove(path);
}
BENCHMARK(BM_ReadSettingCached);

void BM_WriteSettingCached(benchmark::State& state) {
  const fs::path path = WriteRealisticFile();
  dat::SettingsCache cache(path);
  const std::optional<std::string> values[] = {" 331 332 NONE", " 87 88 NONE"};
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dat::WriteSetting("Macros", "ShortMacro(25)", values[i++ & 1], path));
  }
  fs::remove(path);
}
BENCHMARK(BM_WriteSettingCached);

}  // namespace

BENCHMARK_MAIN();
