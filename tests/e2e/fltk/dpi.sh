#!/usr/bin/env bash
# The program on a scaled desktop: dpi.sh DPI [GDK_SCALE]
# The X resource Xft.dpi is DPI (as a desktop at 100%, 150% or 200% sets it), and GDK_SCALE is
# given to the program when named. The program is run twice on the same screen, on the same file:
# once on a desktop at 96 dpi, once at the scale asked for. At that scale:
#   the splash and the please-wait window have their layouts' client sizes at DPI (1x, 1.5x or 2x
#   their 96-dpi sizes), the splash at its scaled place, both with a border as wide as scaled;
#   the splash's picture box shows the logo scaled as a whole (what it shows at 96 dpi, larger);
#   its labels and the please-wait window's label show painted text;
#   each message box is as many times larger as the desktop's scale (within 3%);
#   the open-file dialog fits on the screen: FLTK's own, and with GDK_SCALE the desktop's (GTK's).
# Screenshots of every window at both scales go to the artifacts folder.
# Needs LOGO_GIF (assets/logo.gif) besides what lib.sh needs.
TEST_NAME=dpi_${1:-}${2:+_gdk_scale_$2}
# A laptop's screen, so that the windows of a desktop at 200% fit on it.
export E2E_SCREEN=2560x1600
source "$(dirname "$0")/lib.sh"

[[ ${1:-} =~ ^[0-9]+$ && ${2:-1} =~ ^[0-9]+$ ]] || fail "usage: dpi.sh DPI [GDK_SCALE]"
readonly DPI=$1 GDK_SCALE_GIVEN=${2:-}
readonly DATA="$WORK/data"
readonly TITLE="Dat File Converter"

# twips DPI TWIPS: pixels at DPI, rounded to the nearest (app/layout.h's TwipsToPixels).
twips() { echo $(( ($2 * $1 + 720) / 1440 )); }
# scaled DPI PIXELS: a length of PIXELS at 96 dpi, at DPI, rounded to the nearest.
scaled() { echo $(( ($2 * $1 + 48) / 96 )); }

# The desktop's settings: Xft.dpi on the screen's resources (none at 96 dpi, as on a desktop that
# sets nothing).
desktop_at() {
  if [ "$1" = 96 ]; then
    xprop -root -remove RESOURCE_MANAGER
  else
    xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"
  fi
}

# near ACTUAL EXPECTED SLACK: |ACTUAL - EXPECTED| <= SLACK.
near() { local d=$(($1 - $2)); [ "${d#-}" -le "$3" ]; }

# check_layout_window NAME "X Y W H" DPI WIDTH_TWIPS HEIGHT_TWIPS SCREENSHOT: the window (its
# geometry as read while it was up) has a client area, inside its scaled border, of the layout's
# size at DPI; prints "X Y W H" of the client area.
check_layout_window() {
  local name=$1 dpi=$3 x y w h frame
  frame=$(scaled "$dpi" 3)
  read -r x y w h <<<"$2"
  local cw=$((w - 2 * frame)) ch=$((h - 2 * frame))
  local ew ehh
  ew=$(twips "$dpi" "$4") ehh=$(twips "$dpi" "$5")
  near "$cw" "$ew" 1 && near "$ch" "$ehh" 1 ||
    fail "$name's client area at $dpi dpi is ${cw}x$ch, expected ${ew}x$ehh"
  # The border: light outside, then the highlight, dark shadow at the bottom-right, button face
  # just inside.
  [ "$(pixel "$6" "$x" $((y + h / 2)))" = 227,227,227 ] ||
    fail "$name's border has no light edge at its left"
  [ "$(pixel "$6" $((x + w - 1)) $((y + h - 1)))" = 105,105,105 ] ||
    fail "$name's border has no dark shadow at its bottom-right"
  [ "$(pixel "$6" $((x + frame - 1)) $((y + h / 2)))" = 240,240,240 ] ||
    fail "$name's border does not end in button face"
  log "$name at $dpi dpi: client area ${cw}x$ch at $((x + frame)),$((y + frame)), border $frame"
  echo "$((x + frame)) $((y + frame)) $cw $ch"
}

# The logo as the picture box shows it at DPI: scaled as a whole from assets/logo.gif, each pixel
# the average of what it covers (ImageMagick's -scale), on the button face, cut at the box's inside.
expected_logo() {
  local dpi=$1 w=$2 h=$3 out=$4 width height
  read -r width height < <(identify -format '%w %h\n' "$LOGO_GIF[0]")
  convert "$LOGO_GIF[0]" -background 'rgb(240,240,240)' -flatten \
    -scale "$(scaled "$dpi" "$width")x$(scaled "$dpi" "$height")!" \
    -crop "${w}x$h+0+0" +repage "$out"
}

# box_size BOX: "W H" of a message box's client area (the window manager frames nothing here).
box_size() { local x y w h; read -r x y w h < <(geometry "$1"); echo "$w $h"; }

# run_at DPI [GDK_SCALE]: one run of the program on site1.dat, its windows checked at DPI; the
# sizes of its message boxes go to BOXES (one "W H" a box).
run_at() {
  local dpi=$1 scale=${2:-} tag="$TEST_NAME-at-$1" splash box wait screen prefix=()
  [ -n "$scale" ] && prefix=(env "GDK_SCALE=$scale")
  desktop_at "$1"
  [ -n "$scale" ] && dpi=$(( dpi > 96 * scale ? dpi : 96 * scale ))
  BOXES=()
  rm -f "$DATA"/*
  cp "$FIXTURES/dat/site1.dat" "$DATA/"
  PROGRAM_ARGS=(site1.dat)
  start_program "$DATA" "${prefix[@]}"

  # The splash, once its picture box is painted (the highlight at its bottom-right).
  # It is up for two seconds only: its place is read as soon as it is there, the checks come
  # after.
  local shown x y w h
  wait_until "the splash" eval 'splash=$(window_with_role Splash) && shown=$(geometry "$splash")'
  local place box_x box_y box_w box_h
  place=$(twips "$dpi" 2550)
  box_x=$((place + $(twips "$dpi" 4320))) box_y=$((place + $(twips "$dpi" 120)))
  box_w=$(twips "$dpi" 2895) box_h=$(twips "$dpi" 2985)
  screen="$WORK/splash-$1.png"
  splash_painted() {
    import -window root "$screen" &&
      [ "$(pixel "$screen" $((box_x + box_w - 1)) $((box_y + box_h - 1)))" = 255,255,255 ]
  }
  wait_until "the splash to be painted" splash_painted
  cp "$screen" "$ARTIFACTS/$tag-splash-screen.png"
  read -r x y w h < <(check_layout_window splash "$shown" "$dpi" 7455 4605 "$screen")
  near "$x" "$place" 1 && near "$y" "$place" 1 ||
    fail "the splash's client area is at $x,$y at $dpi dpi, expected $place,$place"
  convert "$screen" -crop "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20))" +repage \
    "$ARTIFACTS/$tag-splash.png"

  # The logo, as a whole, in the picture box's inside (a one-pixel edge around it): pixel for
  # pixel at whole factors, within the blend's rounding at others.
  convert "$screen" -crop "$((box_w - 2))x$((box_h - 2))+$((box_x + 1))+$((box_y + 1))" +repage \
    "$WORK/logo-shown.png"
  expected_logo "$dpi" $((box_w - 2)) $((box_h - 2)) "$WORK/logo-expected.png"
  local error
  error=$(compare -metric RMSE "$WORK/logo-shown.png" "$WORK/logo-expected.png" null: 2>&1 |
    sed 's/.*(\(.*\))/\1/' || true)
  if (( dpi % 96 == 0 )); then
    awk -v e="$error" 'BEGIN { exit !(e == 0) }' ||
      fail "the logo at $dpi dpi differs from assets/logo.gif scaled $((dpi / 96)) times (RMSE $error)"
  else
    awk -v e="$error" 'BEGIN { exit !(e < 0.005) }' ||
      fail "the logo at $dpi dpi is not assets/logo.gif scaled (RMSE $error)"
  fi
  log "logo at $dpi dpi: RMSE $error against assets/logo.gif scaled"

  # The labels show text where their layouts put them (A, lblPlatform, lblCopyright, lblCompany:
  # left, top, and the width and height of their text at 96 dpi, scaled).
  local name left top tw th
  while read -r name left top tw th; do
    assert_text_painted "label $name at $dpi dpi" $((x + $(twips "$dpi" "$left"))) \
      $((y + $(twips "$dpi" "$top"))) "$(scaled "$dpi" "$tw")" "$(scaled "$dpi" "$th")" "$screen"
  done <<LABELS
A             90   540 254 24
lblPlatform   435 2880 229 22
lblCopyright  120 3960 105 17
lblCompany    120 4200 113 17
LABELS

  box=$(expect_box "confirm-at-$1" "$TITLE" "Your orginal dat file will be untouched*")
  BOXES+=("$(box_size "$box")")
  answer "$box" Return

  wait_until "the please-wait window" eval 'wait=$(window_with_role Wait) && shown=$(geometry "$wait")'
  import -window root "$WORK/wait-screen.png"
  read -r x y w h <<<"$shown"
  near $((2 * x + w)) "$SCREEN_W" 1 && near $((2 * y + h)) "$SCREEN_H" 1 ||
    fail "the please-wait window at $x,$y size ${w}x$h is not centred on the screen"
  read -r x y w h < <(check_layout_window please-wait "$shown" "$dpi" 4710 2625 \
    "$WORK/wait-screen.png")
  # Label1: Frame1 at 60,60 plus 180,630 twips, 3975 x 1035.
  assert_text_painted "the please-wait window at $dpi dpi" $((x + $(twips "$dpi" 240))) \
    $((y + $(twips "$dpi" 690))) "$(twips "$dpi" 3975)" "$(twips "$dpi" 1035)" \
    "$WORK/wait-screen.png"
  convert "$WORK/wait-screen.png" -crop "$((w + 40))x$((h + 40))+$((x - 20))+$((y - 20))" \
    +repage "$ARTIFACTS/$tag-wait.png"
  wait_until "the please-wait window to go" eval '! viewable "$wait"'

  box=$(expect_box "unconverted-at-$1" "$TITLE" "These macro lines could not be converted*")
  BOXES+=("$(box_size "$box")")
  answer "$box" Return
  # Lines still in the old codes: the conversion is not called complete.
  box=$(expect_box "another-at-$1" "$TITLE" "Would you like to convert another*")
  BOXES+=("$(box_size "$box")")
  answer "$box" Return

  # The open-file dialog fits on the screen.
  local chooser
  chooser=$(wait_chooser)
  sleep 0.5  # a chooser made to fit is resized as it maps
  read -r x y w h < <(geometry "$chooser")
  [ "$w" -le "$SCREEN_W" ] && [ "$h" -le "$SCREEN_H" ] ||
    fail "the open-file dialog at $dpi dpi is ${w}x$h, larger than the ${SCREEN_W}x$SCREEN_H screen"
  log "open-file dialog at $dpi dpi: ${w}x$h"
  shot "$tag-dialog" "$chooser"
  xdotool key Escape
  box=$(expect_box "cancel-at-$1" "$TITLE" "Are you sure you want to cancel?")
  answer "$box" Return
  expect_exit 0
}

mkdir -p "$DATA"
start_xvfb
run_at 96
reference=("${BOXES[@]}")
if [ -n "$GDK_SCALE_GIVEN" ]; then
  # The desktop's chooser, as GTK programs on this desktop show theirs.
  rm "$PROGRAM_HOME/.fltk/fltk.org/fltk.prefs"
  run_at "$DPI" "$GDK_SCALE_GIVEN"
  effective=$(( DPI > 96 * GDK_SCALE_GIVEN ? DPI : 96 * GDK_SCALE_GIVEN ))
else
  run_at "$DPI"
  effective=$DPI
fi
# Each box is as many times larger as the desktop's scale: its margins and buttons exactly, its
# text as its font's metrics at that size allow (within 3%).
for i in "${!reference[@]}"; do
  read -r w96 h96 <<<"${reference[$i]}"
  read -r w h <<<"${BOXES[$i]}"
  ew=$(( w96 * effective / 96 )) eh=$(( h96 * effective / 96 ))
  near "$w" "$ew" $(( ew / 33 + 2 )) && near "$h" "$eh" $(( eh / 33 + 2 )) ||
    fail "message box $((i + 1)) is ${w}x$h at $effective dpi and ${w96}x$h96 at 96, expected about ${ew}x$eh"
  log "message box $((i + 1)): ${w96}x$h96 at 96 dpi, ${w}x$h at $effective dpi"
done
log "PASS"
