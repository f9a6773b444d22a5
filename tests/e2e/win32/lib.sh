# What the window tests of the Windows programs share, on top of ../lib.sh (which the sourcing
# script sources first): the wine prefix made ready for a private X server, the program's windows
# found by caption, keys, answers to boxes and the program's start and end.
#
# The sourcing script sets, before it sources this file:
#   work     its temporary folder (the program's output goes to $work/program.log)
# and, before it calls start_program:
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
# this X server.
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
  # keyboard, rather than waiting (two seconds a window) for a manager that never answers.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 ||
    fail "cannot set up the wine prefix"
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

# Keys go to the window that has the keyboard: wine gives it to the active window.
has_focus() {  # has_focus ID: true when ID has the keyboard; otherwise asks for it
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

# --- The splash, timed where it happens ---------------------------------------------------------
# A moment on the screen is caught between two looks at it: the start of the last look that did
# not see the change and the end of the first that did (looks without pause, a few ms each).
ms() { local t=${EPOCHREALTIME/./}; echo $((10#$t / 1000)); }
# The longest the splash may be up, Timer1's 2000 ms and what ending it takes: 2500 ms on a quiet
# machine, 4000 ms on a loaded one (a load average over the last minute of at least the number of
# cores), where the program's wake-up at the end of the time and the window system wait for a core.
splash_longest_ms() {
  local load
  read -r load _ </proc/loadavg
  if awk -v l="$load" -v c="$(nproc)" 'BEGIN { exit !(l >= c) }'; then echo 4000; else echo 2500; fi
}
# await_splash: waits for the program's splash (a window without caption), looking without pause;
# sets $splash, and $splash_after and $splash_by (it appeared after the one, by the other). Then
# watches it in the background until it goes (splash_gone).
await_splash() {
  local deadline=$(($(ms) + WAIT_SECONDS * 1000)) before
  splash=""
  while :; do
    before=$(ms)
    splash=$(window_named "") && break
    [ "$before" -lt "$deadline" ] || fail "timed out after ${WAIT_SECONDS}s waiting for the splash"
  done
  splash_after=$before splash_by=$(ms)
  rm -f "$work/splash-gone"
  (
    seen=$(ms)
    while :; do
      look=$(ms)
      viewable "$splash" || break
      seen=$look
    done
    echo "$seen $(ms)" >"$work/splash-gone.part"
    mv "$work/splash-gone.part" "$work/splash-gone"
  ) &
}
splash_gone() { [ -f "$work/splash-gone" ]; }
# check_splash_time WHAT: waits for the splash to go and checks that it was on the screen for
# Timer1's 2000 ms and at most splash_longest_ms. A time that cannot be caught to within 300 ms
# (the looks too slow on this machine) decides nothing: that fails too, saying so.
check_splash_time() {
  wait_until "the splash to go" splash_gone
  local gone_after gone_by longest shortest blur most
  read -r gone_after gone_by <"$work/splash-gone"
  longest=$((gone_by - splash_after)) shortest=$((gone_after - splash_by))
  blur=$((longest - shortest)) most=$(splash_longest_ms)
  log "$1: the splash was on the screen for ${shortest} to ${longest} ms (at most $most ms allowed)"
  [ "$blur" -le 300 ] ||
    fail "$1: cannot tell how long the splash was up: between $shortest and $longest ms"
  [ "$longest" -ge 2000 ] ||
    fail "$1: the splash was on the screen for at most $longest ms, less than Timer1's 2000 ms"
  [ "$shortest" -le "$most" ] ||
    fail "$1: the splash was on the screen for at least $shortest ms, more than $most ms"
}

# --- The program ----------------------------------------------------------------------------------
app_pid=""
start_program() {  # start_program [ARGUMENT...]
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
