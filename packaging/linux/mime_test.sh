#!/usr/bin/env bash
# The file type by content: with only the given file-type definition (and the system's own base
# types) in a private XDG data folder, run through update-mime-database, gio types
#   the example and a file that starts with [Version]           as application/x-orvel-dat,
#   a file whose [Macros] section follows comment lines         as application/x-orvel-dat,
#   a binary .dat, a text .dat, another program's settings .dat as something else.
# Prints each file's type.
#
# usage: mime_test.sh DAT-CONVERTER.XML EXAMPLE.dat
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -eq 2 ] || { echo "usage: $0 DAT-CONVERTER.XML EXAMPLE.dat" >&2; exit 2; }
for tool in update-mime-database gio; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (packages shared-mime-info and libglib2.0-bin bring it)"
done
readonly TYPE=application/x-orvel-dat
base=/usr/share/mime/packages/freedesktop.org.xml
[ -f "$base" ] || fail "$base is missing (package shared-mime-info brings it)"

work=$(mktemp -d /tmp/dat-converter-mime.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/home" "$work/files"
cp "$base" "$work/share/mime/packages/"
cp "$1" "$work/share/mime/packages/dat-converter.xml"
update-mime-database "$work/share/mime" >/dev/null 2>&1 || fail "update-mime-database refuses $1"

files=$work/files
cp "$2" "$files/example.dat"
printf '[Version]\r\nConverted=0\r\n\r\n[Macros]\r\nMacro(1)=87 JUMP 88\r\n' >"$files/version-first.dat"
printf '; macros only\n; exported\n[Macros]\nMacro(1)=1\n' >"$files/macros-after-comments.dat"
# A game's level data: bytes of every value, a NUL among the first.
printf 'LVL1\0\1\2\3\377\376\375\374\200\201\202' >"$files/level.dat"
for i in 1 2 3 4 5 6; do cat "$files/level.dat"; done >"$files/binary.dat"
rm "$files/level.dat"
printf 'Shopping list\n- milk\n- eggs\n' >"$files/notes.dat"
printf '[Settings]\nvolume=7\n[Player]\nname=Ann\n' >"$files/other-settings.dat"

type_of() {
  XDG_DATA_HOME=$work/home XDG_DATA_DIRS=$work/share gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}

status=0
while read -r name expected; do
  actual=$(type_of "$files/$name")
  printf '%-26s %s\n' "$name" "$actual"
  if [ "$expected" = orvel ]; then
    [ "$actual" = "$TYPE" ] || { echo "FAIL: $name is $actual, not $TYPE" >&2; status=1; }
  else
    [ "$actual" != "$TYPE" ] && [ -n "$actual" ] ||
      { echo "FAIL: $name is typed '$actual', claimed by dat-converter" >&2; status=1; }
  fi
done <<FILES
example.dat                orvel
version-first.dat          orvel
macros-after-comments.dat  orvel
binary.dat                 other
notes.dat                  other
other-settings.dat         other
FILES
exit "$status"
