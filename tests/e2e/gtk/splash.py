#!/usr/bin/python3
"""The splash at a desktop scale: splash.py SCALE (1, or 2: GDK_SCALE=2 and Xft.dpi 192, as a
desktop at 200% sets them).
  its labels in the accessibility tree by their texts;
  its client area at (170, 170) units, 497 x 307 units (so twice as many pixels at scale 2), inside
  a three-unit border; kept above the other windows, typed a splash, no taskbar entry;
  the logo shown from the picture box's top-left, cut at the box: at scale 1 exactly
  assets/logo.gif, at scale 2 exactly assets/logo@2x.gif (drawn for that scale, not blown up);
  the hand-over: the splash goes no sooner than 2000 ms after start, and before the dialog shows.
Screenshots of the screen go to the artifacts folder."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import program as p  # noqa: E402
from e2e import Failure, log  # noqa: E402

LABELS = ["Kesto Dat File Converter", "XP/Vista/Win7/8/8.1/10/11", "Copyright \u00a9 2026",
          "Veltrax Controllers"]
CLIENT = (170, 170, 497, 307)
BORDER = 3
LOGO_BOX = (288, 8, 193, 199)  # picLogo in the frame, which is at the client area's corner


def xprop(session, window, prop):
    return subprocess.run(["xprop", "-id", window, prop], env=session.env, capture_output=True,
                          text=True).stdout


def check(s, scale):
    started = time.monotonic()
    s.start_program()
    splash = s.wait_for("the splash", lambda: p.window_holding(s, "frame", LABELS[0]))
    shown = time.monotonic()
    names = [e2e.name(label) for label in e2e.descendants(splash, "label") if e2e.name(label)]
    if names != LABELS:
        raise Failure(f"the splash's labels are {names}, expected {LABELS}")
    # The tree gives places in GTK's units, the display in pixels: scale pixels a unit.
    units = (CLIENT[0] - BORDER, CLIENT[1] - BORDER, CLIENT[2] + 2 * BORDER, CLIENT[3] + 2 * BORDER)
    if e2e.extents(splash) != units:
        raise Failure(f"the splash is at {e2e.extents(splash)} in units, expected {units}")
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                              "dat-converter"], env=s.env, capture_output=True,
                             text=True).stdout.split()
    splash_window = next((w for w in windows if '"Splash"' in xprop(s, w, "WM_WINDOW_ROLE")), None)
    if splash_window is None:
        raise Failure("the splash has no X window with the role Splash")
    info = subprocess.run(["xwininfo", "-id", splash_window], env=s.env, capture_output=True,
                          text=True).stdout
    pixels = tuple(int(line.split()[-1]) for line in info.splitlines() if line.strip().startswith(
        ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")))
    if pixels != tuple(scale * v for v in units):
        raise Failure(f"the splash's X window is {pixels} in pixels, expected {scale} x {units}")
    for prop, value in (("_NET_WM_STATE", "_NET_WM_STATE_ABOVE"),
                        ("_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR"),
                        ("_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_SPLASH")):
        if value not in xprop(s, splash_window, prop):
            raise Failure(f"the splash's {prop} lacks {value}: {xprop(s, splash_window, prop)}")

    # The logo, from the picture box's inside, exactly the picture drawn for the scale.
    screen = s.screenshot(f"splash_scale_{scale}")
    lx, ly = scale * (CLIENT[0] + LOGO_BOX[0] + 1), scale * (CLIENT[1] + LOGO_BOX[1] + 1)
    lw, lh = scale * (LOGO_BOX[2] - 2), scale * (LOGO_BOX[3] - 2)
    logo = os.environ["LOGO_GIF" if scale == 1 else "LOGO_2X_GIF"]
    shown_logo = os.path.join(s.work, "logo-shown.png")
    expected_logo = os.path.join(s.work, "logo-expected.png")
    subprocess.run(["convert", screen, "-crop", f"{lw}x{lh}+{lx}+{ly}", "+repage", shown_logo],
                   check=True)
    subprocess.run(["convert", f"{logo}[0]", "-background", "rgb(240,240,240)", "-flatten",
                    "-crop", f"{lw}x{lh}+0+0", "+repage", expected_logo], check=True)
    differing = subprocess.run(["compare", "-metric", "AE", shown_logo, expected_logo, "null:"],
                               capture_output=True, text=True).stderr.strip()
    if differing != "0":
        raise Failure(f"{differing} pixels of the logo differ from {os.path.basename(logo)}")

    # Timer1 hands over after 2000 ms, never before; the dialog comes after the splash has gone.
    s.wait_for("the splash to go", lambda: splash not in p.top_windows(s) or p.chooser(s))
    gone = time.monotonic()
    if splash in p.top_windows(s):
        raise Failure("the open-file dialog appeared while the splash was still shown")
    log(f"splash shown {shown - started:.3f} s after start, gone {gone - started:.3f} s after")
    if gone - started < 2.0:
        raise Failure(f"the splash went after {gone - started:.3f} s")
    p.wait_chooser(s)


def main():
    scale = int(sys.argv[1]) if len(sys.argv) == 2 and sys.argv[1] in ("1", "2") else 0
    if not scale:
        print(__doc__, file=sys.stderr)
        return 2
    screen = "1280x1024" if scale == 1 else "2560x1600"
    try:
        with e2e.Session(f"splash_scale_{scale}", screen=screen,
                         scale=scale if scale > 1 else None,
                         xft_dpi=96 * scale if scale > 1 else None) as session:
            check(session, scale)
    except Failure:
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
