#!/usr/bin/env bash
# Whole-program benchmark: datconv on one large file of each shape that stresses the settings
# document, against the realistic batch (1,000 files of about 20 KB). Prints, for each shape, the
# size, the wall time, the time per MB and its ratio to the batch's time per MB, and the peak
# memory against the goal of 4x the file's size plus 16 MB. Every run is held to one processor
# (taskset), the batch's too: a batch keeps every core busy with files side by side, which no one
# file can, so that the time per MB compares the work a megabyte costs, not how many cores share it.
#
#   bench/large_files.sh [path/to/datconv] [path/to/another/datconv to compare]
#   DATCONV_BENCH_TIMEOUT   seconds before a run is given up (default 120)
set -euo pipefail
cd "$(dirname "$0")/.."

datconv=$(realpath "${1:-build/linux/cli/datconv}")
other=${2:+$(realpath "$2")}
[ -x "$datconv" ] || { echo "no datconv at $datconv (build it first)" >&2; exit 2; }
work=$(mktemp -d /tmp/datconv-large.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The realistic batch, from the same generator as the core benchmarks.
source bench/realistic_files.sh
make_realistic_files "$work/batch" 1000

python3 - "$work" "$datconv" "$other" "${DATCONV_BENCH_TIMEOUT:-120}" <<'EOF'
import glob, os, subprocess, sys, time

work, datconv, other, timeout = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
head = ("[Version]\r\nOrvelVersion=7.20\r\nFirmwareVersion=720\r\nHASEEPROM=1\r\n[Macros]\r\n" +
        "".join(f"Macro({n})=87 88 NONE 331\r\n" for n in range(1, 41)) +
        "".join(f"ShortMacro({n})=95 96\r\n" for n in range(1, 51)))


def write(name, *parts):
    path = os.path.join(work, name)
    with open(path, "w", newline="") as f:
        for part in parts:
            f.write(part)
    return path


shapes = {
    "1M keys in [Macros]": lambda: write("keys.dat", head, "".join(
        f"Key{n:07d}=87 88\r\n" for n in range(1_000_000))),
    "1M sections": lambda: write("sections.dat", head, "".join(
        f"[Section{n:07d}]\r\n" for n in range(1_000_000))),
    "10 MB of blank lines": lambda: write("blank.dat", head, "\r\n" * 5_000_000,
                                          "ExtendedMacro(1)=87\r\n"),
    "100 MB, bulk in another section": lambda: write("bulk.dat", head, "[Other]\r\n", "".join(
        f"Setting{n:07d}=some value of the site\r\n" for n in range(2_800_000))),
    "1M LF-only keys in [Macros]": lambda: write("lf.dat", head.replace("\r\n", "\n"), "".join(
        f"Key{n:07d}=87 88\n" for n in range(1_000_000))),
    "one macro line of 20 MB": lambda: write("long.dat", head.replace("Macro(40)=", "Macro(0)="),
                                             "Macro(40)=", "87 88 NONE 331 " * 1_400_000, "\r\n"),
    "1M times the same header": lambda: write("same.dat", head, "[Other]\r\n" * 1_000_000),
}


def run(program, files, statuses=(0,)):
    """Wall seconds and peak memory (MB) of one run that ends with one of `statuses`; None when
    it took too long."""
    for f in glob.glob(os.path.join(work, "**", "*_converted.dat"), recursive=True):
        os.unlink(f)
    started = time.perf_counter()
    try:
        proc = subprocess.run(["taskset", "-c", "0", "/usr/bin/time", "-f", "%M", program, *files],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    took = time.perf_counter() - started
    if proc.returncode not in statuses:
        sys.exit(f"{program} ended with {proc.returncode}: {proc.stderr[-400:]!r}")
    return took, int(proc.stderr.decode().strip().splitlines()[-1]) / 1024


# The realistic batch, for its time per MB.
batch = os.path.join(work, "batch")
inputs = sorted(glob.glob(os.path.join(batch, "site*.dat")))
mb = sum(os.path.getsize(f) for f in inputs) / 1e6
times = sorted(run(datconv, inputs)[0] for _ in range(5))
per_mb = times[2] / mb
print(f"realistic batch: {len(inputs)} files, {mb:.1f} MB, median {times[2]:.3f} s, "
      f"{per_mb * 1e3:.1f} ms/MB")

programs = [("now", datconv)] + ([("other", other)] if other else [])
print(f"{'shape':34} {'MB':>6} {'program':>7} {'s':>8} {'ms/MB':>8} {'x batch':>8} "
      f"{'peak MB':>8} {'goal MB':>8}")
for shape, make in shapes.items():
    path = make()
    size = os.path.getsize(path) / 1e6
    for name, program in programs:
        # A line too long to renumber stays in the old codes: the copy is made, and a program
        # that tells a copy not fully converted ends with status 1.
        result = run(program, [path], (0, 1) if shape == "one macro line of 20 MB" else (0,))
        if result is None:
            print(f"{shape:34} {size:6.1f} {name:>7} {'>' + str(timeout):>8}")
            continue
        took, peak = result
        print(f"{shape:34} {size:6.1f} {name:>7} {took:8.2f} {took / size * 1e3:8.1f} "
              f"{took / size / per_mb:8.2f} {peak:8.1f} {4 * os.path.getsize(path) / 2**20 + 16:8.1f}")
    os.unlink(path)
EOF
