#!/usr/bin/env bash
# The test command. Installs what is missing, builds and runs the tests in stages:
#
#   scripts/test.sh           everything (about 20 minutes on 2 cores)
#   scripts/test.sh --quick   the Linux build, the unit tests and the batch converter's tests
#                             (about 2 minutes): for everyday work
#
# Every stage runs even when an earlier one failed (a stage whose build failed is skipped, and
# counts as failed). Each stage prints one summary line as it ends, with how many tests passed and
# how many were skipped where it runs CTest; its output goes to build/test-logs/<stage>.log and the
# end of it is shown when it fails. The last line reads "test.sh: PASS ..." or "test.sh: FAIL ...",
# and the exit status is non-zero when any stage failed.
#
# Nothing passes having run nothing: a CTest run that finds no tests fails (the presets), the full
# run fails when the configuration left tests out for want of a tool, and, run as root, when the
# exFAT tests were skipped (root can mount a file system; a skip there hides a fault).
#
# The end-to-end window tests run in stages of their own, one test at a time, never beside the
# heavy groups (fault harness, sanitizers, fuzzing), so that a busy machine cannot upset them.
#
#   DATCONV_JOBS           parallelism of builds and of the unit tests (default: the core count)
#   DATCONV_FUZZ_SECONDS   seconds per fuzz target (default 60)
set -uo pipefail
cd "$(dirname "$0")/.."

quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

jobs=${DATCONV_JOBS:-$(nproc)}
logs=build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log

summary=()
failed=()
declare -A stage_failed=()

# stage NAME [--needs STAGE] COMMAND...: runs COMMAND with its output in the stage's log.
stage() {
  local name=$1; shift
  local needs=""
  if [ "${1:-}" = --needs ]; then needs=$2; shift 2; fi
  local log="$logs/$name.log" line status started elapsed
  started=$(date +%s)
  if [ -n "$needs" ] && [ -n "${stage_failed[$needs]:-}" ]; then
    echo "skipped: stage $needs failed" >"$log"
    status=skip
  elif "$@" >"$log" 2>&1; then
    status=ok
  else
    status=fail
  fi
  elapsed=$(($(date +%s) - started))
  case $status in
    ok) line=$(printf '%-16s PASS  %4ds%s' "$name" "$elapsed" "$(test_counts "$log")") ;;
    skip) line=$(printf '%-16s SKIP  %4ds  (%s failed)' "$name" "$elapsed" "$needs") ;;
    fail) line=$(printf '%-16s FAIL  %4ds%s  (log: %s)' "$name" "$elapsed" "$(test_counts "$log")" "$log") ;;
  esac
  if [ "$status" != ok ]; then
    stage_failed[$name]=1
    failed+=("$name")
  fi
  if [ "$status" = fail ]; then
    echo "--- the end of $log"
    tail -n 40 "$log"
    echo "---"
  fi
  echo "$line"
  summary+=("$line")
}

# test_counts LOG: "  N passed, M skipped" from the CTest summaries in LOG (a stage may run CTest
# more than once), or nothing where it ran no CTest.
test_counts() {
  awk '
    /tests passed, [0-9]+ tests? failed out of [0-9]+/ { runs++; total += $NF; failed += $(NF - 5) }
    /^[ \t]*[0-9]+ - .* \((Skipped|Disabled|Not Run)\)$/ { skipped++ }
    END { if (runs) printf "  %d passed, %d skipped", total - failed - skipped, skipped }
  ' "$1"
}

# configured_in_full LOG: fails, naming them, where the configuration left tests out (a tool that
# is not installed); for the full run, where every test must run.
configured_in_full() {
  local left_out
  left_out=$(grep -E "^-- .*tests? skipped" "$1")
  [ -z "$left_out" ] && return 0
  echo "test.sh: tests left out by the configuration:"
  echo "$left_out"
  return 1
}

# exfat_ran LOG: as root, the exFAT tests must have run.
exfat_ran() {
  [ "$(id -u)" -ne 0 ] && return 0
  if grep -E "exfat|ExFat|Exfat" "$1" | grep -qE "Skipped|SKIPPED|skipped"; then
    echo "test.sh: the exFAT tests were skipped although this run is root"
    return 1
  fi
}

# One fresh wine prefix for this run, thrown away afterwards.
wine_prefix=""
cleanup() {
  if [ -n "$wine_prefix" ]; then
    WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null || true
    rm -rf "$wine_prefix"
  fi
}
trap cleanup EXIT

linux_build() {
  local log=$logs/linux-configure.log
  cmake --preset linux | tee "$log" && { $quick || configured_in_full "$log"; } &&
    cmake --build --preset linux -j"$jobs"
}
fault_tests() {
  ctest --preset linux -L fault -j"$jobs" | tee "$logs/fault-ctest.log" && exfat_ran "$logs/fault-ctest.log"
}
unit_tests() {
  ctest --preset linux -L unit -j"$jobs" | tee "$logs/unit-ctest.log" &&
    { $quick || exfat_ran "$logs/unit-ctest.log"; }
}
windows_build() { cmake --preset windows && cmake --build --preset windows -j"$jobs"; }
windows_ctest() {
  if [ -z "$wine_prefix" ]; then
    wine_prefix=$(mktemp -d /tmp/datconv-wine.XXXXXX)
  fi
  DATCONV_WINEPREFIX=$wine_prefix ctest --preset windows "$@"
}

stage deps scripts/install-deps.sh
stage linux-build linux_build
stage unit --needs linux-build unit_tests
if ! $quick; then
  stage linux-e2e --needs linux-build ctest --preset linux -L e2e -j1
  stage fault --needs linux-build fault_tests
  stage package --needs linux-build scripts/package-test.sh
  stage reproducible env DATCONV_JOBS="$jobs" scripts/reproducible.sh
  stage sanitizers env DATCONV_JOBS="$jobs" scripts/sanitize.sh
  stage fuzz scripts/fuzz.sh
  stage windows-build windows_build
  stage windows-unit --needs windows-build windows_ctest -L windows
  stage windows-e2e --needs windows-build windows_ctest -L e2e -j1
fi

echo
echo "Stages:"
printf '  %s\n' "${summary[@]}"
mode=$($quick && echo "quick" || echo "full")
if [ ${#failed[@]} -eq 0 ]; then
  echo "test.sh: PASS ($mode: ${#summary[@]} stages passed)"
  exit 0
fi
echo "test.sh: FAIL ($mode: ${#failed[@]} of ${#summary[@]} stages failed: ${failed[*]})"
exit 1
