"""dat-converter's windows as assistive technology finds them: the splash, the please-wait window,
the message boxes (alerts named by their caption, holding their text and their buttons) and the
open-file dialog, with the checks every test makes of them."""

import os
import subprocess

import e2e
from e2e import Failure, descendants, extents, log, name, showing, states

TITLE = "Dat File Converter"
ANOTHER = "Would you like to convert another .dat file?"
CANCEL_QUESTION = "Are you sure you want to cancel?"
ALREADY = ("This dat file has already been converted for use with Version 8.053. "
           "Please choose another file")
WAIT_TEXT = "Please wait while your      file is converted"
SPLASH_TEXT = "Kesto Dat File Converter"
UNCONVERTED = "These macro lines could not be converted. The copy holds them as shown:\n\n"
UNCONVERTED_ONE = "This macro line could not be converted. The copy holds it as shown:\n\n"
STILL_OLD = ("\n\nThey still hold the old firmware's codes, which the new firmware takes for "
             "others: correct them in the copy before the copy is loaded.")
STILL_OLD_ONE = ("\n\nIt still holds the old firmware's codes, which the new firmware takes for "
                 "others: correct it in the copy before the copy is loaded.")


def confirmation(copy, replaces=False):
    return ("Your orginal dat file will be untouched but a copy will be made, named " + copy + "."
            + (" A file of that name is already there, and the copy will replace it."
               if replaces else "") + " Do you wish to continue?")


class Box:
    """A message box: its window (role alert), caption, text and buttons."""

    def __init__(self, node):
        self.node = node
        self.caption = name(node)
        # The text is in the box's scrolled panel (on Wayland its title bar, which GTK draws
        # itself, holds a label with the caption too).
        labels = [label for pane in descendants(node, "scroll pane")
                  for label in descendants(pane, "label") if name(label)]
        self.text = "\n".join(name(label) for label in labels)
        # The buttons of the box (on Wayland, GTK's own title bar adds its Close button).
        buttons = [b for b in descendants(node, "push button") if name(b) != "Close"]
        self.buttons = {name(b): b for b in buttons}
        self.button_order = [name(b) for b in buttons]

    def focused_button(self):
        for button_name, button in self.buttons.items():
            if "focused" in states(button):
                return button_name
        return None


def top_windows(session):
    return [w for w in e2e.children(session.app) if w is not None and showing(w)]


def window_holding(session, role, text):
    for window in top_windows(session):
        if window.get_role_name() == role and any(
                name(label) == text for label in descendants(window, "label")):
            return window
    return None


def boxes(session):
    return [w for w in top_windows(session) if w.get_role_name() == "alert"]


def chooser(session):
    for window in top_windows(session):
        if window.get_role_name() == "file chooser" and name(window) == e2e.CHOOSER_TITLE:
            return window
    return None


def screen_size(session):
    out = subprocess.run(["xdpyinfo"], env=session.env, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "dimensions:" in line:
            w, h = line.split()[1].split("x")
            return int(w), int(h)
    raise Failure("xdpyinfo gives no screen size")


def centred(session, node, title_bar=True):
    """Whether the window (its client area as the tree gives it) is centred on the screen; a
    window with a title bar is centred with it, so its client area lies lower by up to the bar's
    height. (Wayland: where the compositor puts it.)"""
    if session.wayland:
        return True
    x, y, w, h = extents(node)
    scale = int(session.scale or 1)  # the tree gives GTK's units, scale pixels each
    sw, sh = (size // scale for size in screen_size(session))
    dx, dy = 2 * x + w - sw, 2 * y + h - sh
    bar = 50 if title_bar else 0
    return abs(dx) <= 2 and -2 <= dy <= bar + 2


def wait_box(session):
    """The next box, once it shows with its default button focused: the first, or No where Yes,
    No and Cancel ask whether to replace copies corrected by hand."""
    node = session.wait_for("a message box", lambda: next(iter(boxes(session)), None))
    if session.wayland:  # a headless compositor has no keyboard to give the focus
        return session.wait_for("the box's buttons", lambda: (lambda b: b if b.buttons else None)(
            Box(node)))
    def default(b):
        return "No" if b.button_order == ["Yes", "No", "Cancel"] else b.button_order[0]

    box = session.wait_for("the box's default button to have the focus",
                           lambda: (lambda b: b if b.button_order and b.focused_button() == default(b)
                                    else None)(Box(node)))
    return box


def expect_box(session, label, caption, text, buttons=None):
    """Waits for a box; checks its caption, its whole text (exactly, or a callable's verdict) and
    its buttons in their order; screenshots it."""
    box = wait_box(session)
    if box.caption != caption:
        raise Failure(f"box {label!r} has caption {box.caption!r}, expected {caption!r}")
    ok = text(box.text) if callable(text) else box.text == text
    if not ok:
        raise Failure(f"box {label!r} says {box.text!r}, expected {text!r}")
    if buttons is not None and box.button_order != buttons:
        raise Failure(f"box {label!r} has buttons {box.button_order}, expected {buttons}")
    if not session.wayland:
        assert_dialog_hints(session, label, caption)
    # The window manager places it as it maps it: the tree has its place once it is done.
    session.wait_for(f"box {label!r} to be centred on the screen",
                     lambda: centred(session, box.node))
    session.screenshot(f"{session.name}-{label}", extents(box.node))
    log(f"box {label!r}: {box.text!r}")
    return box


def assert_dialog_hints(session, label, caption):
    """The box's X window is a dialog that the window manager lets the user move and close only:
    Motif functions move (0x4) and close (0x20), no minimise, maximise or resize."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{caption}$"],
                             env=session.env, capture_output=True, text=True).stdout.split()
    if len(windows) != 1:
        raise Failure(f"box {label!r}: {len(windows)} X windows are captioned {caption!r}")
    hints = subprocess.run(["xprop", "-id", windows[0], "_NET_WM_WINDOW_TYPE", "_MOTIF_WM_HINTS"],
                           env=session.env, capture_output=True, text=True).stdout
    if "_NET_WM_WINDOW_TYPE_DIALOG" not in hints or "= 0x3, 0x24," not in hints:
        raise Failure(f"box {label!r} is not a dialog to move and close only: {hints!r}")


def gone(session, node):
    return lambda: node not in top_windows(session)


def answer(session, box, button):
    """Presses a box's button through the accessibility tree and waits for the box to go."""
    e2e.press(box.buttons[button])
    session.wait_for(f"the box to close after {button}", gone(session, box.node))


def answer_keys(session, box, *keys):
    """Presses keys in the box (it has the focus) and waits for it to go."""
    e2e.keys(*keys)
    session.wait_for(f"the box to close after {' '.join(keys)}", gone(session, box.node))


def copied_text(session, box):
    """What Ctrl+C in the box puts on the clipboard (X11)."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input="nothing copied",
                   env=session.env, text=True, check=True)

    def clipboard():
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=session.env,
                                capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else ""

    session.wait_for("the clipboard to be cleared", lambda: clipboard() == "nothing copied",
                     poll=True)
    e2e.keys("ctrl+c")
    return session.wait_for("the box's text on the clipboard",
                            lambda: (lambda t: t if t.startswith("---") else None)(clipboard()),
                            poll=True)


def expect_copied(session, box, caption, text, buttons):
    rule = "-" * 27
    expected = (f"{rule}\n{caption}\n{rule}\n{text}\n{rule}\n"
                + "".join(b + "   " for b in buttons) + f"\n{rule}\n")
    copied = copied_text(session, box)
    if copied != expected:
        raise Failure(f"Ctrl+C copied {copied!r}, expected {expected!r}")


def wait_chooser(session):
    return session.wait_for("the open-file dialog", lambda: chooser(session))


def file_cells(dialog):
    """The cells of the dialog's list of files that hold a file's name, by name: the name column's
    cell holds an icon (no name) and the name."""
    cells = {}
    for table in descendants(dialog, "table"):
        if name(table) != "Files":
            continue
        for cell in e2e.children(table):
            parts = e2e.children(cell) if cell is not None else []
            if len(parts) == 2 and not name(parts[0]) and name(parts[1]):
                cells.setdefault(name(parts[1]), parts[1])
    return cells


def choose(session, dialog, file):
    """Puts the focus on the file's row in the dialog's list and presses Return: it is chosen."""
    cell = session.wait_for(f"{file} listed in the dialog", lambda: file_cells(dialog).get(file))
    cell.get_component_iface().grab_focus()
    session.wait_for(f"{file} to have the focus", lambda: "focused" in states(cell))
    e2e.keys("Return")
    session.wait_for("the dialog to close", gone(session, dialog))


def choose_all(session, dialog, *files):
    """Chooses every file the dialog lists (they must be `files`), as a keyboard user does: the
    focus in the list, Ctrl+A, Open. The dialog must have finished loading its folder (it shows
    the file offered selected)."""
    cells = file_cells(dialog)
    if sorted(cells) != sorted(files):
        raise Failure(f"the dialog lists {sorted(cells)}, not {sorted(files)}")
    cells[files[0]].get_component_iface().grab_focus()
    e2e.keys("ctrl+a")
    session.wait_for(f"{', '.join(files)} selected",
                     lambda: sorted(selected_files(session, dialog)) == sorted(files))
    open_dialog(session, dialog)


def open_dialog(session, dialog):
    """Presses the dialog's Open button and waits for the dialog to go."""
    button = next(b for b in descendants(dialog, "push button") if name(b) == "Open")
    e2e.press(button)
    session.wait_for("the dialog to close", gone(session, dialog))


def cancel_dialog(session, dialog):
    button = next(b for b in descendants(dialog, "push button") if name(b) == "Cancel")
    e2e.press(button)
    session.wait_for("the dialog to close", gone(session, dialog))


def selected_files(session, dialog):
    """The names the dialog's list shows selected."""
    return [n for n, cell in file_cells(dialog).items() if "selected" in states(cell)]


WAIT_SIZE = (320, 181)  # 4710 x 2625 twips and a 3-unit border on each side, at scale 1


def wait_window(session):
    """The please-wait window, once it is up at its size."""
    expected = WAIT_SIZE  # in GTK's units, which the tree gives at every scale

    def shown():
        window = window_holding(session, "frame", WAIT_TEXT)
        if window is None or (not session.wayland and extents(window)[2:] != expected):
            return None
        return window if centred(session, window, title_bar=False) else None

    return session.wait_for("the please-wait window, centred at its size", shown)


def expect_wait_window(session, copy=None):
    """The please-wait window: shown centred with its text while the copy is made, then gone."""
    window = wait_window(session)
    place = extents(window)
    session.screenshot(f"{session.name}-wait", place)
    if copy:
        session.wait_for("the copy to be written", lambda: os.path.exists(copy), poll=True)
        if window not in top_windows(session):
            raise Failure("the please-wait window went before the copy was written")
    session.wait_for("the please-wait window to go", gone(session, window))
    return place


def assert_folder_holds(folder, *names):
    actual = sorted(os.listdir(folder))
    if actual != sorted(names):
        raise Failure(f"the folder holds {actual}, expected {sorted(names)}")


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()
