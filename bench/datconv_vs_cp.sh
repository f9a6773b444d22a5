#!/usr/bin/env bash
# Whole-program benchmark: datconv converting 1,000 realistic dat files (about 20 KB each, from
# bench/realistic_dat.h) in one invocation, against cp copying the same files in one invocation.
# datconv makes its copies durable (it flushes the file system); cp does not, so "cp + sync" (cp,
# then a flush of the same file system) is timed too: the limit for durable copies.
#
# It measures in paired rounds, so that one moment's noise on a shared machine cannot decide: each
# round runs datconv, cp and cp + sync in turn, each writing into a folder of its own made for the
# round (datconv's inputs are copied there first, untimed: it writes its copies beside them), and
# takes the round's ratios datconv / (cp + sync) and datconv / cp. It prints each round, the
# medians of the times, the medians of the rounds' ratios, datconv's CPU time (which other work
# on a shared machine disturbs less than the wall time) and its peak memory.
#
#   bench/datconv_vs_cp.sh [path/to/datconv]     (default: build/linux/cli/datconv)
#   DATCONV_BENCH_FILES (default 1000), DATCONV_BENCH_ROUNDS (default 9),
#   DATCONV_BENCH_DIR (a folder for the files; default: a new one under /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."

datconv=$(realpath "${1:-build/linux/cli/datconv}")
files=${DATCONV_BENCH_FILES:-1000}
rounds=${DATCONV_BENCH_ROUNDS:-9}
[ -x "$datconv" ] || { echo "no datconv at $datconv (build it first)" >&2; exit 2; }

work=${DATCONV_BENCH_DIR:-$(mktemp -d /tmp/datconv-bench.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# The files come from the same generator as the core benchmarks.
source bench/realistic_files.sh
make_realistic_files "$work/in" "$files"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD -- 2>/dev/null || commit="$commit (with uncommitted changes)"

python3 - "$datconv" "$work" "$rounds" "$commit" <<'EOF'
import glob, os, shutil, statistics, subprocess, sys, time

datconv, work, rounds, commit = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
inputs = sorted(glob.glob(os.path.join(work, "in", "site*.dat")))
size = sum(os.path.getsize(f) for f in inputs)


def timed(argv):
    """Wall time, CPU time (user + system) and peak resident memory (KB) of one process. The peak
    comes from /usr/bin/time: the rusage of a child forked from Python counts Python's own pages
    from before the exec."""
    started = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", *argv], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    took = time.perf_counter() - started
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} failed: {proc.returncode} {proc.stderr[-500:]!r}")
    user, system, peak = proc.stderr.decode().strip().splitlines()[-1].split()
    return took, float(user) + float(system), int(peak)


def fresh(name):
    """A new empty folder for one run, the previous round's gone and everything on disk first."""
    path = os.path.join(work, name)
    shutil.rmtree(path, ignore_errors=True)
    os.mkdir(path)
    subprocess.run(["sync", "-f", work])
    return path


def run_datconv():
    folder = fresh("datconv")
    for f in inputs:
        shutil.copy(f, folder)
    subprocess.run(["sync", "-f", folder])
    copies = sorted(glob.glob(os.path.join(folder, "site*.dat")))
    took, cpu, rss = timed([datconv] + copies)
    converted = glob.glob(os.path.join(folder, "*_converted.dat"))
    if len(converted) != len(inputs):
        sys.exit(f"datconv made {len(converted)} copies of {len(inputs)}")
    return took, cpu, rss


def run_cp(then_sync):
    out = fresh("cp + sync" if then_sync else "cp")
    started = time.perf_counter()
    timed(["cp"] + inputs + [out])
    if then_sync:
        timed(["sync", "-f", out])
    return time.perf_counter() - started


times = {"datconv": [], "cp": [], "cp + sync": []}
cpu_times = []
ratios = {"datconv / (cp + sync)": [], "datconv / cp": []}
peak = 0
print(f"{len(inputs)} files, {size / len(inputs) / 1024:.1f} KB each on average; datconv {datconv}")
print(f"commit {commit}; {rounds} paired rounds")
for r in range(rounds):
    took, cpu, rss = run_datconv()
    cpu_times.append(cpu)
    peak = max(peak, rss)
    times["datconv"].append(took)
    times["cp"].append(run_cp(then_sync=False))
    times["cp + sync"].append(run_cp(then_sync=True))
    ratios["datconv / (cp + sync)"].append(took / times["cp + sync"][-1])
    ratios["datconv / cp"].append(took / times["cp"][-1])
    print(f"round {r + 1}: datconv {took:.3f} s, cp {times['cp'][-1]:.3f} s, "
          f"cp + sync {times['cp + sync'][-1]:.3f} s; ratios "
          f"{ratios['datconv / (cp + sync)'][-1]:.2f} and {ratios['datconv / cp'][-1]:.2f}")

median = {name: statistics.median(values) for name, values in times.items()}
print(f"median: datconv {median['datconv']:.3f} s ({median['datconv'] / len(inputs) * 1e3:.2f} ms "
      f"a file), cp {median['cp']:.3f} s, cp + sync {median['cp + sync']:.3f} s")
for name, values in ratios.items():
    print(f"median of the rounds' ratios {name}: {statistics.median(values):.2f} "
          f"(from {min(values):.2f} to {max(values):.2f})")
print(f"datconv CPU time (user + system), median: {statistics.median(cpu_times):.3f} s")
print(f"datconv peak memory (max RSS): {peak / 1024:.1f} MB")
EOF
