#!/usr/bin/env bash
# datconv.exe under wine: its help, a conversion of site1.dat whose copy is byte-identical to the
# golden one (the original untouched), the refusal of an already converted file, and of a device
# given as a file (read from, it would never end); a batch killed outright (kill -9) while its
# copies are being written, or put in place, leaves only whole copies, and no temporary file; a
# batch on an exFAT file system (no hard links) makes and replaces its copies all the same.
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
stick="" loop=""  # an exFAT file system's mount point and loop device, while there is one
cleanup() {
  if [ -n "$stick" ]; then
    wine_settle
    umount "$stick" 2>/dev/null || umount -l "$stick" 2>/dev/null || true
  fi
  [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out" ] && sed 's/^/  datconv: /' "$work/out" >&2
  exit 1
}
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }
wine_settle() {  # waits until every wine process of the prefix, and its server, has ended
  WINEPREFIX="${DATCONV_WINEPREFIX:-${TMPDIR:-/tmp}/datconv-wine-$(id -u)}" wineserver -w
}
# An earlier copy at a copy path: kept unless a whole new copy replaces it.
earlier_copy=$'; an earlier copy\r\n[Version]\r\nConverted=1\r\n'
# check_batch_folder DIR WHAT: every file in DIR (hidden ones too) is an original f1NNN.dat as it
# was, its whole copy or an earlier copy, nothing else; the number of new copies in $copies.
check_batch_folder() {
  local file
  copies=0
  for file in "$1"/* "$1"/.[!.]*; do
    [ -e "$file" ] || continue
    case "$file" in
      */f1[0-2][0-9][0-9]_converted.dat)
        if [ "$(cat "$file"; echo .)" = "$earlier_copy." ]; then continue; fi
        cmp -s "$file" "$fixtures/site1_converted.golden.dat" ||
          fail "$2: $(basename "$file") is not a whole copy"
        copies=$((copies + 1)) ;;
      */f1[0-2][0-9][0-9].dat)
        cmp -s "$file" "$fixtures/site1.dat" || fail "$2: $(basename "$file") was changed" ;;
      *) fail "$2: left behind: $(basename "$file"), $(stat -c %s "$file") bytes" ;;
    esac
  done
}
datconv() {  # datconv ARGS...: runs it, output in $work/out, exit status in $status
  status=0
  "$wine_run" "$exe" "$@" >"$work/out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$work/out" >"$work/out.unix" && mv "$work/out.unix" "$work/out"
}

datconv --help
[ "$status" = 0 ] || fail "--help ended with status $status"
grep -qF 'Usage: datconv [-n|--dry-run] [-r|--recursive] [--replace] FILE|DIR...' "$work/out" ||
  fail "--help shows no usage"

cp "$fixtures/site1.dat" "$fixtures/converted.dat" "$work/"
datconv "$(windows_path "$work/site1.dat")"
# Made, but with two lines left in the old codes: not fully converted, so status 1.
[ "$status" = 1 ] || fail "the conversion of site1.dat (lines left unconverted) ended with status $status"
grep -qF "not fully converted" "$work/out" || fail "site1.dat is not said to be not fully converted"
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

# A batch of 300 files killed outright while its copies are being written beside their paths
# (once the first temporary file shows), and while they are being put in place (once some are
# there), over new paths and over earlier copies: every copy is whole, no original is changed, an
# earlier copy is whole or replaced by a whole copy, and no temporary file is left, not even an
# empty one (each goes with the killed process's handles).
kill_batch() {  # kill_batch COPIES EARLIER: kills a batch once COPIES copies are in place (0: once a temporary file shows); with EARLIER=1 over earlier copies
  local wanted=$1 earlier=$2 pid n
  mkdir "$work/many"
  for n in $(seq 1000 1299); do
    cp "$fixtures/site1.dat" "$work/many/f$n.dat"
    [ "$earlier" = 0 ] || printf '%s' "$earlier_copy" >"$work/many/f${n}_converted.dat"
  done
  # (--replace: an earlier copy differs from the copy made now, and is kept unless asked)
  "$wine_run" "$exe" --replace "$(windows_path "$work/many")" >/dev/null 2>&1 </dev/null &
  pid=$!
  if [ "$wanted" = 0 ]; then
    until ls -A "$work/many" | grep -q '\.tmp$' || ! kill -0 "$pid" 2>/dev/null; do :; done
  else
    until [ "$(grep -L '^; an earlier copy' "$work"/many/*_converted.dat 2>/dev/null | wc -l)" -ge "$wanted" ] ||
          ! kill -0 "$pid" 2>/dev/null; do :; done
  fi
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wine_settle
  check_batch_folder "$work/many" "the batch killed at $wanted copies in place (earlier copies: $earlier)"
  [ "$copies" -lt 300 ] || fail "the batch ended before it was killed"
  echo "killed mid-batch ($wanted wanted in place, earlier copies: $earlier): $copies of 300 copies in place, every one whole, nothing else left"
  rm -rf "$work/many"
}
for earlier in 0 1; do
  for wanted in 0 0 10 50 100; do kill_batch "$wanted" "$earlier"; done
done

listing=$(cd "$work" && ls | tr '\n' ' ')
[ "$listing" = "converted.dat out site1.dat site1_converted.dat " ] ||
  fail "unexpected files: $listing"

# On exFAT, as on a USB stick, a file has no second name: the bytes of each new copy are copied to
# a file renamed into place instead. A batch there, making its copies and then replacing them,
# leaves every copy whole, the originals as they were and nothing else. The file system is mounted
# through FUSE on a loop device, which takes root; where it cannot be, this part says so.
mount_exfat() {
  [ "$(id -u)" = 0 ] && [ -c /dev/fuse ] &&
    command -v mkfs.exfat mount.exfat-fuse losetup >/dev/null || return 1
  mkdir "$work/exfat" "$work/exfat/mount"
  truncate -s 32M "$work/exfat/image"
  mkfs.exfat "$work/exfat/image" >/dev/null 2>&1 || return 1
  loop=$(losetup -f --show "$work/exfat/image" 2>/dev/null) || return 1
  mount.exfat-fuse "$loop" "$work/exfat/mount" >/dev/null 2>&1 || return 1
  stick=$work/exfat/mount
}
if mount_exfat; then
  touch "$stick/one"
  ! ln "$stick/one" "$stick/two" 2>/dev/null || fail "this exFAT file system makes hard links"
  rm -f "$stick/one" "$stick/two"
  for n in $(seq 1000 1019); do cp "$fixtures/site1.dat" "$stick/f$n.dat"; done
  for round in made replaced; do
    # (the second round's copies differ, as if corrected by hand: --replace replaces them; an
    # up-to-date copy would be left as it is)
    if [ "$round" = replaced ]; then
      for copy in "$stick"/f*_converted.dat; do printf '; corrected\r\n' >>"$copy"; done
    fi
    datconv --replace "$(windows_path "$stick")"
    # (each copy of site1.dat has two lines left in the old codes: status 1)
    [ "$status" = 1 ] || fail "the batch on exFAT ended with status $status ($round)"
    check_batch_folder "$stick" "on exFAT ($round)"
    [ "$copies" = 20 ] || fail "on exFAT: $copies copies of 20 ($round)"
  done
  echo "on exFAT (no hard links): 20 copies made, then replaced, every one whole, nothing else left"
else
  echo "exFAT part not run: mounting one takes root, FUSE, exfat-fuse and exfatprogs"
fi
echo "PASS"
