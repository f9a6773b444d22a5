#!/usr/bin/env bash
# The Windows zip as a user gets it: exactly one folder holding DatConverter.exe, datconv.exe,
# README.txt and LICENSE.txt (both with Windows line ends, the licence as LICENSE has it);
# DatConverter.exe keeps the icon, manifest and version resources of the built program and needs
# only system DLLs; datconv.exe, unpacked and run under wine, tells its version and converts the
# example into its expected copy.
#
# usage: zip_test.sh WINE_RUN ZIP DATCONVERTER_EXE EXAMPLES_DIR
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 WINE_RUN ZIP DATCONVERTER_EXE EXAMPLES_DIR" >&2
  exit 2
fi
wine_run=$1
zip=$(realpath "$2")
built_exe=$(realpath "$3")
examples=$(realpath "$4")
objdump=x86_64-w64-mingw32-objdump

work=$(mktemp -d "${TMPDIR:-/tmp}/datconv-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in unzip "$objdump"; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

folder=$(basename "$zip" .zip)
listing=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
expected="$folder/DatConverter.exe $folder/LICENSE.txt $folder/README.txt $folder/datconv.exe "
[ "$listing" = "$expected" ] || fail "the zip holds '$listing', expected '$expected'"
unzip -q "$zip" -d "$work"
dir=$work/$folder

# README.txt: every line ends in CR LF, and it names both programs.
[ "$(grep -c $'\r$' "$dir/README.txt")" = "$(wc -l <"$dir/README.txt")" ] ||
  fail "README.txt has lines without Windows line ends"
grep -q 'DatConverter\.exe' "$dir/README.txt" && grep -q 'datconv\.exe' "$dir/README.txt" ||
  fail "README.txt does not name both programs"
cmp <(tr -d '\r' <"$dir/LICENSE.txt") "$(dirname "$0")/../../LICENSE" &&
  [ "$(grep -c $'\r$' "$dir/LICENSE.txt")" = "$(wc -l <"$dir/LICENSE.txt")" ] ||
  fail "LICENSE.txt is not LICENSE with Windows line ends"

# DatConverter.exe: a GUI program with the resources of the built one, and only system DLLs.
headers=$("$objdump" -p "$dir/DatConverter.exe")
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "DatConverter.exe is not a GUI program"
resources() { "$objdump" -s -j .rsrc "$1" | tail -n +5; }
resources "$dir/DatConverter.exe" >"$work/zipped.rsrc" 2>&1 || fail "DatConverter.exe has no resources"
resources "$built_exe" >"$work/built.rsrc" 2>&1 || fail "$built_exe has no resources"
cmp -s "$work/zipped.rsrc" "$work/built.rsrc" ||
  fail "DatConverter.exe's resources (icon, manifest, version) differ from the built program's"
for exe in DatConverter.exe datconv.exe; do
  dlls=$("$objdump" -p "$dir/$exe" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  for dll in $dlls; do
    case $dll in
      kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | comctl32.dll | shell32.dll | \
      advapi32.dll | ntdll.dll | msvcrt.dll | api-ms-win-*) ;;
      *) fail "$exe needs $dll, which Windows does not bring" ;;
    esac
  done
done

# datconv.exe from the unpacked folder.
version=${folder#DatConverter-}
version=${version%-win64}
out=$("$wine_run" "$dir/datconv.exe" --version </dev/null 2>&1 | tr -d '\r')
[[ "$out " == "datconv $version "* ]] || fail "datconv.exe --version says '$out', not version $version"
cp "$examples/riverside.dat" "$work/"
status=0
out=$("$wine_run" "$dir/datconv.exe" "Z:$(echo "$work/riverside.dat" | tr / '\\')" </dev/null 2>&1) ||
  status=$?
[ "$status" = 0 ] || fail "datconv.exe ended with status $status: $out"
cmp "$work/riverside_converted.dat" "$examples/expected/riverside_converted.dat" ||
  fail "datconv.exe's copy of the example differs from the expected one"
echo PASS
