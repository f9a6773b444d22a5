#!/usr/bin/env bash
# DatConverter.exe's boxes under wine on a private Xvfb of a laptop's 1366x768, driven with xdotool:
#   an option (/?, -h, --help, --version), alone or beside a file, is answered in a box under the
#      program's title, with no splash, converting nothing; OK ends the program with status 0;
#   40 files of a deep folder given at start (one pass): the summary, far taller than a message
#      box would be, is a box at most two thirds of the screen tall, centred, whose text scrolls
#      to its last line; Ctrl+C copies its whole text as a message box copies its own; its OK
#      button is on the screen and a click on it answers it; then "another file?" follows;
#   given again (nine copies gone), the confirmation dismissed with Escape ends the program,
#      writing nothing.
# Screenshots go to the artifacts folder.
#
# usage: box_test.sh DatConverter.exe FIXTURES_DAT_DIR VERSION ARTIFACTS_DIR
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 DatConverter.exe FIXTURES_DAT_DIR VERSION ARTIFACTS_DIR" >&2
  exit 2
fi
exe=$(realpath "$1")
fixtures=$(realpath "$2")
version=$3
artifacts=$4/boxes

for tool in wine wineserver Xvfb xdotool xwininfo xclip import convert compare python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

readonly PROGRAM_TITLE="Dat File Converter"
readonly RULE="---------------------------"

work=$(mktemp -d "${TMPDIR:-/tmp}/datconv-e2e-boxes.XXXXXX")
E2E_WORK=$work
E2E_ARTIFACTS=$artifacts
TEST_NAME=win32_boxes
export E2E_SCREEN=1366x768
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
e2e_on_fail() { [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; }
shot() { screenshot "$artifacts/$1.png"; }
w() { windows_path "$deep/$1"; }
# The text the last message box received, from wine's trace of it (L"..." with \n and \NNNN).
box_text() {
  grep -a 'MSGBOX_OnInit' "$work/program.log" | tail -n 1 | sed 's/^[^"]*"//; s/"$//' |
    python3 -c 'import re, sys
escapes = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", "\"": "\""}
decode = lambda m: escapes[m.group(1)] if len(m.group(1)) == 1 else chr(int(m.group(1)[-4:], 16))
sys.stdout.write(re.sub(r"\\(x?[0-9a-fA-F]{4}|[nrt\\\"])", decode, sys.stdin.read().rstrip("\n")))'
}
listing() { (cd "$deep" && LC_ALL=C ls | sha256sum); }

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
start_xvfb
log "wine prefix $WINEPREFIX"
wine_on_this_display

deep="$work/data/Customers/Northern Region/Millbrook Elementary School/Controllers/2026 site survey/Building A east wing/Panel 3"
mkdir -p "$deep"

# --- Options: a box, no splash, nothing converted -----------------------------------------------
cp "$fixtures/site1.dat" "$deep/"
# The box comes with no splash before it: every look until it appears finds no caption-less window.
box_without_splash() {
  window_named "" >/dev/null && fail "a splash was shown for the option $option"
  found=$(window_named "$PROGRAM_TITLE")
}
#   the arguments | the box's first line
while IFS='|' read -r arguments first_line; do
  option=$arguments
  eval "set -- $arguments"
  { WINEDEBUG=trace+msgbox start_program "$@"; } 2>/dev/null
  wait_until "the box for $option" box_without_splash
  wait_until "the box for $option to be painted" painted "$found"
  row=$((${row:-0} + 1))
  shot "01-option-$row"
  text=$(box_text)
  check "the box for $option begins '$first_line' (it says '$text')" \
    test "${text%%$'\n'*}" = "$first_line"
  answer "$found" Return
  await_exit
  check "$option ends the program with status 0 (got $status)" test "$status" = 0
  check "$option converts nothing" test ! -e "$deep/site1_converted.dat"
done <<ROWS
/?|Usage: DatConverter.exe [FILE...]
-h|Usage: DatConverter.exe [FILE...]
--help|Usage: DatConverter.exe [FILE...]
--version|DatConverter.exe $version
"$(w site1.dat)" /?|Usage: DatConverter.exe [FILE...]
ROWS
log "options done"

# --- The summary of 40 files of a deep folder ---------------------------------------------------
rm -f "$deep"/*
names=()
for i in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20; do
  cp "$fixtures/site1.dat" "$deep/room_$i.dat"  # converted, two lines left in the old codes
  cp "$fixtures/notes.dat" "$deep/notes_$i.dat"  # no dat file: not converted
  names+=("$(w "room_$i.dat")" "$(w "notes_$i.dat")")
done
{ WINEDEBUG=trace+msgbox start_program "${names[@]}"; } 2>/dev/null
await_window "$PROGRAM_TITLE"
shot 02-many-files-confirm
answer "$found" Return  # Yes
wait_until "the Wait window" eval 'window_named "" >/dev/null'
await_window "$PROGRAM_TITLE"
summary=$found
read -r x y width height <<<"$(geometry "$summary")"
shot 03-long-summary
log "the summary: ${width}x$height at $x,$y"
check "the summary (${width}x$height at $x,$y) is on the 1366x768 screen" \
  test "$x" -ge 0 -a "$y" -ge 0 -a $((x + width)) -le 1366 -a $((y + height)) -le 768
check "the summary (${width}x$height) is at most two thirds of the screen tall" \
  test "$height" -le 512
check "the summary (${width}x$height at $x,$y) is centred" \
  test $((2 * x + width - 1366)) -ge -1 -a $((2 * x + width - 1366)) -le 1 \
  -a $((2 * y + height - 768)) -ge -1 -a $((2 * y + height - 768)) -le 1

# Ctrl+C: the whole text, as a message box copies its own (wine gives the X clipboard its lines
# ended by LF alone).
# (The X server is this test's own: nothing else has put this text on its clipboard. Nothing is put
# there first, which would keep wine's clipboard busy as Ctrl+C comes.)
press "$summary" ctrl+c
copied_by_box() {
  xclip -o -selection clipboard >"$work/copied.txt" 2>/dev/null &&
    [ "$(head -c ${#RULE} "$work/copied.txt")" = "$RULE" ]
}
wait_until "the summary's text on the clipboard" copied_by_box
tr -d '\r' <"$work/copied.txt" >"$work/copied-lines.txt"
check "the copy begins with the caption between rules" \
  test "$(head -n 3 "$work/copied-lines.txt")" = "$RULE
$PROGRAM_TITLE
$RULE"
check "the copy ends with the button between rules" \
  test "$(tail -n 3 "$work/copied-lines.txt")" = "$RULE
OK   
$RULE"
# Every file is named, by its name alone: the folder they share is said once.
for i in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20; do
  check "the copy names room_${i}_converted.dat" \
    grep -qxF "room_${i}_converted.dat (2 lines)" "$work/copied-lines.txt"
  check "the copy names notes_$i.dat" grep -qxF \
    "\"notes_$i.dat\" is not a dat file: it has neither a [Version] nor a [Macros] section." \
    "$work/copied-lines.txt"
done
check "the copy says the folder once" \
  test "$(grep -cF "$(windows_path "$deep")" "$work/copied-lines.txt")" = 1

# The text scrolls: Tab takes the keyboard to it, Ctrl+End shows its end.
convert "$artifacts/03-long-summary.png" -crop "${width}x$((height - 60))+$x+$y" +repage \
  "$work/text-top.png"
press "$summary" Tab ctrl+End
scrolled() {
  screenshot "$work/screen.png"
  convert "$work/screen.png" -crop "${width}x$((height - 60))+$x+$y" +repage "$work/text-end.png"
  [ "$(compare -metric AE "$work/text-top.png" "$work/text-end.png" null: 2>&1 || true)" != 0 ]
}
wait_until "the summary's text to scroll to its end" scrolled
shot 04-long-summary-end

# OK is on the screen: a click on it (the middle of the row of buttons, at the box's foot).
xdotool mousemove $((x + width / 2)) $((y + height - 26)) click 1
wait_until "the summary to go after a click on OK" is_gone "$summary"
answered=$summary
await_window "$PROGRAM_TITLE"  # another file? (not complete)
shot 05-another
answer "$found" Escape
await_exit
check "the program ends with status 0 (got $status)" test "$status" = 0
check "every room's copy is made" test "$(ls "$deep" | grep -c '^room_.._converted\.dat$')" = 20
log "the long summary done"

# --- Given again: the confirmation dismissed with Escape ----------------------------------------
rm "$deep"/room_0?_converted.dat  # copies to be made again: a confirmation is asked
before=$(listing)
sums_before=$(cd "$deep" && sha256sum ./*)
{ WINEDEBUG=trace+msgbox start_program "${names[@]}"; } 2>/dev/null
await_window "$PROGRAM_TITLE"
shot 06-many-files-confirm-again
answer "$found" Escape
await_exit
check "Escape at the confirmation ends the program with status 0 (got $status)" test "$status" = 0
check "Escape at the confirmation writes nothing" \
  test "$(listing)" = "$before" -a "$(cd "$deep" && sha256sum ./*)" = "$sums_before"

log "PASS (screenshots in $artifacts)"
