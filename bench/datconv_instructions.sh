#!/usr/bin/env bash
# Whole-program instruction count: datconv converting 100 realistic dat files (bench/realistic_dat.h,
# about 15 KB each) in one invocation, counted by callgrind. The count is deterministic, so unlike
# the wall time (bench/datconv_vs_cp.sh) it reads the same on any machine, busy or idle. It prints
# the total, the instructions per input byte, the largest functions counted inclusively, and
# whether the count is within its budget: at most 40 instructions per input byte.
#
#   bench/datconv_instructions.sh [path/to/datconv]     (default: build/linux/cli/datconv)
#   DATCONV_BENCH_FILES (default 100), DATCONV_BENCH_TOP (functions listed, default 5),
#   DATCONV_BENCH_DIR (a folder for the files; default: a new one under /tmp)
# Exits 1 when the count is over budget.
set -euo pipefail
cd "$(dirname "$0")/.."

datconv=$(realpath "${1:-build/linux/cli/datconv}")
files=${DATCONV_BENCH_FILES:-100}
top=${DATCONV_BENCH_TOP:-5}
budget=40
[ -x "$datconv" ] || { echo "no datconv at $datconv (build it first)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }

work=${DATCONV_BENCH_DIR:-$(mktemp -d /tmp/datconv-instructions.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

source bench/realistic_files.sh
make_realistic_files "$work/in" "$files"
bytes=$(cat "$work"/in/site*.dat | wc -c)

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
git diff --quiet HEAD -- 2>/dev/null || commit="$commit (with uncommitted changes)"

valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$datconv" "$work"/in/site*.dat \
  >"$work/datconv.log" 2>"$work/valgrind.log" || {
  echo "datconv under callgrind failed:" >&2
  tail -n 20 "$work/datconv.log" "$work/valgrind.log" >&2
  exit 1
}
copies=$(find "$work/in" -name '*_converted.dat' | wc -l)
[ "$copies" -eq "$files" ] || { echo "datconv made $copies copies of $files" >&2; exit 1; }

total=$(sed -n 's/^summary: *//p;s/^totals: *//p' "$work/callgrind.out" | head -n 1)
echo "$files files, $bytes bytes; datconv $datconv; checkout at commit $commit"
awk -v t="$total" -v b="$bytes" 'BEGIN { printf "instructions: %.1f M, %.1f a byte\n", t / 1e6, t / b }'
echo "largest functions, inclusive (instructions, share of the total, function; the process's"
echo "entry points and thread start left out):"
callgrind_annotate --inclusive=yes "$work/callgrind.out" 2>/dev/null | python3 -c '
import re, sys
top = int(sys.argv[1])
plumbing = ("main", "__libc_start", "libc_start", "start_thread", "_start", "std::thread::", "0x")
for row in sys.stdin:
    m = re.match(r"^\s*([\d,]+) \(\s*([\d.]+)%\)\s+(?:[^:\s]*:)?(.*?)(?: \[[^]]*\])?$", row)
    if not m:
        continue
    name = m.group(3).replace("(anonymous namespace)", "").replace("[abi:cxx11]", "")
    while re.search(r"\([^()]*\)", name):  # arguments and nested ones left out
        name = re.sub(r"\([^()]*\)", "", name)
    if not name or name.startswith(plumbing) or name == "PROGRAM TOTALS":
        continue
    print(f"{m.group(1):>14} {m.group(2):>6}%  {name[:110]}")
    top -= 1
    if top == 0:
        break
' "$top"
if awk -v t="$total" -v b="$bytes" -v l="$budget" 'BEGIN { exit !(t > l * b) }'; then
  echo "over budget: more than $budget instructions a byte"
  exit 1
fi
echo "within budget: at most $budget instructions a byte"
