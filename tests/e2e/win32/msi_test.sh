#!/usr/bin/env bash
# The Windows installer under wine, as IT deploys it and a user then meets it:
#   what it holds: the version, DatConverter.exe, datconv.exe, README.txt and LICENSE.txt;
#   msiexec /i ... /qn installs them in "C:\Program Files\Dat File Converter", a Start-menu
#      shortcut "Dat File Converter" to DatConverter.exe, "Open with" entries for .dat files
#      (OpenWithProgids, the application's entry) that leave the default program of .dat files to
#      whatever had it, and an entry in the list of installed programs;
#   the "Open with" verbs are offered for selections of up to 100 files (MultiSelectModel Player);
#   the installed datconv.exe converts site1.dat into the golden copy;
#   the installed DatConverter.exe, started as the "Open with" entry starts it, takes the file it
#      is given (in a folder with a blank in its name) through its boxes and converts it; started
#      with two files, as a selection dropped on it or sent to it starts it, it converts both in
#      one pass;
#   msiexec /x ... /qn removes every file, the shortcut and every registry value it made, and
#      leaves the default program of .dat files alone;
#   a newer version (the same source packed as the next version) installed over this one
#      replaces it in place, and its removal leaves nothing either.
# Screenshots of the boxes go to the artifacts folder.
#
# usage: msi_test.sh MSI WXS FIXTURES_DAT_DIR ARTIFACTS_DIR
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 MSI WXS FIXTURES_DAT_DIR ARTIFACTS_DIR" >&2
  exit 2
fi
msi=$(realpath "$1")
wxs=$(realpath "$2")
fixtures=$(realpath "$3")
artifacts=$4

for tool in wine wineserver Xvfb xdotool xwininfo import convert msiinfo msiextract wixl; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

readonly PROGRAM_TITLE="Dat File Converter"
readonly FOLDER="C:\\Program Files\\Dat File Converter"
readonly OTHER_OWNER=OtherEditor.dat  # the default program of .dat files before the install

work=$(mktemp -d "${TMPDIR:-/tmp}/datconv-msi.XXXXXX")
E2E_WORK=$work
E2E_ARTIFACTS=$artifacts
TEST_NAME=msi_test
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
installed_folder=$WINEPREFIX/drive_c/Program\ Files/Dat\ File\ Converter
dat_key_made=false
product_code=""
newer_code=""

cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  # What the test itself put in the prefix it shares with the other tests.
  for code in "$product_code" "$newer_code"; do
    [ -n "$code" ] && key_exists "$(product_key "$code")" && wine msiexec /x "$code" /qn >/dev/null 2>&1
  done
  if $dat_key_made; then wine reg delete 'HKCR\.dat' /f >/dev/null 2>&1; fi
  wineserver -k 2>/dev/null
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

e2e_on_fail() { [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; }

# reg_value KEY NAME: prints the value NAME ("" for the key's default) of KEY; fails when the
# key or the value does not exist.
reg_value() {
  local output status=0
  if [ -z "$2" ]; then
    output=$(wine reg query "$1" /ve 2>"$work/reg-query.err") || status=$?
  else
    output=$(wine reg query "$1" /v "$2" 2>"$work/reg-query.err") || status=$?
  fi
  # Why a query failed, for whoever reads the log: its status and what it printed.
  reg_failure="status $status, output $(tr -d '\r' <<<"$output" | tr '\n' ' ')| errors $(tr -d '\r' <"$work/reg-query.err" | tr '\n' ' ')"
  [ "$status" = 0 ] || return 1
  # "    NAME    TYPE    VALUE" under the key's name; the default value is named "(Default)".
  tr -d '\r' <<<"$output" | awk -F '    ' -v name="${2:-(Default)}" \
    'NF >= 3 && $2 == name { found = 1; print $4 } END { exit !found }'
}
key_exists() { wine reg query "$1" >/dev/null 2>&1; }
# The Start-menu shortcuts named "Dat File Converter" in the prefix. Windows puts a per-machine
# installation's in the Start menu of all users; wine in that of the user.
shortcuts() { find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Dat File Converter.lnk'; }
not() { ! "$@"; }
product_key() { echo "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1"; }
msiexec() {  # msiexec /i|/x MSI: runs it silently; sets $status
  status=0
  wine msiexec "$1" "$(windows_path "$2")" /qn >"$work/msiexec.log" 2>&1 || status=$?
}
property() { msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v p="$2" '$1 == p { print $2 }'; }

# --- What the package holds ----------------------------------------------------------------------
version=$(property "$msi" ProductVersion)
product_code=$(property "$msi" ProductCode)
upgrade_code=$(property "$msi" UpgradeCode)
log "version $version, product $product_code, upgrade code $upgrade_code"
check "the package's name carries its version $version" \
  test "$(basename "$msi")" = "DatConverter-$version-x64.msi"
check "the package has a product code and an upgrade code" \
  test -n "$product_code" -a -n "$upgrade_code"
mkdir "$work/payload"
(cd "$work/payload" && msiextract "$msi" >/dev/null)
payload=$work/payload/Dat\ File\ Converter
listing=$(cd "$payload" && LC_ALL=C ls | tr '\n' ' ')
check "the package holds the programs, the read-me and the licence ($listing)" \
  test "$listing" = "DatConverter.exe LICENSE.txt README.txt datconv.exe "

# --- Installed ---------------------------------------------------------------------------------
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
start_xvfb
log "wine prefix $WINEPREFIX"
wine_on_this_display
key_exists 'HKCR\.dat' || dat_key_made=true
wine reg add 'HKCR\.dat' /ve /d "$OTHER_OWNER" /f >/dev/null 2>&1 || fail "cannot set the .dat default"
key_exists "$(product_key "$product_code")" && fail "the product is installed in the prefix already"

installed_as_expected() {  # installed_as_expected VERSION PRODUCT_CODE
  local file command
  for file in DatConverter.exe datconv.exe README.txt LICENSE.txt; do
    check "$file is installed as packed" cmp "$installed_folder/$file" "$payload/$file"
  done
  shortcut=$(shortcuts)
  check "one Start-menu shortcut is made ($shortcut)" test -n "$shortcut" -a -f "$shortcut"
  check "the shortcut starts DatConverter.exe" grep -qa 'DatConverter\.exe' "$shortcut"
  check "the list of installed programs names Dat File Converter $1" \
    test "$(reg_value "$(product_key "$2")" DisplayName)/$(reg_value "$(product_key "$2")" \
      DisplayVersion)" = "Dat File Converter/$1"
  check ".dat files offer DatConverter.dat in Open with" \
    reg_value 'HKCR\.dat\OpenWithProgids' DatConverter.dat
  check "the application entry supports .dat files" \
    reg_value 'HKCR\Applications\DatConverter.exe\SupportedTypes' .dat
  for key in 'HKCR\Applications\DatConverter.exe' 'HKCR\DatConverter.dat'; do
    command=$(reg_value "$key\\shell\\open\\command" "") || fail "$key has no open command"
    check "$key opens a file with \"$FOLDER\\DatConverter.exe\" \"%1\" ($command)" \
      test "$command" = "\"$FOLDER\\DatConverter.exe\" \"%1\""
    check "$key's open verb is offered for a selection (MultiSelectModel Player)" \
      test "$(reg_value "$key\\shell\\open" MultiSelectModel)" = Player
  done
  check "the default program of .dat files is still $OTHER_OWNER" \
    test "$(reg_value 'HKCR\.dat' "")" = "$OTHER_OWNER"
}

nothing_left() {  # nothing_left PRODUCT_CODE...
  local code
  check "the program folder is removed" test ! -e "$installed_folder"
  check "the Start-menu shortcut is removed ($(shortcuts))" test -z "$(shortcuts)"
  check "Open with no longer offers DatConverter.dat" \
    not reg_value 'HKCR\.dat\OpenWithProgids' DatConverter.dat
  check "the application entry is removed" not key_exists 'HKCR\Applications\DatConverter.exe'
  check "the file type DatConverter.dat is removed" not key_exists 'HKCR\DatConverter.dat'
  for code in "$@"; do
    check "the list of installed programs no longer names $code" not key_exists "$(product_key "$code")"
  done
  check "the default program of .dat files is still $OTHER_OWNER" \
    test "$(reg_value 'HKCR\.dat' "")" = "$OTHER_OWNER"
}

msiexec /i "$msi"
check "msiexec /i ended with status $status" test "$status" = 0
installed_as_expected "$version" "$product_code"
log "installed"

# --- The installed programs ------------------------------------------------------------------
mkdir -p "$work/data/site files"
cp "$fixtures/site1.dat" "$work/data/site1.dat"
status=0
wine "$FOLDER\\datconv.exe" "$(windows_path "$work/data/site1.dat")" </dev/null \
  >"$work/program.log" 2>&1 || status=$?
# (two lines of site1.dat stay in the old codes: a copy not fully converted, status 1)
check "the installed datconv.exe ended with status $status" test "$status" = 1
check "the installed datconv.exe's copy is the golden one" \
  cmp "$work/data/site1_converted.dat" "$fixtures/site1_converted.golden.dat"

# "Open with": the command the entry registers, with %1 replaced by the file opened. A wine
# registry query has been seen to fail once, just after the same query had answered: a failure is
# logged with what the query said, and the query made once more when the wine server has saved
# the registry and ended (no wine process left); a second failure fails the test.
read_open_with() {  # in this shell, not a subshell: $reg_failure is kept
  reg_value "HKCR\\Applications\\DatConverter.exe\\shell\\open\\command" "" >"$work/open-with" &&
    command=$(cat "$work/open-with")
}
if ! read_open_with; then
  log "the Open with command could not be read: $reg_failure"
  wineserver -w
  read_open_with || fail "the Open with command cannot be read: $reg_failure"
fi
exe=${command#\"}
exe=${exe%%\"*}
opened=$work/data/site\ files/site\ 1.dat
cp "$fixtures/site1.dat" "$opened"
start_program "$(windows_path "$opened")"
await_window "$PROGRAM_TITLE"  # the confirmation: no open-file dialog for a file given
screenshot "$artifacts/msi-01-confirm.png"
answer "$found" Return  # Yes, make the copy
await_window "$PROGRAM_TITLE"  # the lines left unconverted
screenshot "$artifacts/msi-02-unconverted-lines.png"
answer "$found" Return  # OK
await_window "$PROGRAM_TITLE"  # another file? (lines left in the old codes: not complete)
screenshot "$artifacts/msi-03-convert-another.png"
check "the opened file's copy is the golden one" \
  cmp "$work/data/site files/site 1_converted.dat" "$fixtures/site1_converted.golden.dat"
check "the opened file is untouched" cmp "$opened" "$fixtures/site1.dat"
answer "$found" Escape  # No other file
await_exit
check "DatConverter.exe ends with status 0 (got $status)" test "$status" = 0

# Two files at once, as Explorer starts the program for a selection dropped on it or sent to it:
# one program, one pass.
rm -f "$work/data/site files/site 1_converted.dat"
cp "$fixtures/site2.dat" "$work/data/site files/site 2.dat"
start_program "$(windows_path "$opened")" "$(windows_path "$work/data/site files/site 2.dat")"
await_window "$PROGRAM_TITLE"  # one confirmation for both
screenshot "$artifacts/msi-04-two-files-confirm.png"
answer "$found" Return  # Yes, make the copies
await_window "$PROGRAM_TITLE"  # one summary
screenshot "$artifacts/msi-05-two-files-summary.png"
answer "$found" Return  # OK
await_window "$PROGRAM_TITLE"  # another file?
answer "$found" Escape
await_exit
check "DatConverter.exe given two files ends with status 0 (got $status)" test "$status" = 0
check "both copies are made in one program" \
  test -f "$work/data/site files/site 1_converted.dat" -a -f "$work/data/site files/site 2_converted.dat"
log "the installed programs convert"

# --- Removed -----------------------------------------------------------------------------------
msiexec /x "$msi"
check "msiexec /x ended with status $status" test "$status" = 0
nothing_left "$product_code"
log "removed"

# --- A newer version over this one ---------------------------------------------------------------
IFS=. read -r major minor patch <<<"$version"
newer_version=$major.$minor.$((patch + 1))
newer_code={$(tr 'a-z' 'A-Z' </proc/sys/kernel/random/uuid)}
msiinfo extract "$msi" Icon.DatConverter.ico >"$work/DatConverter.ico"
# wixl finds files only by paths relative to the folder it runs in.
(cd "$payload" && wixl --arch x64 --output "$work/newer.msi" -D Version="$newer_version" \
  -D UpgradeCode="${upgrade_code//[\{\}]/}" -D ProductCode="${newer_code//[\{\}]/}" \
  -D DatConverter=DatConverter.exe -D Datconv=datconv.exe -D ReadMe=README.txt \
  -D Licence=LICENSE.txt -D Icon=../../DatConverter.ico "$wxs") 2>"$work/wixl.log" ||
  fail "wixl: $(cat "$work/wixl.log")"
msiexec /i "$msi"
check "msiexec /i $version ended with status $status" test "$status" = 0
msiexec /i "$work/newer.msi"
check "msiexec /i $newer_version ended with status $status" test "$status" = 0
installed_as_expected "$newer_version" "$newer_code"
check "version $version is replaced" not key_exists "$(product_key "$product_code")"
msiexec /x "$work/newer.msi"
check "msiexec /x $newer_version ended with status $status" test "$status" = 0
nothing_left "$product_code" "$newer_code"
log "upgraded and removed"

log "PASS (screenshots in $artifacts)"
