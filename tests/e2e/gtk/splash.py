#!/usr/bin/python3
"""The splash at a desktop scale: splash.py SCALE (1, or 2: GDK_SCALE=2 and Xft.dpi 192, as a
desktop at 200% sets them).
  its labels in the accessibility tree by their texts;
  its client area at (170, 170) units, 497 x 307 units (so twice as many pixels at scale 2), inside
  a three-unit border; kept above the other windows, typed a splash, no taskbar entry;
  the logo shown from the picture box's top-left, cut at the box: at scale 1 exactly
  assets/logo.gif, at scale 2 exactly assets/logo@2x.gif (drawn for that scale, not blown up);
  the hand-over: the splash goes before the dialog shows;
  how long the splash and the please-wait window (of a conversion) were on the screen, from their
  map to their unmap on the X server's clock: Timer1's 2000 ms and the pause's 5000 ms, each at
  least that less what a map request may take to reach the server, at most that and a loaded
  machine's delays.
Screenshots of the screen go to the artifacts folder."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import e2e  # noqa: E402
import program as p  # noqa: E402
import window_times  # noqa: E402
from e2e import Failure, log  # noqa: E402

LABELS = ["Kesto Dat File Converter", "XP/Vista/Win7/8/8.1/10/11", "Copyright \u00a9 2026",
          "Veltrax Controllers"]
CLIENT = (170, 170, 497, 307)
BORDER = 3
LOGO_BOX = (288, 8, 193, 199)  # picLogo in the frame, which is at the client area's corner
# How long each window may be on the screen, in ms on the server's clock: the program's time, less
# what its map can be late (the window is first drawn once the time has begun: 40 ms seen with
# two builds beside), and more by what a busy machine adds to the wake-up at its end and to the
# unmap (at most 131 ms seen with two busy loops beside).
SPLASH_MS = (2000 - 200, 2000 + 2500)
WAIT_MS = (5000 - 200, 5000 + 3000)


def xprop(session, window, prop):
    return subprocess.run(["xprop", "-id", window, prop], env=session.env, capture_output=True,
                          text=True).stdout


def role_window(s, role):
    """The id of the program's visible X window with this WM_WINDOW_ROLE, or None."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname",
                              "dat-converter"], env=s.env, capture_output=True,
                             text=True).stdout.split()
    return next((w for w in windows if f'"{role}"' in xprop(s, w, "WM_WINDOW_ROLE")), None)


def expect_shown_for(s, times, what, window, bounds):
    """Waits for the server's map and unmap of `window`, and checks the time between."""
    shown = s.wait_for(f"the unmap of {what} on the server",
                       lambda: times.shown_for(int(window)), poll=True)
    log(f"{what} was on the screen for {shown} ms (server time; {bounds[0]} to {bounds[1]} ms "
        "allowed)")
    problem = window_times.check_shown_for(what, shown, *bounds)
    if problem:
        raise Failure(problem)


def check(s, scale, times):
    started = time.monotonic()
    shutil.copy(os.path.join(os.environ["EXAMPLES"], "riverside.dat"), s.data)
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
    splash_window = role_window(s, "Splash")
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

    # Timer1 hands over after 2000 ms; the dialog comes after the splash has gone.
    s.wait_for("the splash to go", lambda: splash not in p.top_windows(s) or p.chooser(s))
    if splash in p.top_windows(s):
        raise Failure("the open-file dialog appeared while the splash was still shown")
    log(f"splash found {shown - started:.3f} s after start")
    expect_shown_for(s, times, "the splash", splash_window, SPLASH_MS)

    # A conversion: the please-wait window for the copy's making and the 5000 ms pause.
    dialog = p.wait_chooser(s)
    p.choose(s, dialog, "riverside.dat")
    copy = os.path.join(s.data, "riverside_converted.dat")
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy), ["Yes", "No"])
    p.answer(s, box, "Yes")
    p.wait_window(s)
    wait_window = s.wait_for("the please-wait window's X window", lambda: role_window(s, "Wait"),
                             poll=True)
    expect_shown_for(s, times, "the please-wait window", wait_window, WAIT_MS)


def main():
    scale = int(sys.argv[1]) if len(sys.argv) == 2 and sys.argv[1] in ("1", "2") else 0
    if not scale:
        print(__doc__, file=sys.stderr)
        return 2
    screen = "1280x1024" if scale == 1 else "2560x1600"
    try:
        with e2e.Session(f"splash_scale_{scale}", screen=screen,
                         scale=scale if scale > 1 else None,
                         xft_dpi=96 * scale if scale > 1 else None) as session, \
                window_times.MapTimes(session.env["DISPLAY"]) as times:
            check(session, scale, times)
    except Failure:
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
