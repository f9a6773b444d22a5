# The machinery of the Windows programs' window tests: a private Xvfb, polling waits, window
# geometry, pixels and screenshots, and one way to fail. Sourced by the tests' scripts.
#
# The sourcing script sets, before it sources this file:
#   E2E_WORK       a temporary folder of its own (removed by the script)
#   E2E_ARTIFACTS  where screenshots go
#   E2E_SCREEN     (optional) the screen's size, WxH; 1280x1024 without it
# and may define e2e_on_fail (run by fail, e.g. to show the program's output).

# The screen's size; a test of a scaled desktop asks for a larger one (E2E_SCREEN=WxH).
SCREEN_W=1280 SCREEN_H=1024
if [[ ${E2E_SCREEN:-} =~ ^([0-9]+)x([0-9]+)$ ]]; then
  SCREEN_W=${BASH_REMATCH[1]} SCREEN_H=${BASH_REMATCH[2]}
fi
readonly SCREEN_W SCREEN_H
readonly WAIT_SECONDS=${E2E_WAIT_SECONDS:-30}   # the longest any single wait may take
XVFB_PID=""
E2E_STARTED=$(( $(date +%s%N) / 1000000 ))

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

log() {
  local elapsed=$(( $(now_ms) - E2E_STARTED ))
  printf '[%3d.%03d] %s\n' $((elapsed / 1000)) $((elapsed % 1000)) "$*" >&2
}

# fail MESSAGE: says what failed, screenshots the whole screen, and ends the test.
fail() {
  log "FAIL: $*"
  if [ -n "${DISPLAY:-}" ]; then
    import -window root "$E2E_ARTIFACTS/FAILED-${TEST_NAME:-e2e}.png" 2>/dev/null || true
  fi
  if declare -F e2e_on_fail >/dev/null; then e2e_on_fail || true; fi
  if [ -s "$E2E_WORK/xvfb.log" ]; then
    echo "--- Xvfb output" >&2
    cat "$E2E_WORK/xvfb.log" >&2
  fi
  exit 1
}

# wait_until DESCRIPTION COMMAND...: runs COMMAND every 50 ms until it succeeds, at most
# WAIT_SECONDS.
wait_until() {
  local what=$1; shift
  local deadline=$(( $(now_ms) + WAIT_SECONDS * 1000 ))
  until "$@"; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "timed out after ${WAIT_SECONDS}s waiting for $what"
    sleep 0.05
  done
}

# start_xvfb [EXTRA_ARGS...]: a private X server on a free display (-displayfd), or on display
# E2E_DISPLAY (a number) when that is set, for a machine whose display numbers are shared out;
# exports DISPLAY once the server answers a client. The server keeps its state when its last client
# leaves (-noreset): a reset then would refuse a client that connects at that moment, such as the
# next program a test starts.
start_xvfb() {
  if [ -n "${E2E_DISPLAY:-}" ]; then
    Xvfb ":$E2E_DISPLAY" -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp -noreset "$@" \
      >"$E2E_WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    echo "$E2E_DISPLAY" >"$E2E_WORK/display"
  else
    Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp -noreset "$@" \
      3>"$E2E_WORK/display" >"$E2E_WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
  fi
  wait_until "Xvfb to start" grep -q '^[0-9][0-9]*$' "$E2E_WORK/display"
  export DISPLAY=":$(head -n1 "$E2E_WORK/display")"
  wait_until "Xvfb to answer on $DISPLAY" eval 'xwininfo -root >/dev/null 2>&1'
  log "Xvfb on $DISPLAY"
}

stop_xvfb() {
  if [ -n "$XVFB_PID" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
  XVFB_PID=""
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# geometry WINDOW: "X Y W H" of the window on the screen.
geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^  Width/ {w=$NF} /^  Height/ {h=$NF} END {print x, y, w, h}'
}

# pixel FILE X Y: the colour of one pixel of a picture, "red,green,blue", 0 to 255 each.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 \
    -format '%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]' info:
}

# colours FILE X Y W H: how many colours a region of a picture shows.
colours() { convert "$1" -crop "$4x$5+$2+$3" +repage -format %k info:; }

# screenshot FILE: the whole screen.
screenshot() { import -window root "$1"; }
