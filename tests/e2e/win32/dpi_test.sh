#!/usr/bin/env bash
# DatConverter.exe under wine on a scaled desktop: the prefix's LogPixels (HKCU\Control Panel\
# Desktop) at DPI, as Windows sets it at 150% (144) or 200% (192). The program is run twice on
# site1.dat given at start: once at 96 dpi, once at DPI. At DPI:
#   the splash's and the Wait window's client areas have their layouts' sizes at DPI (1.5x or 2x
#   those at 96 dpi), the splash at its scaled place;
#   the splash's picture box shows the logo scaled as a whole (what it shows at 96 dpi, larger),
#   not a cut piece of it;
#   each message box and the open-file dialog (drawn by the system, here wine) has grown by at
#   least half the scale's growth and not more than a quarter beyond it (wine's captions and
#   frames grow less than the scale, and it breaks a box's long text at other widths);
#   no window is larger than the screen.
# The prefix's LogPixels is set back to 96 when the test ends. Screenshots go to the artifacts
# folder.
#
# usage: dpi_test.sh DatConverter.exe FIXTURES_DAT_DIR LOGO_GIF ARTIFACTS_DIR DPI
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 DatConverter.exe FIXTURES_DAT_DIR LOGO_GIF ARTIFACTS_DIR DPI" >&2
  exit 2
fi
exe=$(realpath "$1")
fixtures=$(realpath "$2")
logo_gif=$(realpath "$3")
artifacts=$4/dpi_$5
readonly DPI=$5
readonly PROGRAM_TITLE="Dat File Converter"
readonly DIALOG_TITLE="Open Orvel Data File"

work=$(mktemp -d "${TMPDIR:-/tmp}/datconv-e2e-dpi.XXXXXX")
E2E_WORK=$work
E2E_ARTIFACTS=$artifacts
TEST_NAME=win32_dpi_$DPI
export E2E_SCREEN=2560x1600
source "$(dirname "${BASH_SOURCE[0]}")/../lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

set_log_pixels() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  set_log_pixels 96
  wineserver -k 2>/dev/null
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
e2e_on_fail() { [ -f "$work/program.log" ] && sed 's/^/  program: /' "$work/program.log"; }

# twips DPI TWIPS: pixels at DPI, rounded to the nearest (app/layout.h's TwipsToPixels).
twips() { echo $(( ($2 * $1 + 720) / 1440 )); }
# scaled DPI PIXELS: a length of PIXELS at 96 dpi at DPI, rounded to the nearest.
scaled() { echo $(( ($2 * $1 + 48) / 96 )); }
near() { local d=$(($1 - $2)); [ "${d#-}" -le "$3" ]; }
# grown SIZE SIZE_AT_96 EXPECTED: SIZE has grown from SIZE_AT_96 by at least half the way to
# EXPECTED, and is no more than a quarter beyond it (not scaled twice).
grown() { [ $(( 2 * $1 )) -ge $(( $2 + $3 )) ] && [ $(( 4 * $1 )) -le $(( 5 * $3 )) ]; }
both_grown() { grown "$1" "$2" "$3" && grown "$4" "$5" "$6"; }

# run_at DPI: one run on site1.dat; the outer sizes of the boxes and the dialog go to SIZES.
run_at() {
  local dpi=$1 tag=$1 x y w h frame
  SIZES=()
  set_log_pixels "$dpi"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$work/data" && mkdir -p "$work/data" && cp "$fixtures/site1.dat" "$work/data/"
  start_program "$(windows_path "$work/data/site1.dat")"

  # The splash: its place and size at once (it is up for two seconds), the logo as painted.
  local splash shown
  splash_visible() { splash=$(window_named "") && shown=$(geometry "$splash"); }
  wait_until "the splash to appear" splash_visible
  read -r x y w h <<<"$shown"
  local cw ch
  cw=$(twips "$dpi" 7455) ch=$(twips "$dpi" 4605)
  frame=$(((w - cw) / 2))
  check "the splash at $dpi dpi is ${w}x$h: a client area of ${cw}x$ch in a thin frame" \
    test $((w - cw)) -eq $((h - ch)) -a "$frame" -ge 1 -a "$frame" -le 12
  local place
  place=$(twips "$dpi" 2550)
  check "the splash's client area at $dpi dpi is at $((x + frame)),$((y + frame)), not $place,$place" \
    near $((x + frame)) "$place" 1
  log "splash at $dpi dpi: client area ${cw}x$ch at $((x + frame)),$((y + frame)), frame $frame"

  local logo_w logo_h
  read -r logo_w logo_h < <(identify -format '%w %h\n' "$logo_gif[0]")
  # Whole factors pixel for pixel; others within the blend's rounding.
  await_logo "$work/splash.png" $((place + $(twips "$dpi" 4320) + 1)) \
    $((place + $(twips "$dpi" 120) + 1)) $(($(twips "$dpi" 2895) - 2)) \
    $(($(twips "$dpi" 2985) - 2)) $((place + $(twips "$dpi" 4500))) \
    $((place + $(twips "$dpi" 3900))) "$(scaled "$dpi" "$logo_w")" "$(scaled "$dpi" "$logo_h")" \
    $((dpi % 96 == 0))
  cp "$work/splash.png" "$artifacts/$tag-splash-screen.png"
  convert "$work/splash.png" -crop "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20))" +repage \
    "$artifacts/$tag-splash.png"
  check "the logo at $dpi dpi is assets/logo.gif scaled as a whole (RMSE $logo_error)" logo_matches
  log "logo at $dpi dpi: RMSE $logo_error against assets/logo.gif scaled"

  await_window "$PROGRAM_TITLE"
  read -r x y w h <<<"$(geometry "$found")"
  SIZES+=("$w $h")
  screenshot "$work/screen.png"
  convert "$work/screen.png" -crop "${w}x$h+$x+$y" +repage "$artifacts/$tag-confirm.png"
  answer "$found" Return  # Yes

  local wait_window
  wait_visible() { wait_window=$(window_named "") && shown=$(geometry "$wait_window"); }
  wait_until "the Wait window" wait_visible
  read -r x y w h <<<"$shown"
  cw=$(twips "$dpi" 4710) ch=$(twips "$dpi" 2625)
  check "the Wait window at $dpi dpi is ${w}x$h: a client area of ${cw}x$ch in a thin frame" \
    test $((w - cw)) -eq $((h - ch)) -a $((w - cw)) -ge 2 -a $((w - cw)) -le 24
  check "the Wait window at $dpi dpi is centred ($x,$y ${w}x$h)" \
    near $((2 * x + w)) "$SCREEN_W" 1
  screenshot "$work/screen.png"
  convert "$work/screen.png" -crop "${w}x$h+$x+$y" +repage "$artifacts/$tag-wait.png"
  log "Wait at $dpi dpi: ${w}x$h"

  await_window "$PROGRAM_TITLE"
  read -r x y w h <<<"$(geometry "$found")"
  SIZES+=("$w $h")
  screenshot "$work/screen.png"
  convert "$work/screen.png" -crop "${w}x$h+$x+$y" +repage "$artifacts/$tag-unconverted.png"
  answer "$found" Return  # OK
  await_window "$PROGRAM_TITLE"  # another file? (lines still in the old codes: not complete)
  read -r x y w h <<<"$(geometry "$found")"
  SIZES+=("$w $h")
  screenshot "$work/screen.png"
  convert "$work/screen.png" -crop "${w}x$h+$x+$y" +repage "$artifacts/$tag-another.png"
  answer "$found" Return  # Yes

  await_window "$DIALOG_TITLE"
  read -r x y w h <<<"$(geometry "$found")"
  SIZES+=("$w $h")
  check "the open-file dialog at $dpi dpi (${w}x$h) fits on the screen" \
    test "$w" -le "$SCREEN_W" -a "$h" -le "$SCREEN_H"
  screenshot "$work/screen.png"
  convert "$work/screen.png" -crop "${w}x$h+$x+$y" +repage "$artifacts/$tag-dialog.png"
  answer "$found" Escape
  await_window "$PROGRAM_TITLE"
  answer "$found" Return  # Yes, cancel
  await_exit
  check "the program at $dpi dpi ends with status 0 (got $status)" test "$status" = 0
}

mkdir -p "$artifacts"
rm -f "$artifacts"/*.png
start_xvfb
log "wine prefix $WINEPREFIX"
wine_on_this_display
run_at 96
reference=("${SIZES[@]}")
run_at "$DPI"
names=(confirmation unconverted-lines convert-another open-file-dialog)
for i in "${!reference[@]}"; do
  read -r w96 h96 <<<"${reference[$i]}"
  read -r w h <<<"${SIZES[$i]}"
  ew=$((w96 * DPI / 96)) eh=$((h96 * DPI / 96))
  check "the ${names[$i]} window is ${w}x$h at $DPI dpi and ${w96}x$h96 at 96, not about ${ew}x$eh" \
    both_grown "$w" "$w96" "$ew" "$h" "$h96" "$eh"
  log "${names[$i]}: ${w96}x$h96 at 96 dpi, ${w}x$h at $DPI dpi"
done
log "PASS"
