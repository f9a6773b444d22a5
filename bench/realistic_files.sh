# Sourced by the whole-program benchmarks: make_realistic_files FOLDER COUNT writes COUNT realistic
# dat files (bench/realistic_dat.h, seeds 1 upwards) named site0001.dat, site0002.dat, ... into
# FOLDER, through a tiny program built in FOLDER's parent and removed with it.
make_realistic_files() {
  local folder=$1 count=$2
  local maker
  maker="$(dirname "$folder")/make-dat"
  g++ -std=c++20 -O1 -I "$(dirname "${BASH_SOURCE[0]}")" -x c++ -o "$maker" - <<'CPP'
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "realistic_dat.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[2]);
  for (int n = 1; n <= count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/site%04d.dat", n);
    std::ofstream(std::string(argv[1]) + name, std::ios::binary)
        << dat::bench::RealisticDat(static_cast<std::uint32_t>(n));
  }
  return 0;
}
CPP
  mkdir -p "$folder"
  "$maker" "$folder" "$count"
}
