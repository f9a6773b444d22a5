# The dat-converter window tests' own machinery, on top of the shared one (../lib.sh): the
# program started in a temporary folder with a temporary home, window queries through
# xdotool/xwininfo/xprop, and screenshots of windows. Sourced by the test scripts; every process
# it starts is ended on exit.
#
# The caller sets: DAT_CONVERTER (the program), FIXTURES (tests/fixtures), ARTIFACTS (screenshots).

set -euo pipefail

readonly CHOOSER_TITLE="Open Orvel Data File"
readonly FORM1_CAPTION="Veltrax Orvel Database Converter"

WORK=$(mktemp -d /tmp/dat-converter-e2e.XXXXXX)
chmod 755 "$WORK"
PROGRAM_PID=""
TEST_NAME=${TEST_NAME:-$(basename "$0" .sh)}
E2E_WORK=$WORK
E2E_ARTIFACTS=$ARTIFACTS
mkdir -p "$ARTIFACTS"
rm -f "$ARTIFACTS/FAILED-$TEST_NAME.png"
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"

e2e_on_fail() {
  if [ -s "$WORK/program.log" ]; then
    echo "--- program output" >&2
    cat "$WORK/program.log" >&2
  fi
}

cleanup() {
  local status=$?
  trap - EXIT
  if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then kill "$PROGRAM_PID" || true; fi
  stop_xvfb
  wait 2>/dev/null || true
  chmod -R u+rwX "$WORK" 2>/dev/null || true
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The program's home: FLTK's user preferences choose FLTK's own file chooser, as a user would
# choose it, even where the desktop offers a native one.
readonly PROGRAM_HOME="$WORK/home"
mkdir -p "$PROGRAM_HOME/.fltk/fltk.org"
cat >"$PROGRAM_HOME/.fltk/fltk.org/fltk.prefs" <<'PREFS'
; FLTK preferences file format 1.0
; vendor: fltk.org
; application: fltk

[.]

[./options]

FNFCUsesGTK:0
PREFS
chmod -R a+rX "$PROGRAM_HOME"

# start_program FOLDER [COMMAND_PREFIX...]: the program, working in FOLDER, given the arguments in
# the array PROGRAM_ARGS (none when it is unset).
#
# Its whole environment is set here, the same on every machine whatever the caller's session holds
# (a Wayland display, an input method, GTK modules, themes, XDG folders). For GTK (the desktop's
# chooser): its stock themes; its settings kept in memory; no accessibility bridge, no GVfs, and a
# session bus address where there is none: GTK then needs no bus, and neither starts one on the
# test's display (as it does where dbus-x11 is installed) nor warns about each setting it cannot
# save (as it does where dbus-x11 is not).
start_program() {
  local folder=$1; shift
  local environment=(
    HOME="$PROGRAM_HOME" PATH="$PATH" DISPLAY="$DISPLAY" LANG=C.UTF-8
    GTK_THEME=Adwaita GTK2_RC_FILES=/dev/null GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
    GIO_USE_VFS=local DBUS_SESSION_BUS_ADDRESS="unix:path=$WORK/no-session-bus")
  (cd "$folder" &&
    exec env -i "${environment[@]}" "$@" "$DAT_CONVERTER" ${PROGRAM_ARGS[@]+"${PROGRAM_ARGS[@]}"}) \
    >"$WORK/program.log" 2>&1 &
  PROGRAM_PID=$!
  log "program started (pid $PROGRAM_PID)"
}

program_running() { kill -0 "$PROGRAM_PID" 2>/dev/null; }

# expect_exit STATUS: the program ends by itself with STATUS.
expect_exit() {
  wait_until "the program to end" eval '! program_running'
  local status=0
  wait "$PROGRAM_PID" || status=$?
  PROGRAM_PID=""
  [ "$status" -eq "$1" ] || fail "the program ended with status $status, expected $1"
  log "program ended with status $status"
}

# --- windows ---------------------------------------------------------------------------------

role_of() {
  xprop -id "$1" WM_WINDOW_ROLE 2>/dev/null | sed -n 's/^WM_WINDOW_ROLE(STRING) = "\(.*\)"$/\1/p'
}

# The program's mapped window with WM_WINDOW_ROLE ROLE, if any.
window_with_role() {
  local w
  for w in $(xdotool search --onlyvisible --class dat-converter 2>/dev/null); do
    if [ "$(role_of "$w")" = "$1" ]; then echo "$w"; return 0; fi
  done
  return 1
}

chooser_window() {
  xdotool search --onlyvisible --name "^$CHOOSER_TITLE\$" 2>/dev/null | head -n1 | grep .
}

# Splash and Wait draw a fixed dialog border this wide around their client area.
readonly DIALOG_FRAME=3

# client_geometry WINDOW: "X Y W H" of the client area of Splash or Wait, inside its border.
client_geometry() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  echo "$((x + DIALOG_FRAME)) $((y + DIALOG_FRAME)) $((w - 2 * DIALOG_FRAME)) $((h - 2 * DIALOG_FRAME))"
}

# assert_dialog_frame WINDOW SCREENSHOT: the border is drawn raised: a highlight inside its
# top-left edge, a dark shadow at its bottom-right corner.
assert_dialog_frame() {
  local x y w h top_left bottom_right
  read -r x y w h < <(geometry "$1")
  top_left=$(pixel "$2" $((x + 1)) $((y + 1)))
  bottom_right=$(pixel "$2" $((x + w - 1)) $((y + h - 1)))
  [ "$top_left" = 255,255,255 ] ||
    fail "window $1 has no highlight inside its border's top-left: $top_left"
  [ "$bottom_right" = 105,105,105 ] ||
    fail "window $1 has no dark shadow at its border's bottom-right: $bottom_right"
}

# A property's value as xprop prints it, without the name: 'text "..."' -> ...
property() { xprop -id "$1" "$2" 2>/dev/null | sed -n "s/^$2([A-Z0-9_]*) = //p"; }

# box_text: the focused box's text as Ctrl+C copies it (between the second and third dashed
# line), its line breaks written \n, on one line.
box_text() {
  local copied=""
  # Something else on the clipboard first (xclip holds it from a child of its own: wait until it
  # does), so that only this box's copy can end the wait below.
  printf 'nothing copied' | xclip -selection clipboard -i >/dev/null 2>&1
  wait_until "the clipboard to be cleared" \
    eval '[ "$(xclip -selection clipboard -o 2>/dev/null)" = "nothing copied" ]'
  xdotool key ctrl+c
  wait_until "the box's text on the clipboard" \
    eval 'copied=$(xclip -selection clipboard -o 2>/dev/null) && [[ $copied == ---* ]]'
  printf '%s\n' "$copied" | awk '/^-+$/ {rule++; next} rule == 2' |
    awk 'NR > 1 {printf "\\n"} {printf "%s", $0}'
}

window_title() { xdotool getwindowname "$1"; }

has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# Form1 hosts the loop and is never shown.
assert_form1_never_mapped() {
  local w
  for w in $(xdotool search --name "^$FORM1_CAPTION\$" 2>/dev/null); do
    xwininfo -id "$w" | grep -q 'Map State: IsUnMapped' || fail "Form1 ($w) is mapped"
  done
}

assert_centred() {
  local x y w h
  read -r x y w h < <(geometry "$1")
  local dx=$(( 2 * x + w - SCREEN_W )) dy=$(( 2 * y + h - SCREEN_H ))
  [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] ||
    fail "window $1 at $x,$y size ${w}x$h is not centred on the ${SCREEN_W}x$SCREEN_H screen"
}

# shot NAME [WINDOW]: a screenshot into ARTIFACTS, cut to the window (with a margin) when given.
shot() {
  local file="$ARTIFACTS/$1.png"
  if [ $# -ge 2 ]; then
    local x y w h
    read -r x y w h < <(geometry "$2")
    import -window root -crop "$((w + 20))x$((h + 20))+$((x - 10))+$((y - 10))" +repage "$file"
  else
    import -window root "$file"
  fi
  log "screenshot $file"
}

# dark_fraction X Y W H FILE: the share of the region's pixels darker than mid-grey.
dark_fraction() {
  convert "$5" -crop "$3x$4+$1+$2" +repage -colorspace gray -threshold 50% -negate \
    -format '%[fx:mean]' info:
}

# assert_text_painted NAME X Y W H FILE: the region shows dark text on a light ground (an
# unpainted window shows neither a light ground nor text).
assert_text_painted() {
  local dark
  dark=$(dark_fraction "$2" "$3" "$4" "$5" "$6")
  awk -v d="$dark" 'BEGIN { exit !(d > 0.04 && d < 0.6) }' ||
    fail "$1 does not show painted text (dark share $dark)"
}

# --- the program's windows -------------------------------------------------------------------

# wait_box: the id of the next message box, once it has the focus.
wait_box() {
  local box
  wait_until "a message box" eval 'box=$(window_with_role MessageBox)'
  wait_until "the message box to have the focus" has_focus "$box"
  assert_form1_never_mapped
  echo "$box"
}

# expect_box NAME CAPTION TEXT_PATTERN: waits for a box, checks it and screenshots it; prints id.
# TEXT_PATTERN is a glob over the text as box_text gives it: a newline is \n there (\\n in it).
expect_box() {
  local name=$1 caption=$2 pattern=$3 box text
  box=$(wait_box)
  text=$(box_text "$box")
  [ "$(window_title "$box")" = "$caption" ] ||
    fail "box '$name' has caption '$(window_title "$box")', expected '$caption'"
  # shellcheck disable=SC2053
  [[ $text == $pattern ]] || fail "box '$name' says '$text', expected '$pattern'"
  assert_centred "$box"
  # A dialog the window manager lets the user move and close only: Motif functions move (0x4) and
  # close (0x20), no minimise (0x8), maximise (0x10) or resize (0x2).
  [[ $(property "$box" _NET_WM_WINDOW_TYPE) == _NET_WM_WINDOW_TYPE_DIALOG ]] ||
    fail "box '$name' is not a dialog window: $(property "$box" _NET_WM_WINDOW_TYPE)"
  [[ $(property "$box" _MOTIF_WM_HINTS) =~ ^0x3,\ 0x24, ]] ||
    fail "box '$name' offers other functions than move and close: $(property "$box" _MOTIF_WM_HINTS)"
  shot "$TEST_NAME-$name" "$box"
  log "box '$name': $text"
  echo "$box"
}

# answer BOX KEY...: presses the keys in the focused box and waits for the box to go.
answer() {
  local box=$1; shift
  xdotool key "$@"
  wait_until "the box to close after $*" eval '! viewable "$box"'
}

wait_chooser() {
  local chooser
  wait_until "the open-file dialog" eval 'chooser=$(chooser_window)'
  assert_form1_never_mapped
  xdotool windowfocus --sync "$chooser"
  echo "$chooser"
}

# choose_in_chooser CHOOSER NAME: types NAME after the folder the chooser shows, then Return.
# (FLTK's chooser rewrites its field as soon as a "/" is typed, so the test types the name only;
# the field already holds the folder the program was started in.)
choose_in_chooser() {
  local chooser=$1 name=$2
  xdotool key End
  xdotool type --delay 15 "$name"
  xdotool key Return
  wait_until "the dialog to close" eval '! viewable "$chooser"'
}
