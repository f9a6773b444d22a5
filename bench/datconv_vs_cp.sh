#!/usr/bin/env bash
# Whole-program benchmark: datconv converting 1,000 realistic dat files (about 20 KB each, from
# bench/realistic_dat.h) in one invocation, against cp copying the same files in one invocation,
# over several rounds. Prints each round, the medians, the median ratio and datconv's peak
# memory. datconv makes its copies durable (it flushes the file system); cp does not, so
# "cp + sync" (cp, then a flush of the same file system) is shown too.
#
#   bench/datconv_vs_cp.sh [path/to/datconv]     (default: build/linux/cli/datconv)
#   DATCONV_BENCH_FILES (default 1000), DATCONV_BENCH_ROUNDS (default 5),
#   DATCONV_BENCH_DIR (a folder for the files; default: a new one under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."

datconv=$(realpath "${1:-build/linux/cli/datconv}")
files=${DATCONV_BENCH_FILES:-1000}
rounds=${DATCONV_BENCH_ROUNDS:-5}
[ -x "$datconv" ] || { echo "no datconv at $datconv (build it first)" >&2; exit 2; }

work=${DATCONV_BENCH_DIR:-$(mktemp -d /tmp/datconv-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The files come from the same generator as the core benchmarks, through a tiny program.
g++ -std=c++20 -O1 -I bench -x c++ -o "$work/make-dat" - <<'EOF'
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
EOF
mkdir -p "$work/in"
"$work/make-dat" "$work/in" "$files"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD -- 2>/dev/null || commit="$commit (with uncommitted changes)"

python3 - "$datconv" "$work" "$rounds" "$commit" <<'EOF'
import glob, os, shutil, statistics, subprocess, sys, time

datconv, work, rounds, commit = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
inputs = sorted(glob.glob(os.path.join(work, "in", "site*.dat")))
size = sum(os.path.getsize(f) for f in inputs)
out = os.path.join(work, "cp-out")


def timed(argv):
    """Wall time and peak resident memory (KB) of one process. The peak comes from /usr/bin/time:
    the rusage of a child forked from Python counts Python's own pages from before the exec."""
    started = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    took = time.perf_counter() - started
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed: {proc.returncode} {proc.stderr[-500:]!r}")
    return took, int(proc.stderr.decode().strip().splitlines()[-1])


def clean():
    for f in glob.glob(os.path.join(work, "in", "*_converted.dat")):
        os.unlink(f)
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    subprocess.run(["sync", "-f", work])


times = {"datconv": [], "cp": [], "cp + sync": []}
peak = 0
print(f"{len(inputs)} files, {size / len(inputs) / 1024:.1f} KB each on average; datconv {datconv}")
print(f"commit {commit}")
for r in range(rounds):
    clean()
    took, rss = timed([datconv] + inputs)
    times["datconv"].append(took)
    peak = max(peak, rss)
    converted = glob.glob(os.path.join(work, "in", "*_converted.dat"))
    if len(converted) != len(inputs):
        sys.exit(f"datconv made {len(converted)} copies of {len(inputs)}")
    clean()
    took, _ = timed(["cp"] + inputs + [out])
    times["cp"].append(took)
    clean()
    started = time.perf_counter()
    timed(["cp"] + inputs + [out])
    timed(["sync", "-f", out])
    times["cp + sync"].append(time.perf_counter() - started)
    print(f"round {r + 1}: datconv {times['datconv'][-1]:.3f} s, cp {times['cp'][-1]:.3f} s, "
          f"cp + sync {times['cp + sync'][-1]:.3f} s")

median = {name: statistics.median(values) for name, values in times.items()}
print(f"median: datconv {median['datconv']:.3f} s ({median['datconv'] / len(inputs) * 1e3:.2f} ms "
      f"a file), cp {median['cp']:.3f} s, cp + sync {median['cp + sync']:.3f} s")
print(f"median ratio datconv / cp: {median['datconv'] / median['cp']:.1f}")
print(f"median ratio datconv / (cp + sync): {median['datconv'] / median['cp + sync']:.1f}")
print(f"datconv peak memory (max RSS): {peak / 1024:.1f} MB")
EOF
