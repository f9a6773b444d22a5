#!/usr/bin/env bash
# The desktop program's own time for files given at start: dat-converter started with 200 realistic
# dat files (bench/realistic_files.sh), under the window tests' private display and buses
# (tests/e2e/gtk/e2e.py), timed on the X server's clock (tests/e2e/window_times.py) from the Yes
# of the confirmation (the confirmation's unmap: the box goes as its Yes is pressed) to the map of
# the summary box, less the pause under the please-wait window (5000 ms by the program's timer).
#
# Each round starts the program afresh on the same files (their copies from the round before
# removed), answers Yes, waits for the summary, answers OK and No, and waits for the program's end.
# It prints for each round, then their medians, in ms:
#   own time                Yes to summary less the pause: the figure judged
#   Yes to summary          the whole, pause included
#   Yes to wait             from the Yes to the please-wait window's map
#   wait shown              the please-wait window's time on the screen: the copies are made while
#                           it is up, then the pause
#   wait to summary         from the please-wait window's unmap to the summary's map
#   outside the wait        Yes to summary less the please-wait window's time
#   splash to confirmation  (before the Yes, not judged) the files read and looked at before the
#                           confirmation, from the splash's unmap to the confirmation's map
# and whether the median own time is within its budget: at most 500 ms.
#
#   bench/desktop_time.sh [path/to/dat-converter]  (default: build/linux/platform/gtk/dat-converter)
#   DESKTOP_BENCH_FILES (default 200), DESKTOP_BENCH_ROUNDS (default 5),
#   DESKTOP_BENCH_DIR (a folder for the files; default: a new one under /tmp)
# Exits 1 when the median own time is over budget, 2 when a round fails.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/linux/platform/gtk/dat-converter}")
files=${DESKTOP_BENCH_FILES:-200}
rounds=${DESKTOP_BENCH_ROUNDS:-5}
[ -x "$program" ] || { echo "no dat-converter at $program (build it first)" >&2; exit 2; }
for tool in Xvfb openbox dbus-daemon xdotool xprop; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (as for the window tests)" >&2; exit 2; }
done

work=${DESKTOP_BENCH_DIR:-$(mktemp -d /tmp/desktop-time.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

source bench/realistic_files.sh
make_realistic_files "$work/in" "$files"

commit="commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
git diff --quiet HEAD -- 2>/dev/null || commit="$commit (with uncommitted changes)"
echo "$files files given at start, $rounds rounds; dat-converter $program; checkout at $commit"

DAT_CONVERTER=$program ARTIFACTS=$work/artifacts /usr/bin/python3 - "$work/in" "$rounds" <<'EOF'
import glob, os, statistics, sys

sys.path.insert(0, os.path.join(os.getcwd(), "tests", "e2e", "gtk"))
sys.path.insert(0, os.path.join(os.getcwd(), "tests", "e2e"))
import e2e  # noqa: E402
import program as p  # noqa: E402
import window_times  # noqa: E402
from splash import role_window  # noqa: E402

folder, rounds = sys.argv[1], int(sys.argv[2])
PAUSE_MS = 5000
BUDGET_MS = 500
given = sorted(glob.glob(os.path.join(folder, "site*.dat")))


def box_window(s):
    """The X window of the one box shown (captioned with the program's title)."""
    windows = e2e.run(["xdotool", "search", "--onlyvisible", "--name", f"^{p.TITLE}$"],
                      env=s.env).split()
    if len(windows) != 1:
        raise e2e.Failure(f"{len(windows)} boxes are shown")
    return int(windows[0])


def first(times, mark, window, kinds):
    """The server time of the first event of `kinds` on `window` recorded since `mark` (a count
    of events: a window id of a program that ended may be another's in the next round)."""
    return min((t for t, k, w in times.events[mark:] if w == window and k in kinds), default=None)


def one_round(s, times):
    for copy in glob.glob(os.path.join(folder, "*_converted.dat")):
        os.remove(copy)
    mark = len(times.events)
    s.start_program(given)
    splash = int(s.wait_for("the splash's X window", lambda: role_window(s, "Splash"), poll=True))
    box = p.wait_box(s)
    confirmation = box_window(s)
    p.answer(s, box, "Yes")
    wait = int(s.wait_for("the please-wait window's X window", lambda: role_window(s, "Wait"),
                          poll=True))
    summary_box = p.wait_box(s)
    summary = box_window(s)
    shown, gone = (window_times.MAP_NOTIFY,), (window_times.UNMAP_NOTIFY,
                                                window_times.DESTROY_NOTIFY)
    moments = {}
    for name, window, kinds in (("splash gone", splash, gone),
                                ("confirmation shown", confirmation, shown),
                                ("Yes", confirmation, gone), ("wait shown", wait, shown),
                                ("wait gone", wait, gone), ("summary shown", summary, shown)):
        moments[name] = s.wait_for(f"the server's time of {name}",
                                   lambda: first(times, mark, window, kinds), poll=True)
    p.answer(s, summary_box, "OK")
    p.answer(s, p.wait_box(s), "No")
    s.expect_exit(0)
    made = len(glob.glob(os.path.join(folder, "*_converted.dat")))
    if made != len(given):
        raise e2e.Failure(f"{made} copies were made of {len(given)}")
    total = moments["summary shown"] - moments["Yes"]
    wait = moments["wait gone"] - moments["wait shown"]
    return {"own time": total - PAUSE_MS, "Yes to summary": total,
            "Yes to wait": moments["wait shown"] - moments["Yes"], "wait shown": wait,
            "wait to summary": moments["summary shown"] - moments["wait gone"],
            "outside the wait": total - wait,
            "splash to confirmation": moments["confirmation shown"] - moments["splash gone"]}


rows = []
try:
    with e2e.Session("desktop_time") as s, window_times.MapTimes(s.env["DISPLAY"]) as times:
        for n in range(rounds):
            rows.append(one_round(s, times))
            print(f"round {n + 1}: " + ", ".join(f"{k} {v} ms" for k, v in rows[-1].items()),
                  flush=True)
except e2e.Failure:
    sys.exit(2)
medians = {k: statistics.median(r[k] for r in rows) for k in rows[0]}
print("medians: " + ", ".join(f"{k} {v:g} ms" for k, v in medians.items()))
print(f"the copies were made in {medians['wait shown'] - PAUSE_MS:g} ms of the please-wait "
      "window's time (the median less the pause)")
if medians["own time"] > BUDGET_MS:
    print(f"over budget: the median own time is more than {BUDGET_MS} ms")
    sys.exit(1)
print(f"within budget: the median own time is at most {BUDGET_MS} ms")
EOF
