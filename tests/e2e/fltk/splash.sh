#!/usr/bin/env bash
# The splash: its place, size, fixed dialog border and window hints, the fonts it really uses, the
# logo cut at its box, the focus, no reaction to keys, Alt+F4 or clicks, and the hand-over to the
# open-file dialog: the splash goes no sooner than Timer1's 2000 ms after start, and before the
# dialog appears (Form1 never shown). Only the order and that lower bound are checked: a busy
# machine may be late.
# Needs LOGO_GIF (assets/logo.gif) besides what lib.sh needs.
source "$(dirname "$0")/lib.sh"

# Pixel places from app/layout.h at 15 twips a pixel: the splash's client area at 170,170, size
# 497x307; picLogo at 288,8 in the frame (which is at 0,0), 193x199, a one-pixel edge around it.
readonly SPLASH="170 170 497 307"
readonly LOGO_X=$((170 + 288 + 1)) LOGO_Y=$((170 + 8 + 1)) LOGO_W=$((193 - 2)) LOGO_H=$((199 - 2))

for face in "Liberation Sans:regular" "Liberation Sans:bold"; do
  file=$(fc-match -f '%{file}' "$face")
  [[ $file == */LiberationSans-* ]] ||
    fail "fontconfig resolves '$face' to '$file' (is fonts-liberation installed?)"
done

start_xvfb
mkdir "$WORK/data"
started=$(now_ms)
start_program "$WORK/data"

wait_until "the splash" eval 'splash=$(window_with_role Splash)'
shown=$(now_ms)
# The screen is taken first, as soon as the splash is painted (the highlight at the bottom-right of
# the picture box's edge shows): the splash is up for two seconds only, and on a busy machine the
# checks below take a good part of them.
screen="$WORK/splash-screen.png"
splash_painted() {
  import -window root "$screen" &&
    [ "$(pixel "$screen" $((LOGO_X + LOGO_W)) $((LOGO_Y + LOGO_H)))" = "255,255,255" ]
}
wait_until "the splash to be painted" splash_painted
cp "$screen" "$ARTIFACTS/$TEST_NAME.png"
wait_until "the splash to have the focus" has_focus "$splash"
# Its place and properties are read at once too, one call each.
geometry_shown=$(client_geometry "$splash")
assert_dialog_frame "$splash" "$screen"
properties=$(xprop -id "$splash" 2>/dev/null)
splash_property() { sed -n "s/^$1([A-Z0-9_]*) = //p" <<<"$properties"; }
[ "$geometry_shown" = "$SPLASH" ] ||
  fail "splash's client area at/size '$geometry_shown', expected '$SPLASH'"
for name in WM_NAME _NET_WM_NAME; do
  [[ $(splash_property $name) =~ ^(\"\")?$ ]] ||
    fail "the splash has a caption: $name $(splash_property $name)"
done
[[ $(splash_property _NET_WM_WINDOW_TYPE) == *_NET_WM_WINDOW_TYPE_SPLASH* ]] ||
  fail "the splash is not typed as a splash window"
[[ $(splash_property _NET_WM_STATE) == *_NET_WM_STATE_SKIP_TASKBAR* ]] ||
  fail "the splash does not skip the taskbar"
# Motif hints: flags, functions, decorations: no decorations at all.
[[ $(splash_property _MOTIF_WM_HINTS) =~ ^0x[0-9a-f]*,\ 0x[0-9a-f]*,\ 0x0, ]] ||
  fail "the splash asks for decorations: $(splash_property _MOTIF_WM_HINTS)"
# It has no handlers and cannot be closed: a key, Alt+F4 or a click does not end it early (the
# timing below would show it), and the hand-over follows.
xdotool key Escape alt+F4
xdotool mousemove 300 300 click 1

# The labels' fonts are the Liberation Sans substitutes, regular and bold, really loaded.
for font in LiberationSans-Regular.ttf LiberationSans-Bold.ttf; do
  grep -q "/$font\$" "/proc/$PROGRAM_PID/maps" || fail "the program has not loaded $font"
done


# The logo: unscaled from the top-left of the box's inside, cut at the box, its transparent
# pixels on the button face.
convert "$screen" -crop "${LOGO_W}x${LOGO_H}+$LOGO_X+$LOGO_Y" +repage "$WORK/logo-shown.png"
convert "$LOGO_GIF[0]" -background 'rgb(240,240,240)' -flatten \
  -crop "${LOGO_W}x${LOGO_H}+0+0" +repage "$WORK/logo-expected.png"
differing=$(compare -metric AE "$WORK/logo-shown.png" "$WORK/logo-expected.png" null: 2>&1 || true)
[ "$differing" = "0" ] || fail "$differing pixels of the logo differ from assets/logo.gif"
# Around it the sunken edge: shadow at the top-left, highlight at the bottom-right.
[ "$(pixel "$screen" $((LOGO_X - 1)) $((LOGO_Y - 1)))" = "160,160,160" ] ||
  fail "no shadow at the picture box's top-left: $(pixel "$screen" $((LOGO_X - 1)) $((LOGO_Y - 1)))"

# The labels have text in them (name, left, top, width, height in pixels on the screen).
while read -r name x y w h; do
  assert_text_painted "label $name" "$x" "$y" "$w" "$h" "$screen"
done <<LABELS
A             176 206 254 24
lblPlatform   199 362 229 22
lblCopyright  178 434 105 17
lblCompany    178 450 113 17
LABELS

# Timer1 hands over after 2000 ms, never before; the dialog comes after the splash has gone.
wait_until "the splash to go" eval '! viewable "$splash" || chooser_window >/dev/null'
gone=$(now_ms)
viewable "$splash" && fail "the open-file dialog appeared while the splash was still shown"
log "splash shown $((shown - started)) ms after start, gone $((gone - started)) ms after start"
[ $((gone - started)) -ge 2000 ] || fail "the splash went after $((gone - started)) ms"
xwininfo -id "$splash" >/dev/null 2>&1 && fail "the splash window still exists"

wait_chooser >/dev/null
assert_form1_never_mapped
log "PASS"
