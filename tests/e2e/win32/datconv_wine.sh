#!/usr/bin/env bash
# datconv.exe under wine: its help, a conversion of site1.dat whose copy is byte-identical to the
# golden one (the original untouched), the refusal of an already converted file, and of a device
# given as a file (read from, it would never end); a batch killed outright (kill -9) while its
# copies are being written leaves only whole copies, and no temporary file.
#
# usage: datconv_wine.sh WINE_RUN datconv.exe FIXTURES_DAT_DIR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 WINE_RUN datconv.exe FIXTURES_DAT_DIR" >&2
  exit 2
fi
wine_run=$1
exe=$(realpath "$2")
fixtures=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/datconv-wine-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out" ] && sed 's/^/  datconv: /' "$work/out" >&2
  exit 1
}
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
datconv() {  # datconv ARGS...: runs it, output in $work/out, exit status in $status
  status=0
  "$wine_run" "$exe" "$@" >"$work/out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$work/out" >"$work/out.unix" && mv "$work/out.unix" "$work/out"
}

datconv --help
[ "$status" = 0 ] || fail "--help ended with status $status"
grep -qF 'Usage: datconv [-n|--dry-run] [-r|--recursive] FILE|DIR...' "$work/out" ||
  fail "--help shows no usage"

cp "$fixtures/site1.dat" "$fixtures/converted.dat" "$work/"
datconv "$(windows_path "$work/site1.dat")"
[ "$status" = 0 ] || fail "the conversion of site1.dat ended with status $status"
grep -qF "$(windows_path "$work/site1_converted.dat")" "$work/out" || fail "the copy is not named"
cmp "$work/site1_converted.dat" "$fixtures/site1_converted.golden.dat" ||
  fail "the copy differs from the golden one"
cmp "$work/site1.dat" "$fixtures/site1.dat" || fail "site1.dat was changed"

datconv "$(windows_path "$work/converted.dat")"
[ "$status" = 1 ] || fail "an already converted file gave status $status, not 1"
[ ! -e "$work/converted_converted.dat" ] || fail "a copy of an already converted file was made"

cd "$work"
datconv NUL
[ "$status" = 1 ] || fail "the device NUL gave status $status, not 1"
grep -qF '"NUL": It is not a regular file.' "$work/out" || fail "the device NUL was not refused"

# A batch of 300 files, killed once copies are being written beside their paths: the killed
# process's handles close, and its copies marked for deletion go with them.
mkdir "$work/many"
for n in $(seq 1000 1299); do cp "$fixtures/site1.dat" "$work/many/f$n.dat"; done
"$wine_run" "$exe" "$(windows_path "$work/many")" >/dev/null 2>&1 </dev/null &
pid=$!
until ls -a "$work/many" | grep -q '\.tmp$' || ! kill -0 "$pid" 2>/dev/null; do :; done
kill -9 "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
WINEPREFIX="${DATCONV_WINEPREFIX:-${TMPDIR:-/tmp}/datconv-wine-$(id -u)}" wineserver -w
copies=0
for file in "$work"/many/*; do
  case "$file" in
    *_converted.dat) cmp -s "$file" "$fixtures/site1_converted.golden.dat" ||
                       fail "$(basename "$file") is not a whole copy"
                     copies=$((copies + 1)) ;;
    *.dat) cmp -s "$file" "$fixtures/site1.dat" || fail "$(basename "$file") was changed" ;;
    *) fail "left behind by the killed run: $(basename "$file")" ;;
  esac
done
# A copy is marked for deletion right after it is created; a kill between the two calls leaves
# that one file, still empty.
left=$(ls -A "$work/many" | grep -v '\.dat$' || true)
if [ -n "$left" ]; then
  [ "$(echo "$left" | wc -l)" = 1 ] && [ ! -s "$work/many/$left" ] ||
    fail "left behind by the killed run: $left"
  echo "killed between a copy's creation and its mark: $left left, empty"
fi
echo "killed mid-batch: $copies of 300 copies in place, every one whole"
rm -rf "$work/many"

listing=$(cd "$work" && ls | tr '\n' ' ')
[ "$listing" = "converted.dat out site1.dat site1_converted.dat " ] ||
  fail "unexpected files: $listing"
echo "PASS"
