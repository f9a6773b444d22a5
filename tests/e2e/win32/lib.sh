# What the window tests of the Windows programs share, on top of ../lib.sh (which the sourcing
# script sources first): the wine prefix made ready for a private X server, the program's windows
# found by caption, keys, answers to boxes and the program's start and end.
#
# The sourcing script sets, before it sources this file:
#   work     its temporary folder (the program's output goes to $work/program.log)
# and, before it calls start_program (and before wine_on_this_display, for the start made there):
#   exe      the program start_program starts (a path wine understands)
# The prefix is DATCONV_WINEPREFIX when that is set (the one of the test run), otherwise one in
# $work. wine puts no menu entry of the prefix on the desktop of whoever runs the tests.

if [ -n "${DATCONV_WINEPREFIX:-}" ]; then
  export WINEPREFIX=$DATCONV_WINEPREFIX
else
  export WINEPREFIX=$work/wineprefix
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  "$@" || fail "$what"
}

# --- The wine prefix ----------------------------------------------------------------------------
# wine_on_this_display: makes the prefix $WINEPREFIX (made here when new) ready for windows on
# this X server, and starts the program ($exe, when set) there once, untimed.
wine_on_this_display() {
  # A wine server of this prefix started without our display (by the unit tests) would keep its
  # screen size (1024x768); the windows here must see this X server's screen.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1 || true
    log "wine prefix made"
  fi
  # No window manager runs here: wine draws every window's frame itself and hands out the
  # keyboard, rather than waiting (two seconds a window) for a manager that never answers; and the
  # window given the X server's keyboard becomes wine's active window, the one that gets the keys.
  # (Otherwise wine keeps its own: when a program whose window was activated late, as another
  # program's window went, takes the X keyboard from that program's new box, wine sends the keys
  # to its desktop, and giving the X keyboard back to the box does not change that.)
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /d N /f >/dev/null 2>&1 ||
    fail "cannot set up the wine prefix"
  if [ -n "${exe:-}" ]; then start_untimed; fi
}
# start_untimed: starts the program once and ends it when its splash has gone and its next window
# is up. The first start in a prefix can be seconds slower than the next (a brand-new prefix's
# splash was once on the screen for 8.7 s, not 2): the starts a test makes, and times, come after
# this one.
start_untimed() {
  start_program
  await_splash
  wait_until "the splash of the untimed start to go" is_gone "$splash"
  window_up() { [ -n "$(program_windows)" ]; }
  wait_until "the window after the splash of the untimed start" window_up
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  log "the program started once, untimed"
}

# --- Windows, keys and answers -------------------------------------------------------------------
# Windows of the program that are mapped, by caption ("" for the caption-less ones).
program_windows() {
  xdotool search --onlyvisible --class 'datconverter\.exe' 2>/dev/null || true
}
window_named() {  # window_named CAPTION: prints the id of the visible window with that caption
  local id
  for id in $(program_windows); do
    if [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ]; then
      echo "$id"
      return 0
    fi
  done
  return 1
}
is_shown() { viewable "$1"; }
is_gone() { ! viewable "$1"; }

# Keys go to wine's active window, which is the window that has the X server's keyboard (see
# wine_on_this_display).
has_focus() {  # has_focus ID: true when ID has the keyboard; otherwise gives it the keyboard
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return 0
  xdotool windowfocus "$1" 2>/dev/null
  return 1
}
press() {  # press ID KEY...
  local id=$1
  shift
  wait_until "window $id to get the keyboard" has_focus "$id"
  xdotool key --clearmodifiers "$@"
}
type_text() {  # type_text ID TEXT
  wait_until "window $1 to get the keyboard" has_focus "$1"
  xdotool type --clearmodifiers --delay 10 "$2"
}
# painted ID: the window shows more than one colour (its text or controls are drawn).
painted() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  screenshot "$work/probe.png"
  [ "$(colours "$work/probe.png" "$x" "$y" "$w" "$h")" -gt 1 ]
}
# Waits for a box or dialog with this caption (not the one answered last), painted; sets $found.
answered=""
await_window() {  # await_window CAPTION
  local caption=$1
  found=""
  probe() { found=$(window_named "$caption") && [ "$found" != "$answered" ]; }
  wait_until "a window \"$caption\"" probe
  wait_until "the window \"$caption\" to be painted" painted "$found"
}
answer() {  # answer ID KEY: presses KEY and waits for the window to go
  press "$1" "$2"
  wait_until "window $1 to close after $2" is_gone "$1"
  answered=$1
}
windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

# --- Windows on the screen, timed on the X server's clock ----------------------------------------
# A window's time on the screen is taken from the server's own times of its map and of its unmap
# (or destruction), recorded through the RECORD extension: a busy machine delays the looks at the
# windows, not those times.
window_times_py=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/window_times.py
map_times_pid=""
# start_map_times: records every map, unmap and destruction on this display from now on, into
# $work/map-times. Ended with the X server, or by stop_map_times.
start_map_times() {
  python3 "$window_times_py" "$DISPLAY" >"$work/map-times" 2>"$work/map-times.err" &
  map_times_pid=$!
  recording() { grep -q '^recording$' "$work/map-times"; }
  wait_until "the recording of the windows' maps" recording
}
stop_map_times() {
  [ -n "$map_times_pid" ] && kill "$map_times_pid" 2>/dev/null
  map_times_pid=""
}
# The X server gives a program that connects the ids of one that has gone, so the same id may
# name a window of each program started here: a window is timed from the events recorded since
# its program was started (start_program marks the place).
map_times_mark=0
mark_map_times() {
  map_times_mark=0
  [ -f "$work/map-times" ] && map_times_mark=$(wc -l <"$work/map-times")
  return 0
}
# shown_for ID: the ms window ID of the program started last was on the screen, from its first map
# to its first unmap or destruction after it; nothing while either is missing.
shown_for() {
  awk -v id="$1" -v mark="$map_times_mark" '
    NR > mark && $3 == id && $2 == "map" && m == "" { m = $1 }
    NR > mark && $3 == id && $2 != "map" && m != "" && u == "" { u = $1 }
    END { if (u != "") print u - m }' "$work/map-times"
}
# check_shown_for WHAT ID LEAST MOST: waits for the unmap of window ID and checks that it was on the
# screen for LEAST to MOST ms.
check_shown_for() {
  local shown
  unmapped() { [ -n "$(shown_for "$1")" ]; }
  wait_until "the unmap of $1 on the server" unmapped "$2"
  shown=$(shown_for "$2")
  log "$1 was on the screen for $shown ms (server time; $3 to $4 ms allowed)"
  [ "$shown" -ge "$3" ] || fail "$1 was on the screen for $shown ms, less than $3 ms"
  [ "$shown" -le "$4" ] || fail "$1 was on the screen for $shown ms, more than $4 ms"
}
# How long the splash (Timer1's 2000 ms) and the Wait window (the pause's 5000 ms) may be up: at
# least the program's time less what its map may be late (wine maps a window as it is shown, before
# its time begins: 100 ms allowed), at most that time and what a busy machine adds to the wake-up
# at its end and to the unmap.
readonly SPLASH_MS=(1900 4500) WAIT_MS=(4900 8000)

# await_splash: waits for the program's splash (a window without caption); sets $splash.
await_splash() {
  splash=""
  find_splash() { splash=$(window_named ""); }
  wait_until "the splash" find_splash
}
# check_splash_time WHAT: waits for the splash to go and checks its time on the screen.
check_splash_time() {
  check_shown_for "the splash ($1)" "$splash" "${SPLASH_MS[@]}"
}

# --- The logo on the splash ----------------------------------------------------------------------
# await_logo SHOT BOX_X BOX_Y INNER_W INNER_H FACE_X FACE_Y LOGO_W LOGO_H EXACT: waits until the
# splash ($splash) shows the logo $logo_gif, or has gone. Each look screenshots the screen into
# SHOT and compares the inside of the picture box (INNER_W x INNER_H at BOX_X,BOX_Y) with the logo
# scaled to LOGO_W x LOGO_H, from the box's top-left and cut at it, its transparent pixels in the
# button face (the colour at FACE_X,FACE_Y). Sets $face and $logo_error (the RMSE, 0 to 1); then
# logo_matches tells whether they match: pixel for pixel where EXACT is 1 (a whole scale), within
# a blend's rounding otherwise.
await_logo() {
  logo_look=("$@")
  logo_exact=${10}
  wait_until "the logo on the splash" splash_gone_or_logo_shown
}
logo_matches() {
  awk -v e="$logo_error" -v exact="$logo_exact" 'BEGIN { exit !(exact ? e == 0 : e < 0.005) }'
}
splash_gone_or_logo_shown() { is_gone "$splash" || logo_shown "${logo_look[@]}"; }
logo_shown() {
  local shot=$1 box_x=$2 box_y=$3 inner_w=$4 inner_h=$5
  screenshot "$shot"
  face=$(pixel "$shot" "$6" "$7")
  convert "$shot" -crop "${inner_w}x$inner_h+$box_x+$box_y" +repage "$work/shown-logo.png"
  convert "$logo_gif[0]" -background "rgb($face)" -flatten -scale "$8x$9!" \
    -crop "${inner_w}x$inner_h+0+0" +repage "$work/expected-logo.png"
  logo_error=$(compare -metric RMSE "$work/shown-logo.png" "$work/expected-logo.png" null: 2>&1 |
    sed 's/.*(\(.*\))/\1/' || true)
  logo_matches
}

# --- The program ----------------------------------------------------------------------------------
app_pid=""
start_program() {  # start_program [ARGUMENT...]
  mark_map_times
  wine "$exe" "$@" >"$work/program.log" 2>&1 &
  app_pid=$!
}
program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
await_exit() {  # waits for the program to end; sets $status to its exit status
  wait_until "the program to end" program_ended
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
}
