#!/usr/bin/env bash
# datconv.exe under wine: its help, a conversion of site1.dat whose copy is byte-identical to the
# golden one (the original untouched), the refusal of an already converted file, and of a device
# given as a file (read from, it would never end).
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

listing=$(cd "$work" && ls | tr '\n' ' ')
[ "$listing" = "converted.dat out site1.dat site1_converted.dat " ] ||
  fail "unexpected files: $listing"
echo "PASS"
