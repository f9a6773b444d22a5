#!/usr/bin/env bash
# End-to-end test of DatConverter.exe under wine on a private Xvfb, driven with xdotool as a user
# would drive it:
#   the splash: at its place and size, the logo unscaled from the picture box's top-left, on the
#      screen for Timer1's 2000 ms (from its window's map to its unmap on the X server's clock:
#      1.9 s to 4.5 s) and gone before the dialog appears; Form1 is never shown;
#   a conversion of site1.dat through the open-file dialog (the path typed into its name box),
#      the confirmation, the Wait window (centred, painted, up for the pause's 5000 ms: 4.9 s to
#      8 s on the server's clock), the box listing unconverted lines and
#      "another file?" (Yes); then a cancel on the dialog and Yes to "cancel?": exit status 0 and a
#      copy byte-identical to the golden one;
#   converted.dat: "already converted" answered with Retry brings the dialog back; nothing is
#      written;
#   a box dismissed without a choice (Escape, Alt+F4) at each question ends the program as No or
#      Cancel would, and nothing more is written;
#   Alt+F4 on the splash does not close it before its time, nor reaches the open-file dialog
#      that follows;
#   keys and a click given during the Wait window's pause answer none of the boxes that follow;
#   the next pass's dialog holds the file chosen before: Return alone chooses it again, and its
#      copy, the copy made now, is told up to date;
#   files given at start, as Explorer gives them for files dropped on it, "Open with" and "Send
#      to": one (a name with a blank) goes straight to the confirmation after the splash, then the
#      usual dialog; five (one whose copy is there already, one left with lines in the old codes,
#      one already converted, one that is no dat file, a missing one) go through one pass: one
#      confirmation naming the copies, one Wait window, one summary naming every file not
#      converted, then "another file?" under the program's title.
#   a selection opened with the program (one instance a file): an instance started while the
#      first's splash shows hands its files over and ends with status 0, and the first makes all
#      copies after one confirmation; an instance started after the splash runs on its own.
#   a line of letters that cannot be converted, on a system whose ANSI code page is 1252, 1251
#      and 932 (wine takes it from the locale): the copy holds it upper-cased in that code page
#      (a double-byte character kept whole), and the box receives it decoded (as wine's trace of
#      the box shows it), saying that it is still in the old firmware's codes.
# Screenshots of every window go to the artifacts folder.
#
# usage: win32_e2e.sh DatConverter.exe FIXTURES_DAT_DIR LOGO_GIF ARTIFACTS_DIR
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 DatConverter.exe FIXTURES_DAT_DIR LOGO_GIF ARTIFACTS_DIR" >&2
  exit 2
fi
exe=$(realpath "$1")
fixtures=$(realpath "$2")
logo_gif=$(realpath "$3")
artifacts=$4

for tool in wine wineserver Xvfb xdotool xwininfo import convert compare cmp realpath localedef \
  python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

# Geometry of the layouts at 96 dpi (15 twips a pixel).
readonly SPLASH_CLIENT_W=497 SPLASH_CLIENT_H=307 SPLASH_CLIENT_X=170 SPLASH_CLIENT_Y=170
readonly PICTURE_X=288 PICTURE_Y=8 PICTURE_W=193 PICTURE_H=199  # in the splash's client area
readonly WAIT_CLIENT_W=314 WAIT_CLIENT_H=175
readonly LABEL1_X=16 LABEL1_Y=46 LABEL1_W=265 LABEL1_H=69       # in the Wait window's client area
readonly PROGRAM_TITLE="Dat File Converter"
readonly DIALOG_TITLE="Open Orvel Data File"
readonly FORM1_CAPTION="Veltrax Orvel Database Converter"

work=$(mktemp -d "${TMPDIR:-/tmp}/datconv-e2e-win32.XXXXXX")
E2E_WORK=$work
E2E_ARTIFACTS=$artifacts
TEST_NAME=win32_e2e
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  stop_map_times
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

e2e_on_fail() { [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; }
shot() { screenshot "$artifacts/$1.png"; }
form1_hidden() { ! window_named "$FORM1_CAPTION" >/dev/null; }

# box_text: the text the last message box received, as wine's message-box trace (on the program's
# standard error) shows it: L"..." with \n for a line break and \NNNN (or \xNNNN) for a character
# outside ASCII, turned back into UTF-8 here.
box_text() {
  grep -a 'MSGBOX_OnInit' "$work/program.log" | tail -n 1 | sed 's/^[^"]*"//; s/"$//' |
    python3 -c 'import re, sys
escapes = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", "\"": "\""}
decode = lambda m: escapes[m.group(1)] if len(m.group(1)) == 1 else chr(int(m.group(1)[-4:], 16))
sys.stdout.write(re.sub(r"\\(x?[0-9a-fA-F]{4}|[nrt\\\"])", decode, sys.stdin.read().rstrip("\n")))'
}
# box_says EXPECTED: the last box's text is EXPECTED; wine's trace cuts a long text, ending it with
# '"...', and then what it shows must begin EXPECTED.
box_says() {
  local text
  text=$(box_text)
  case $text in
    *'"...') text=${text%'"...'}; [ "${#text}" -ge 100 ] && [ "${1:0:${#text}}" = "$text" ] ;;
    *) [ "$text" = "$1" ] ;;
  esac || { log "the box says: $(box_text)"; return 1; }
}

# --- An X server of our own, and the wine prefix -------------------------------------------------
mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
start_xvfb
start_map_times
log "wine prefix $WINEPREFIX"
wine_on_this_display

mkdir -p "$work/data"
cp "$fixtures/site1.dat" "$fixtures/converted.dat" "$work/data/"
site1_original=$(sha256sum <"$work/data/site1.dat")

# --- The splash ----------------------------------------------------------------------------------
start_program
await_splash
read -r x y w h <<<"$(geometry "$splash")"
log "splash at ${x},${y} size ${w}x${h}"
# No window manager: the X window is the whole window, frame included, equally wide on each side.
frame=$(((w - SPLASH_CLIENT_W) / 2))
check "splash's frame is a thin border (${w}x${h})" \
  test $((w - SPLASH_CLIENT_W)) -eq $((h - SPLASH_CLIENT_H)) -a "$frame" -ge 1 -a "$frame" -le 6
check "splash's client area at ${SPLASH_CLIENT_X},${SPLASH_CLIENT_Y} (window at $x,$y)" \
  test $((x + frame)) -eq $SPLASH_CLIENT_X -a $((y + frame)) -eq $SPLASH_CLIENT_Y
check "Form1 is never shown" form1_hidden

# The picture box: a 1-pixel sunken edge, then the logo unscaled from its top-left corner, cut at
# the box, its transparent pixels in the button-face colour (that of the splash's background).
read -r logo_w logo_h < <(identify -format '%w %h\n' "$logo_gif[0]")
await_logo "$artifacts/01-splash.png" $((SPLASH_CLIENT_X + PICTURE_X + 1)) \
  $((SPLASH_CLIENT_Y + PICTURE_Y + 1)) $((PICTURE_W - 2)) $((PICTURE_H - 2)) \
  $((SPLASH_CLIENT_X + 300)) $((SPLASH_CLIENT_Y + 260)) "$logo_w" "$logo_h" 1
check "the logo is shown unscaled from the picture box's top-left (RMSE $logo_error)" logo_matches
log "button face: $face"
edge=$(pixel "$artifacts/01-splash.png" $((SPLASH_CLIENT_X + PICTURE_X)) \
  $((SPLASH_CLIENT_Y + PICTURE_Y + PICTURE_H - 20)))
check "the picture box has a sunken edge" test "$edge" != "$face"

# Timer1 hands over after 2000 ms on the screen, never before; the dialog comes after the splash
# has gone.
splash_gone_or_dialog() { is_gone "$splash" || window_named "$DIALOG_TITLE" >/dev/null; }
wait_until "the splash to go" splash_gone_or_dialog
check "the open-file dialog appeared while the splash was still shown" is_gone "$splash"
check_splash_time "at start"

# --- A conversion, another file, a cancel ------------------------------------------------------
await_window "$DIALOG_TITLE"
dialog=$found
shot 02-open-dialog
check "Form1 is never shown" form1_hidden
type_text "$dialog" "$(windows_path "$work/data/site1.dat")"
answer "$dialog" Return

await_window "$PROGRAM_TITLE"
shot 03-confirm-copy
answer "$found" Return  # Yes

wait_visible_wait() { wait_window=$(window_named ""); }
wait_until "the Wait window" wait_visible_wait
read -r x y w h <<<"$(geometry "$wait_window")"
wframe=$(((w - WAIT_CLIENT_W) / 2))
# Painted before the program sleeps: its background, and text in Label1.
wait_painted() {
  screenshot "$artifacts/04-wait.png"
  label_colours=$(colours "$artifacts/04-wait.png" $((x + wframe + LABEL1_X)) \
    $((y + wframe + LABEL1_Y)) $LABEL1_W $LABEL1_H)
  [ "$(pixel "$artifacts/04-wait.png" $((x + wframe + 300)) $((y + wframe + 160)))" = "$face" ] &&
    [ "$label_colours" -gt 1 ]
}
wait_until "the Wait window to be painted" wait_painted
log "Wait at ${x},${y} size ${w}x${h}"
check "Wait is ${WAIT_CLIENT_W}x${WAIT_CLIENT_H} inside a thin frame (${w}x${h})" \
  test $((w - WAIT_CLIENT_W)) -eq $((h - WAIT_CLIENT_H)) -a $((w - WAIT_CLIENT_W)) -le 12
check "Wait is centred on the 1280x1024 screen (at $x,$y size ${w}x${h})" \
  test $((2 * x + w - 1280)) -ge -1 -a $((2 * x + w - 1280)) -le 1 \
  -a $((2 * y + h - 1024)) -ge -1 -a $((2 * y + h - 1024)) -le 1


await_window "$PROGRAM_TITLE"
check "the Wait window is gone" is_gone "$wait_window"
check_shown_for "the Wait window" "$wait_window" "${WAIT_MS[@]}"
shot 05-unconverted-lines
answer "$found" Return  # OK

await_window "$PROGRAM_TITLE"  # not complete: two lines are still in the old codes
shot 06-convert-another
check "the copy is byte-identical to the golden one" \
  cmp "$work/data/site1_converted.dat" "$fixtures/site1_converted.golden.dat"
check "the chosen file is untouched" test "$(sha256sum <"$work/data/site1.dat")" = "$site1_original"
answer "$found" Return  # Yes, another file

await_window "$DIALOG_TITLE"
dialog=$found
shot 07-open-dialog-again
answer "$dialog" Escape  # cancel

await_window "$PROGRAM_TITLE"
shot 08-cancel-question
answer "$found" Return  # Yes, cancel
await_exit
check "the program ends with status 0 after a confirmed cancel (got $status)" test "$status" = 0
check "Form1 is never shown" form1_hidden
listing=$(cd "$work/data" && ls | tr '\n' ' ')
check "no other file was written ($listing)" test "$listing" = "converted.dat site1.dat site1_converted.dat "
log "conversion done"

# --- An already converted file: Retry brings the dialog back ------------------------------------
start_program
await_window "$DIALOG_TITLE"
dialog=$found
type_text "$dialog" "$(windows_path "$work/data/converted.dat")"
answer "$dialog" Return
await_window "$PROGRAM_TITLE"
answer "$found" Return  # Yes, make the copy
await_window "$PROGRAM_TITLE"
shot 09-already-converted
answer "$found" Return  # Retry
await_window "$DIALOG_TITLE"
dialog=$found
shot 10-open-dialog-after-retry
answer "$dialog" Escape
await_window "$PROGRAM_TITLE"
answer "$found" Return  # Yes, cancel
await_exit
check "the program ends with status 0 (got $status)" test "$status" = 0
check "nothing was written for converted.dat" test ! -e "$work/data/converted_converted.dat"
check "the converted file is untouched" cmp "$work/data/converted.dat" "$fixtures/converted.dat"

# --- Dismissals: one run per row ------------------------------------------------------------
#   the question, the key that dismisses it, the file chosen
while read -r question key fixture; do
  log "$key at '$question' after choosing $fixture"
  rm -rf "$work/data" && mkdir -p "$work/data" && cp "$fixtures/$fixture" "$work/data/"
  start_program
  await_window "$DIALOG_TITLE"
  type_text "$found" "$(windows_path "$work/data/$fixture")"
  answer "$found" Return
  await_window "$PROGRAM_TITLE"  # the confirmation
  if [ "$question" != confirm ]; then
    answer "$found" Return  # Yes
    case $question in
      already) await_window "$PROGRAM_TITLE" ;;
      another) await_window "Conversion Complete!" ;;
    esac
  fi
  shot "11-dismiss-$question-$key"
  answer "$found" "$key"
  await_exit
  check "$key at '$question' ends the program with status 0 (got $status)" test "$status" = 0
  listing=$(cd "$work/data" && ls | tr '\n' ' ')
  expected="$fixture "
  [ "$question" = another ] && expected="$fixture ${fixture%.dat}_converted.dat "
  check "$key at '$question' leaves $expected($listing)" test "$listing" = "$expected"
done <<'ROWS'
confirm  Escape  site1.dat
confirm  alt+F4  site1.dat
already  Escape  converted.dat
already  alt+F4  converted.dat
another  Escape  site2.dat
another  alt+F4  site2.dat
ROWS

# --- Alt+F4 on the splash ----------------------------------------------------------------------
# The key is sent once the splash has the keyboard. When it still has it after the key was sent,
# the key was the splash's: it must not end the splash before its time, nor reach the open-file
# dialog that follows (the path typed there then brings the confirmation, not "cancel?"). When
# the keyboard had gone on (the splash's time ran out as the key was sent), the test cannot tell
# whose key it was, and fails saying so.
rm -rf "$work/data" && mkdir -p "$work/data" && cp "$fixtures/site1.dat" "$work/data/"
{ WINEDEBUG=trace+msgbox start_program; } 2>/dev/null
await_splash
press "$splash" alt+F4
focus_after=$(xdotool getwindowfocus 2>/dev/null || true)
shown_after=yes
is_shown "$splash" || shown_after=no
check_splash_time "after Alt+F4"  # a splash that Alt+F4 closed is gone before its time
[ "$focus_after" = "$splash" ] && [ "$shown_after" = yes ] ||
  fail "cannot tell whether Alt+F4 reached the splash: the keyboard was at window $focus_after, not the splash's $splash, once the key was sent"
dialog_or_box() {
  found=$(window_named "$DIALOG_TITLE") && outcome=dialog && return 0
  window_named "$PROGRAM_TITLE" >/dev/null && outcome=box
}
wait_until "the open-file dialog" dialog_or_box
[ "$outcome" = dialog ] || fail "Alt+F4 given to the splash closed the open-file dialog"
await_window "$DIALOG_TITLE"
type_text "$found" "$(windows_path "$work/data/site1.dat")"
answer "$found" Return
await_window "$PROGRAM_TITLE"
box_text | grep -q 'site1_converted\.dat' ||
  fail "Alt+F4 given to the splash reached the open-file dialog: the box after it says '$(box_text)'"
answer "$found" Escape  # No: nothing is made
await_exit
check "the program ends with status 0 after the splash's Alt+F4 (got $status)" test "$status" = 0
check "nothing was written after the splash's Alt+F4" test ! -e "$work/data/site1_converted.dat"

# --- Keys and a click during the pause -------------------------------------------------------
rm -rf "$work/data" && mkdir -p "$work/data" && cp "$fixtures/site1.dat" "$work/data/"
start_program
await_window "$DIALOG_TITLE"
type_text "$found" "$(windows_path "$work/data/site1.dat")"
answer "$found" Return
await_window "$PROGRAM_TITLE"
answer "$found" Return  # Yes
wait_until "the Wait window" wait_visible_wait
# The copy is written before the pause begins.
wait_until "the copy to be written" test -e "$work/data/site1_converted.dat"
check "the Wait window is still up" is_shown "$wait_window"
read -r x y w h <<<"$(geometry "$wait_window")"
press "$wait_window" Return Escape y
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
press "$wait_window" Return alt+F4
check "the keys were typed during the pause" is_shown "$wait_window"
await_window "$PROGRAM_TITLE"  # the lines left unconverted: still up, answered now
shot 12-unconverted-after-typeahead
answer "$found" Return
await_window "$PROGRAM_TITLE"
answer "$found" Escape
await_exit
check "the program ends with status 0 (got $status)" test "$status" = 0

# --- The next pass's dialog holds the file chosen before ------------------------------------
rm -rf "$work/data" && mkdir -p "$work/data" && cp "$fixtures/site2.dat" "$work/data/"
{ WINEDEBUG=trace+msgbox start_program; } 2>/dev/null
await_window "$DIALOG_TITLE"
type_text "$found" "$(windows_path "$work/data/site2.dat")"
answer "$found" Return
await_window "$PROGRAM_TITLE"
answer "$found" Return  # Yes
await_window "Conversion Complete!"
answer "$found" Return  # Yes, another file
await_window "$DIALOG_TITLE"
shot 13-open-dialog-holds-the-file
answer "$found" Return  # the name box holds site2.dat: chosen again
await_window "$PROGRAM_TITLE"
# Its copy is the copy made now: told up to date, nothing written, no confirmation.
box_text | grep -q 'site2_converted\.dat is already there and up to date' ||
  fail "site2.dat chosen again: the box says '$(box_text)', not that its copy is up to date"
answer "$found" Escape  # OK
await_window "Conversion Complete!"
answer "$found" Escape
await_exit
check "the program ends with status 0 (got $status)" test "$status" = 0

# --- Files given at start ------------------------------------------------------------------------
# One file: straight to the confirmation, then the usual dialog.
rm -rf "$work/data" && mkdir -p "$work/data" && cp "$fixtures/site2.dat" "$work/data/site 2.dat"
start_program "$(windows_path "$work/data/site 2.dat")"
await_window "$PROGRAM_TITLE"
shot 14-given-file-confirm
check "no open-file dialog for a given file" eval '! window_named "$DIALOG_TITLE" >/dev/null'
check "the splash came and went first" eval '! window_named "" >/dev/null'
answer "$found" Return  # Yes, make the copy
await_window "Conversion Complete!"
check "the given file's copy is made beside it" \
  grep -q '^Macro(1)= 92 93' "$work/data/site 2_converted.dat"
check "the given file is untouched" cmp "$work/data/site 2.dat" "$fixtures/site2.dat"
answer "$found" Return  # Yes, another file: the dialog
await_window "$DIALOG_TITLE"
shot 16-open-dialog-after-given-files
answer "$found" Escape
await_window "$PROGRAM_TITLE"
answer "$found" Return  # Yes, cancel
await_exit
check "the program ends with status 0 (got $status)" test "$status" = 0
listing=$(cd "$work/data" && LC_ALL=C ls | tr '\n' ' ')
check "only the given file's copy was written ($listing)" \
  test "$listing" = "site 2.dat site 2_converted.dat "
log "one given file done"

# Five files, "site 2_converted.dat" there already: one pass.
for fixture in site1.dat converted.dat notes.dat; do cp "$fixtures/$fixture" "$work/data/"; done
w() { windows_path "$work/data/$1"; }
{ WINEDEBUG=trace+msgbox start_program "$(w "site 2.dat")" "$(w site1.dat)" "$(w converted.dat)" \
    "$(w notes.dat)" "$(w missing.dat)"; } 2>/dev/null
await_window "$PROGRAM_TITLE"
shot 15-given-files-confirm
check "no open-file dialog for given files" eval '! window_named "$DIALOG_TITLE" >/dev/null'
expected="Your orginal dat files will be untouched but copies will be made, named:

site1_converted.dat

1 copy is already up to date: nothing is written to it.

3 other files given will not be converted (1 already converted, 1 not a dat file, 1 not a file): they are named when the copies are made.

Every file named is in $(windows_path "$work/data").

Do you wish to continue?"
check "the confirmation names the copy to make, and the one up to date" box_says "$expected"
answer "$found" Return  # Yes, make the copies
wait_until "the Wait window" wait_visible_wait
shot 15-given-files-wait
await_window "$PROGRAM_TITLE"
check "one Wait window for all, gone" is_gone "$wait_window"
shot 15-given-files-summary
expected="No copy was made in full.

1 copy was made with macro lines that could not be converted. They still hold the old firmware's codes: correct them before the copy is loaded.
site1_converted.dat (2 lines)

3 files were not converted:
\"converted.dat\" is already converted for use with Version 8.053.
\"notes.dat\" is not a dat file: it has neither a [Version] nor a [Macros] section.
Could not read \"missing.dat\": There is no such file.

Needing nothing: 1 copy already up to date.

Every file named is in $(windows_path "$work/data")."
check "the summary names every file not converted" box_says "$expected"
answer "$found" Return  # OK
await_window "$PROGRAM_TITLE"  # another file? Not all were converted: not "Conversion Complete!"
shot 15-given-files-another
answer "$found" Escape
await_exit
check "the program ends with status 0 (got $status)" test "$status" = 0
check "the copy there already, up to date, is as it was" \
  grep -q '^Macro(1)= 92 93' "$work/data/site 2_converted.dat"
check "site1.dat's copy is the golden one" \
  cmp "$work/data/site1_converted.dat" "$fixtures/site1_converted.golden.dat"
listing=$(cd "$work/data" && LC_ALL=C ls | tr '\n' ' ')
check "only the two copies were written ($listing)" test "$listing" = \
  "converted.dat notes.dat site 2.dat site 2_converted.dat site1.dat site1_converted.dat "
log "given files done"

# --- A selection opened with the program: one program a file, handed over to the first -----------
# Explorer runs "Open with" once a selected file. Started with a.dat, and while its splash shows
# again with b.dat and c.dat: that second instance hands its files over and ends at once with
# status 0; the first makes all three copies in one pass.
rm -rf "$work/data" && mkdir -p "$work/data"
for name in a b c d; do cp "$fixtures/site2.dat" "$work/data/$name.dat"; done
# When the second instance shows a splash of its own, it runs on its own: that is a fault when it
# stopped looking for the first before the first stopped taking files, and slowness (wine started
# it too late) otherwise; both moments come from the instances' traces of their windows, on wine's
# clock. A slow try is ended and made again, at most three times.
second_ended() { ! kill -0 "$second_pid" 2>/dev/null; }
second_splash() {
  local id
  for id in $(program_windows); do
    [ "$id" != "$splash" ] && [ -z "$(xdotool getwindowname "$id" 2>/dev/null)" ] && return 0
  done
  return 1
}
second_ended_or_on_its_own() { second_ended || second_splash; }
# handover_opened TRACE: when the instance opened its window that takes files (it had found no
# other instance to give its files to); handover_closed TRACE: when it closed it again.
handover_opened() {
  awk '/WIN_CreateWindowEx L"" L"DatConverter.HandOver"/ {
    split($1, t, ":"); gsub(/\./, "", t[1]); print t[1] + 0; exit }' "$1"
}
handover_closed() {
  awk '/WIN_CreateWindowEx L"" L"DatConverter.HandOver"/ { split($1, t, ":"); thread = t[3]; next }
    thread != "" && hwnd == "" && /NtUserCreateWindowEx hwnd/ {
      split($1, t, ":"); if (t[3] == thread) for (i = 1; i <= NF; i++) if ($i == "hwnd") hwnd = $(i + 1)
      next }
    hwnd != "" && index($0, "NtUserDestroyWindow (" hwnd ")") {
      split($1, t, ":"); gsub(/\./, "", t[1]); print t[1] + 0; exit }' "$1"
}
first_stopped_taking() { closed=$(handover_closed "$work/program.log") && [ -n "$closed" ]; }
for try in 1 2 3; do
  { WINEDEBUG=+timestamp,+win,trace+msgbox start_program "$(w a.dat)"; } 2>/dev/null
  await_splash
  { WINEDEBUG=+timestamp,+win wine "$exe" "$(w b.dat)" "$(w c.dat)" >"$work/second.log" 2>&1 &
  } 2>/dev/null
  second_pid=$!
  wait_until "the second instance to end or show a splash" second_ended_or_on_its_own
  second_ended && break
  wait_until "the first instance to stop taking files" first_stopped_taking
  opened=$(handover_opened "$work/second.log")
  [ -n "$opened" ] || fail "the second instance shows a splash, and its trace has no window that takes files"
  [ "$opened" -gt "$closed" ] ||
    fail "the second instance ran on its own from $opened ms, while the first took files until $closed ms (wine's clock)"
  log "try $try: the second instance looked for the first at $opened ms, after the first stopped taking files at $closed ms: wine started it too late"
  kill "$second_pid" "$app_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  wait "$second_pid" "$app_pid" 2>/dev/null || true
  app_pid=""
  [ "$try" -lt 3 ] ||
    fail "in three tries wine never started the second instance before the first's splash was over: the hand-over was not tested"
done
second_status=0
wait "$second_pid" || second_status=$?
check "the second instance ends with status 0 (got $second_status)" test "$second_status" = 0
check "the second instance gave its files to the first (it never took files itself)" \
  test -z "$(handover_opened "$work/second.log")"
await_window "$PROGRAM_TITLE"
shot 18-selection-confirm
expected="Your orginal dat files will be untouched but copies will be made, named:

a_converted.dat
b_converted.dat
c_converted.dat

Every file named is in $(windows_path "$work/data").

Do you wish to continue?"
check "one confirmation names the copies of all three files" box_says "$expected"
answer "$found" Return  # Yes, make the copies
await_window "$PROGRAM_TITLE"  # the summary
shot 18-selection-summary
answer "$found" Return  # OK
await_window "Conversion Complete!"
answer "$found" Escape
await_exit
check "the program ends with status 0 (got $status)" test "$status" = 0
for name in a b c; do
  check "$name.dat's copy is made" grep -q '^Macro(1)= 92 93' "$work/data/${name}_converted.dat"
done
check "no other window was shown (the second instance showed nothing)" \
  test "$(grep -ac 'MSGBOX_OnInit' "$work/program.log")" = 3

# Started once the first's splash is over, an instance runs on its own: its own confirmation.
start_program
await_window "$DIALOG_TITLE"  # the first's splash is over
first_dialog=$found
{ WINEDEBUG=trace+msgbox wine "$exe" "$(w d.dat)" >"$work/second.log" 2>&1 & } 2>/dev/null
second_pid=$!
await_window "$PROGRAM_TITLE"
shot 19-after-splash-own-confirm
check "the later instance asks about its own file" grep -aq 'd_converted.dat' "$work/second.log"
answer "$found" Return  # Yes, make the copy
await_window "Conversion Complete!"
answer "$found" Escape  # No other file
wait_until "the later instance to end" second_ended
second_status=0
wait "$second_pid" || second_status=$?
check "the later instance ends with status 0 (got $second_status)" test "$second_status" = 0
check "d.dat's copy is made" grep -q '^Macro(1)= 92 93' "$work/data/d_converted.dat"
check "the first program's dialog is still there" is_shown "$first_dialog"
# (the keyboard does not come back to the first program's dialog here; it is ended with the server)
kill "$app_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
log "a selection opened with the program done"

# --- Text of the file in the boxes, by code page --------------------------------------------------
# Wine takes the ANSI code page from the locale; these are made here, for wine alone.
mkdir -p "$work/locales"
localedef -i ru_RU -f CP1251 "$work/locales/ru_RU.CP1251" >/dev/null 2>&1 ||
  fail "cannot make the locale ru_RU.CP1251"
localedef -i ja_JP -f UTF-8 "$work/locales/ja_JP.UTF-8" >/dev/null 2>&1 ||
  fail "cannot make the locale ja_JP.UTF-8"
#   the locale, the line in the file, the line in the copy, the line in the box
while IFS='|' read -r locale stored copied shown; do
  log "code page of $locale: $stored"
  rm -rf "$work/data" && mkdir -p "$work/data"
  printf "[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nMacro(1)=87\r\nMacro(2)=$stored\r\n" \
    >"$work/data/letters.dat"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # (bash itself cannot take these locales, and says so)
  { WINEDEBUG=trace+msgbox LOCPATH=$work/locales LC_ALL=$locale \
      start_program "$(windows_path "$work/data/letters.dat")"; } 2>/dev/null
  await_window "$PROGRAM_TITLE"
  answer "$found" Return  # Yes, make the copy
  await_window "$PROGRAM_TITLE"
  shot "17-unconverted-$locale"
  text=$(box_text)
  expected="This macro line could not be converted. The copy holds it as shown:

Macro(2): $shown (upper-cased)

It still holds the old firmware's codes, which the new firmware takes for others: correct it in the copy before the copy is loaded."
  check "the box of $locale says '$text', expected '$expected'" test "$text" = "$expected"
  answer "$found" Return  # OK
  await_window "$PROGRAM_TITLE"
  answer "$found" Escape
  await_exit
  check "the program ends with status 0 (got $status)" test "$status" = 0
  check "the copy holds the line as $copied" \
    env LC_ALL=C grep -q "^Macro(2)=$(printf "$copied")"$'\r'"\$" "$work/data/letters_converted.dat"
done <<'ROWS'
C|abc \xE9 87|ABC \xC9 87|ABC É 87
ru_RU.CP1251|\xFF\xE0 87|\xDF\xC0 87|ЯА 87
ja_JP.UTF-8|\x83\x61 a \x82\x81 87|\x83\x61 A \x82\x60 87|ヂ A Ａ 87
ROWS
wineserver -k 2>/dev/null || true
log "code pages done"

log "PASS (screenshots in $artifacts)"
