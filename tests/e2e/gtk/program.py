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


def default_button(box):
    """The button Enter answers: the one the tree gives as the default, the only one."""
    defaults = [n for n, b in box.buttons.items() if "is-default" in states(b)]
    if len(defaults) != 1:
        raise Failure(f"box {box.caption!r} has default buttons {defaults}")
    return defaults[0]


# GNOME's colour for the action Enter takes (Adwaita's suggested action), from its top to its
# bottom edge: blue well above red.
def marked_blue(r, g, b):
    return b > 180 and r < 110 and 90 <= g <= 170


def blue_share(path):
    w, h, raw = e2e.pixels(path)
    blue = sum(1 for i in range(0, len(raw), 3) if marked_blue(raw[i], raw[i + 1], raw[i + 2]))
    return blue / max(1, w * h)


def button_shot(session, label, button):
    """A screenshot of exactly the button (X11)."""
    return session.screenshot(label, extents(button), margin=0)


def assert_default_marked(session, box, label):
    """As the box opens, its default button is drawn in GNOME's colour for the action Enter
    takes, and no other button is. X11: each button as the tree places it; Wayland (where a
    window does not know its place): the only area of that colour on the screen is the default
    button's size."""
    default = default_button(box)
    seen = []
    if not session.wayland:
        def marked():
            shares = {button_name: blue_share(button_shot(
                session, f"{session.name}-{label}-button-{button_name}", button))
                for button_name, button in box.buttons.items()}
            seen[:] = [shares]
            return shares[default] >= 0.5 and all(share <= 0.05 for n, share in shares.items()
                                                  if n != default)
    else:
        def marked():
            w, h, raw = e2e.pixels(session.screenshot(f"{session.name}-{label}-marked"))
            xs, ys = [], []
            for i in range(0, len(raw), 3):
                if marked_blue(raw[i], raw[i + 1], raw[i + 2]):
                    xs.append(i // 3 % w)
                    ys.append(i // 3 // w)
            bw, bh = (int(session.scale or 1) * v for v in extents(box.buttons[default])[2:])
            found = (max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if xs else (0, 0)
            seen[:] = [f"{len(xs)} pixels in {found}, the button {bw}x{bh}"]
            return abs(found[0] - bw) <= 2 and abs(found[1] - bh) <= 2 and len(xs) >= bw * bh // 2
    try:
        session.wait_for(f"box {label!r}: {default} drawn as the default", marked, poll=True)
    except Failure as failure:
        raise Failure(f"{failure}; the default's colour: {seen[0] if seen else None}") from None


def assert_focus_shown_at_open(session, box, label):
    """The default button shows the focus the moment the box opens, as it does once the
    keyboard has taken the focus away (Tab) and back (Shift+Tab); it looks different without it
    (X11)."""
    default = default_button(box)
    button = box.buttons[default]
    at_open = e2e.pixels(button_shot(session, f"{session.name}-{label}-at-open", button))
    following = box.button_order[box.button_order.index(default) + 1]
    e2e.keys("Tab")
    session.wait_for(f"{following} to have the focus", lambda: box.focused_button() == following)
    session.wait_for(f"{default} drawn without the focus", lambda: e2e.pixels(button_shot(
        session, f"{session.name}-{label}-unfocused", button)) != at_open, poll=True)
    e2e.keys("shift+Tab")
    session.wait_for(f"{default} to have the focus again", lambda: box.focused_button() == default)
    session.wait_for(f"{default} drawn with the focus as at the box's opening", lambda: e2e.pixels(
        button_shot(session, f"{session.name}-{label}-refocused", button)) == at_open, poll=True)
    log(f"box {label!r}: {default} shows the focus from the box's opening")


def box_text_node(box):
    """The box's text: the label in its scrolled panel."""
    return next(label for pane in descendants(box.node, "scroll pane")
                for label in descendants(pane, "label") if name(label))


def read_by_lines(session, box, label):
    """As a reader walks the box's text: Shift+Tab from the default button to the text, which
    takes the focus with its caret at its start; Down moves the caret a line at a time, each line
    read from the text at the caret, to the last. The lines read are the whole text, as shown;
    Up goes back a line, Shift+End selects to its end (X11)."""
    node = box_text_node(box)
    for _ in range(box.button_order.index(default_button(box)) + 1):
        e2e.keys("shift+Tab")
    session.wait_for("the box's text to have the focus", lambda: "focused" in states(node))
    session.screenshot(f"{session.name}-{label}-text-focused", extents(box.node))
    text = node.get_text_iface()
    whole = text.get_text(0, -1)
    expected = whole.split("\n")
    lines, starts = [], []
    caret = session.wait_for("the caret at the text's start",
                             lambda: text.get_caret_offset() == 0 and [0])[0]
    while True:
        line = text.get_string_at_offset(caret, e2e.Atspi.TextGranularity.LINE)
        lines.append(line.content.rstrip("\n"))
        starts.append(line.start_offset)
        if len(lines) == len(expected):
            break
        caret = move_caret(session, text, "Down", line.end_offset, f"line {len(lines) + 1}")
    session.screenshot(f"{session.name}-{label}-last-line", extents(box.node))
    if lines != expected:
        raise Failure(f"box {label!r}: the lines read are {lines}, shown {expected}")
    # Shown as it is said: the lines hold the whole text, only broken.
    if "".join(whole.split()) != "".join(name(node).split()):
        raise Failure(f"box {label!r}: the lines shown {whole!r} are not its text {name(node)!r}")
    # Up goes back a line; Shift+End selects to its end.
    move_caret(session, text, "Up", starts[-2], "the line before the last")
    e2e.keys("shift+End")
    selected = session.wait_for("a selection in the text", lambda: text.get_n_selections() and
                                text.get_selection(0))
    if (selected.start_offset, selected.end_offset) != (starts[-2], starts[-2] + len(lines[-2])):
        raise Failure(f"box {label!r}: Shift+End selected {selected.start_offset}-"
                      f"{selected.end_offset}, not the line {lines[-2]!r}")
    log(f"box {label!r}: {len(lines)} lines read by Down, Up to the line before the last, "
        f"Shift+End selected it ({selected.start_offset}-{selected.end_offset} of "
        f"{text.get_character_count()})")


def move_caret(session, text, key, expected, where):
    """Presses the key in the text and waits for its caret to move; it must be at `expected`."""
    before = text.get_caret_offset()
    e2e.keys(key)
    caret = session.wait_for(f"the caret to move ({key}) to {where}", lambda: (
        lambda c: [c] if c != before else None)(text.get_caret_offset()))[0]
    if caret != expected:
        raise Failure(f"{key} took the caret from {before} to {caret}, not to {expected} "
                      f"({where})")
    return caret


def expect_box(session, label, caption, text, buttons=None):
    """Waits for a box; checks its caption, its whole text (exactly, or a callable's verdict) and
    its buttons in their order; screenshots it."""
    box = wait_box(session)
    assert_default_marked(session, box, label)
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
    """The please-wait window, once it is up at its size: a notification named by the program's
    title."""
    expected = WAIT_SIZE  # in GTK's units, which the tree gives at every scale

    def shown():
        window = window_holding(session, "notification", WAIT_TEXT)
        if window is not None and name(window) != TITLE:
            raise Failure(f"the please-wait window is named {name(window)!r}")
        if window is None or (not session.wayland and extents(window)[2:] != expected):
            return None
        return window if centred(session, window, title_bar=False) else None

    return session.wait_for("the please-wait window, centred at its size", shown)


def expect_wait_window(session, copy=None):
    """The please-wait window: shown centred with its text while the copy is made, then gone."""
    window = wait_window(session)
    assert_announced(session, window)
    place = extents(window)
    session.screenshot(f"{session.name}-wait", place)
    if copy:
        session.wait_for("the copy to be written", lambda: os.path.exists(copy), poll=True)
        if window not in top_windows(session):
            raise Failure("the please-wait window went before the copy was written")
    session.wait_for("the please-wait window to go", gone(session, window))
    return place


def expect_splash(session):
    """The splash, named by the program's title; on X11 it is the active window (a screen reader
    says its name as it is activated)."""
    splash = session.wait_for("the splash", lambda: window_holding(session, "frame", SPLASH_TEXT))
    if name(splash) != TITLE:
        raise Failure(f"the splash is named {name(splash)!r}")
    if not session.wayland:
        session.wait_for("the splash to be active", lambda: "active" in states(splash))
    return splash


def assert_announced(session, window):
    """A screen reader hears the please-wait window as it shows, as it hears a notification: its
    showing is reported, and its name and text are there to be read. On X11 it has the keyboard
    while it is up (what is typed then comes to the program, which throws it away)."""
    session.wait_for("the please-wait window's showing reported", lambda: any(
        event[:4] == ("object:state-changed:showing", 1, "notification", TITLE)
        for event in session.events))
    if session.wayland:
        return

    def keyboard_role():
        """The window role (WM_WINDOW_ROLE) of the X window with the keyboard."""
        focus = subprocess.run(["xdotool", "getwindowfocus"], env=session.env,
                               capture_output=True, text=True).stdout.strip()
        return subprocess.run(["xprop", "-id", focus, "WM_WINDOW_ROLE"], env=session.env,
                              capture_output=True, text=True).stdout.strip() if focus else ""

    session.wait_for("the please-wait window to have the keyboard", lambda: (
        keyboard_role().endswith('= "Wait"') or window not in top_windows(session)), poll=True)
    if window not in top_windows(session):
        raise Failure("the please-wait window went before it was seen with the keyboard")


def log_events_and_tree(session, mark, node, what, last):
    """The events since `mark` up to the one `last` accepts (waited for), and the tree under a
    window, to the log: what a screen reader is told as the window opens."""
    def upto():
        events = session.events_since(mark)
        ends = [i for i, event in enumerate(events) if last(event)]
        return events[:ends[0] + 1] if ends else None

    for event in session.wait_for(f"the {what}'s events", upto):
        if event[2] is not None:  # one whose source is still there to be named
            log(f"{what} event: {event}")
    for line in e2e.dump(node):
        log(f"{what} tree: {line}")


def assert_folder_holds(folder, *names):
    actual = sorted(os.listdir(folder))
    if actual != sorted(names):
        raise Failure(f"the folder holds {actual}, expected {sorted(names)}")


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()
