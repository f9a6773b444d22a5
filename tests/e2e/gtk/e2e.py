"""The dat-converter window tests' machinery: a private display (Xvfb with a window manager, or a
headless Wayland compositor), a private session bus with its accessibility bus, the program
started in a temporary folder with a temporary home, and the program's windows found and answered
through the accessibility tree (AT-SPI), as a screen reader finds and answers them.

Waits are for a state: each wait checks its condition whenever the accessibility bus reports a
change (or the program's state may have changed), and gives up only after WAIT_SECONDS, as a
failure. Every process started here is ended when the session closes.

The caller's environment gives: DAT_CONVERTER (the program), FIXTURES, EXAMPLES, ARTIFACTS,
and optionally E2E_DISPLAY (an X display number to use instead of a free one).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WAIT_SECONDS = float(os.environ.get("E2E_WAIT_SECONDS", "30"))
PROGRAM = os.environ.get("DAT_CONVERTER", "")
ARTIFACTS = os.environ.get("ARTIFACTS", "/tmp")
CHOOSER_TITLE = "Open Orvel Data File"
STARTED = time.monotonic()

Atspi = None  # imported once the session bus is there (it reads its address on first use)
GLib = None


class Failure(Exception):
    pass


def log(message):
    elapsed = time.monotonic() - STARTED
    print(f"[{elapsed:7.3f}] {message}", file=sys.stderr, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


class Session:
    """The display, the buses and the program. Use as a context manager."""

    def __init__(self, name, screen="1280x1024", wayland=False, scale=None, xft_dpi=None):
        self.name = name
        self.screen = screen
        self.wayland = wayland
        self.scale = scale
        self.xft_dpi = xft_dpi
        self.work = tempfile.mkdtemp(prefix="dat-converter-e2e.")
        os.chmod(self.work, 0o755)
        self.home = os.path.join(self.work, "home")
        self.data = os.path.join(self.work, "data")
        os.makedirs(self.home)
        os.makedirs(self.data)
        os.makedirs(ARTIFACTS, exist_ok=True)
        failed = os.path.join(ARTIFACTS, f"FAILED-{name}.png")
        if os.path.exists(failed):
            os.remove(failed)
        self.processes = []
        self.program = None
        self.program_log = os.path.join(self.work, "program.log")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                    "HOME": self.home, "XDG_RUNTIME_DIR": os.path.join(self.work, "runtime")}
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.app = None

    # --- the display and the buses -------------------------------------------------------

    def __enter__(self):
        try:
            if self.wayland:
                self._start_weston()
            else:
                self._start_xvfb()
            self._start_session_bus()
            global Atspi, GLib
            os.environ.update(self.env)
            import gi
            gi.require_version("Atspi", "2.0")
            from gi.repository import Atspi as atspi, GLib as glib
            Atspi, GLib = atspi, glib
            Atspi.init()
            self._listen()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, trace):
        if kind is not None and issubclass(kind, (Failure, AssertionError)):
            log(f"FAIL: {value}")
            self.screenshot(f"FAILED-{self.name}")
            self.show_program_log()
        self.close()
        return False

    def spawn(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.env, start_new_session=True, **kwargs)
        self.processes.append(process)
        return process

    def _start_xvfb(self):
        chosen = os.environ.get("E2E_DISPLAY")
        read_end, write_end = os.pipe()
        command = ["Xvfb", "-screen", "0", f"{self.screen}x24", "-nolisten", "tcp", "-noreset",
                   "-ac"]
        if chosen:
            command.insert(1, f":{chosen}")
        else:
            command += ["-displayfd", str(write_end)]
        with open(os.path.join(self.work, "xvfb.log"), "w") as xvfb_log:
            self.spawn(command, pass_fds=(write_end,), stdout=xvfb_log, stderr=xvfb_log)
        os.close(write_end)
        if not chosen:
            with os.fdopen(read_end) as displays:
                chosen = displays.readline().strip()
        else:
            os.close(read_end)
        self.env["DISPLAY"] = f":{chosen}"
        self.wait_for("Xvfb to answer", lambda: subprocess.run(
            ["xdpyinfo"], env=self.env, capture_output=True).returncode == 0, poll=True)
        if self.xft_dpi:
            subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {self.xft_dpi}\n",
                           env=self.env, text=True, check=True)
        log(f"Xvfb on {self.env['DISPLAY']}")

    def _start_weston(self):
        socket = f"i34-{os.getpid()}"
        # Windows come and go at once, without fading: a screenshot shows what is up.
        config = os.path.join(self.work, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n"
                    "focus-animation=none\n")
        with open(os.path.join(self.work, "weston.log"), "w") as weston_log:
            width, height = self.screen.split("x")
            # --debug: its screenshot interface, for weston-screenshooter.
            self.spawn(["weston", "--backend=headless-backend.so", f"--socket={socket}",
                        f"--width={width}", f"--height={height}", "--idle-time=0",
                        "--use-pixman", "--debug", f"--config={config}",
                        f"--scale={int(self.scale or 1)}"],
                       stdout=weston_log, stderr=weston_log)
        self.env["WAYLAND_DISPLAY"] = socket
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket)
        self.wait_for("weston's socket", lambda: os.path.exists(path), poll=True)
        log(f"weston on {socket}")

    def _start_session_bus(self):
        process = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = process.stdout.readline().strip()
        if not self.wayland:
            wm = os.path.join(self.work, "openbox.log")
            wm_env = dict(self.env, HOME=os.path.join(self.work, "window-manager"))
            with open(wm, "w") as wm_log:
                subprocess_env, self.env = self.env, wm_env
                self.spawn(["openbox", "--sm-disable"], stdout=wm_log, stderr=wm_log)
                self.env = subprocess_env
            self.wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                          subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                         env=self.env, capture_output=True, text=True).stdout,
                          poll=True)

    def close(self):
        self.stop_program()
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        subprocess.run(["chmod", "-R", "u+rwX", self.work], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)

    # --- waiting -------------------------------------------------------------------------

    def _listen(self):
        """Any change the accessibility bus reports wakes the waits; each is kept in `events`
        as (type, detail1, source's role, source's name), as a screen reader hears of it."""
        self.changes = 0
        self.events = []

        def changed(event):
            self.changes += 1
            try:
                role, source = event.source.get_role_name(), event.source.get_name()
            except Exception:
                role, source = None, None
            self.events.append((event.type, event.detail1, role, source))

        self.listener = Atspi.EventListener.new(changed)
        for event in ("window:", "object:state-changed:", "object:children-changed:",
                      "object:property-change:accessible-name", "focus:",
                      "object:text-caret-moved"):
            self.listener.register(event)

    def events_since(self, mark):
        """The events reported since len(events) was `mark`."""
        return self.events[mark:]

    def wait_for(self, what, condition, poll=False):
        """Waits until condition() is true; returns its value. Between checks it waits for the
        accessibility bus to report a change, at most a tenth of a second (the program's end, a
        file or the display's state are not reported there)."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() >= deadline:
                raise Failure(f"timed out after {WAIT_SECONDS:g}s waiting for {what}")
            if poll or GLib is None:
                time.sleep(0.05)
                continue
            context = GLib.MainContext.default()
            seen = self.changes
            limit = time.monotonic() + 0.1
            while self.changes == seen and time.monotonic() < limit:
                if not context.iteration(False):
                    time.sleep(0.01)

    # --- the program ---------------------------------------------------------------------

    def start_program(self, arguments=(), folder=None, prefix=(), extra_env=None):
        env = dict(self.env)
        env.update({"GTK_THEME": "Adwaita", "GSETTINGS_BACKEND": "memory",
                    "GIO_USE_VFS": "local", "GTK_A11Y": "atspi"})
        if self.wayland:
            env["GDK_BACKEND"] = "wayland"
        else:
            env["GDK_BACKEND"] = "x11"
        if self.scale and not self.wayland:
            # (On Wayland the compositor gives the scale: its output's.)
            # As a desktop at that scale sets GTK (GNOME through its settings daemon): windows
            # scaled, and fonts at the desktop's resolution (Xft.dpi) shared out over that scale.
            env["GDK_SCALE"] = str(self.scale)
            env["GDK_DPI_SCALE"] = str(1 / self.scale)
        env.update(extra_env or {})
        with open(self.program_log, "w") as program_log:
            self.program = subprocess.Popen(
                list(prefix) + [PROGRAM] + list(arguments), cwd=folder or self.data, env=env,
                stdout=program_log, stderr=program_log, start_new_session=True)
        log(f"program started (pid {self.program.pid})")
        self.app = self.wait_for("the program on the accessibility bus", self._find_app)

    def _find_app(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and self.program.pid in _self_and_parent(
                        app.get_process_id()):
                    return app
            except GLib.Error:
                continue
        if self.program.poll() is not None:
            raise Failure(f"the program ended with status {self.program.returncode}")
        return None

    def stop_program(self):
        if self.program is not None and self.program.poll() is None:
            os.killpg(self.program.pid, signal.SIGTERM)
            self.program.wait()

    def expect_exit(self, status):
        self.wait_for("the program to end", lambda: self.program.poll() is not None, poll=True)
        if self.program.returncode != status:
            raise Failure(f"the program ended with status {self.program.returncode}, "
                          f"expected {status}")
        log(f"program ended with status {status}")

    def show_program_log(self):
        if os.path.exists(self.program_log):
            with open(self.program_log) as f:
                text = f.read()
            if text.strip():
                print("--- program output\n" + text, file=sys.stderr)

    # --- screenshots ---------------------------------------------------------------------

    def screenshot(self, name, box=None, margin=10):
        path = os.path.join(ARTIFACTS, f"{name}.png")
        if self.wayland:
            # The whole output: a Wayland client cannot know where the compositor put a window.
            shots = os.path.join(self.work, "shots")
            os.makedirs(shots, exist_ok=True)
            subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env, capture_output=True)
            for taken in os.listdir(shots):
                shutil.move(os.path.join(shots, taken), path)
            log(f"screenshot {path}")
            return path
        command = ["import", "-window", "root"]
        if box:
            # The tree gives GTK's units, `scale` pixels each.
            x, y, w, h = (int(self.scale or 1) * v for v in box)
            command += ["-crop", f"{w + 2 * margin}x{h + 2 * margin}"
                        f"+{max(0, x - margin)}+{max(0, y - margin)}", "+repage"]
        subprocess.run(command + [path], env=self.env, capture_output=True)
        log(f"screenshot {path}")
        return path


def _self_and_parent(pid):
    """A process and its parent (the program may run under a tracer that started it)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return {pid, int(stat.read().rsplit(")", 1)[1].split()[1])}
    except OSError:
        return {pid}


# --- the accessibility tree ------------------------------------------------------------------

def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except Exception:
        return []


def descendants(node, role=None):
    """Every node under `node` (depth first), those of `role` only when given."""
    found = []
    stack = list(reversed(children(node)))
    while stack:
        child = stack.pop()
        if child is None:
            continue
        try:
            if role is None or child.get_role_name() == role:
                found.append(child)
        except Exception:
            continue
        stack.extend(reversed(children(child)))
    return found


def states(node):
    """The node's states as the program gives them now (not as last reported)."""
    try:
        node.clear_cache()
        return {state.value_nick for state in node.get_state_set().get_states()}
    except Exception:
        return set()


def showing(node):
    return {"showing", "visible"} <= states(node)


def name(node):
    try:
        return node.get_name()
    except Exception:
        return None


def extents(node):
    """(x, y, width, height) of a node on the screen."""
    rect = node.get_extents(Atspi.CoordType.SCREEN)
    return rect.x, rect.y, rect.width, rect.height


def pixels(path):
    """A picture's width, height and pixels (bytes, 3 a pixel: red, green, blue)."""
    size = run(["identify", "-format", "%w %h", path]).split()
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return int(size[0]), int(size[1]), raw


def dump(node, depth=0):
    """The tree under a node, a line each: role, name (shortened), states."""
    text = name(node) or ""
    if len(text) > 60:
        text = text[:57] + "..."
    lines = ["  " * depth + f"{node.get_role_name()} {text!r} "
             + " ".join(sorted(states(node) - {"enabled", "sensitive", "visible", "showing"}))]
    for child in children(node):
        if child is not None:
            lines += dump(child, depth + 1)
    return lines


def press(button):
    """Presses a button through its accessible action, as assistive technology does."""
    action = button.get_action_iface()
    for i in range(action.get_n_actions()):
        if action.get_action_name(i) == "click":
            action.do_action(i)
            return
    raise Failure(f"the button {name(button)!r} has no click action")


def keys(*names):
    """Keys in turn, each as "Name" or "modifier+Name" (ctrl, alt, shift), as the keyboard
    gives them: X key events to the window with the focus (X11)."""
    if "DISPLAY" not in os.environ:
        raise Failure("keys need an X display")
    run(["xdotool", "key", "--delay", "20"] + list(names))
