#!/usr/bin/python3
"""Conversions through the real windows, found and answered through the accessibility tree, one
scenario a run: scenarios.py NAME
  convert            site1.dat chosen in the dialog, converted (the please-wait window up and
                     centred meanwhile, the unconverted lines listed), another pass offers the file
                     chosen before, selected, Open alone chooses it; Escape ends the program
  cancel             cancel, No (the dialog comes back) by Escape and by Tab Return, then
                     cancel, Yes (Return): the program ends; the default button shows the focus
                     from the box's opening
  already_converted  converted.dat: Retry brings the dialog back; cancel, Yes
  read_only          in a folder it cannot write (mounted read-only): the failure box, then
                     Escape at "another file?" after the failure: the program ends
  dismissals         Escape, and the window's close, at each question end the program as No or
                     Cancel would, and no file is written that was not written before
  typeahead          keys and a click given during the please-wait window's pause answer none
                     of the boxes that follow it
  access_keys        each box's buttons answer to their access keys (Alt+letter)
  multiple           two files chosen at once in the dialog (Ctrl): one pass, one confirmation
                     naming both copies
  no_other_files     a conversion, traced: the program creates or changes no file but the copy
                     and its temporary file, in the tests' home or anywhere else
  given_file         started with "--" and one file: after the splash (named, activated) it goes
                     straight to the confirmation ("--" is no file), the please-wait window is
                     announced as a notification and takes no focus, and "another file?" Yes
                     brings the dialog
  given_files        started with five: one confirmation naming the copy to be made and the one
                     corrected by hand, asking whether to replace it (Yes), its text read line
                     by line with the caret, Ctrl+C copies it whole, one please-wait window, one summary naming the files not converted
  edited_copy        started with a file whose copy was corrected by hand: the confirmation names
                     it and asks whether to replace it; Return (No, the default) keeps it
  given_file_no      started with a file: No to the confirmation ends the program, nothing written
  file_text          a line of Windows-1252 letters that cannot be converted (abc \\xE9 87): the
                     box shows it as the copy holds it, decoded (ABC \u00c9 87), and Ctrl+C copies
                     it; a relative path given with ".." is shown absolute and normal
  many_files         40 files from a deep folder on a 1366x768 screen: the confirmation and the
                     summary fit in two thirds of the screen's height, their whole text is
                     there, their buttons show on the screen, Ctrl+C copies every line, the
                     summary's every line reached with the caret
  scale_2            at 200% (GDK_SCALE=2, Xft.dpi 192): boxes and the please-wait window twice
                     their size in pixels, the conversion as at 100%
  options            --help and --version answer on standard output, no window, status 0
  clipboard          with a clipboard manager running: Ctrl+C in the confirmation, No; the text
                     copied is still on the clipboard after the program has ended
  wayland            under a headless Wayland compositor: a given file converted, each box in the
                     accessibility tree with its default button drawn marked as it opens
  wayland_scale_2    the same with the compositor's output at 200%
"""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e  # noqa: E402
import program as p  # noqa: E402
from e2e import Failure, log  # noqa: E402

FIXTURES = os.environ.get("FIXTURES", "")
EXAMPLES = os.environ.get("EXAMPLES", "")


def fixture(name):
    return os.path.join(FIXTURES, "dat", name)


def scenario_convert(s):
    shutil.copy(fixture("site1.dat"), s.data)
    copy = os.path.join(s.data, "site1_converted.dat")
    s.start_program()
    dialog = p.wait_chooser(s)
    s.screenshot(f"{s.name}-dialog", e2e.extents(dialog))
    if p.selected_files(s, dialog):
        raise Failure(f"a fresh dialog shows {p.selected_files(s, dialog)} selected")
    p.choose(s, dialog, "site1.dat")
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy), ["Yes", "No"])
    p.answer(s, box, "Yes")
    p.expect_wait_window(s, copy)
    box = p.expect_box(s, "unconverted", p.TITLE, p.UNCONVERTED
                       + "Macro(7): 87 JUMP 88\nMacro(10): 87  88" + p.STILL_OLD, ["OK"])
    p.answer(s, box, "OK")
    # Lines still in the old codes: the conversion is not called complete.
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER, ["Yes", "No"])
    if not p.same_bytes(copy, fixture("site1_converted.golden.dat")):
        raise Failure("the copy differs from the golden")
    if not p.same_bytes(os.path.join(s.data, "site1.dat"), fixture("site1.dat")):
        raise Failure("the original was changed")
    p.answer(s, box, "Yes")
    # The next pass offers the file chosen before, selected: Open alone chooses it again.
    dialog = p.wait_chooser(s)
    s.wait_for("the file chosen before to show selected",
               lambda: p.selected_files(s, dialog) == ["site1.dat"])
    p.open_dialog(s, dialog)
    # The copy there is the copy made now: nothing to write, said, with its lines still listed.
    box = p.expect_box(s, "up-to-date", p.TITLE, lambda t: t.startswith(
        f"The copy {copy} is already there and up to date: it holds what the conversion makes "
        "now, so nothing was written.\n\n" + p.UNCONVERTED), ["OK"])
    p.answer_keys(s, box, "Escape")
    box = p.expect_box(s, "another-again", p.TITLE, p.ANOTHER, ["Yes", "No"])
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "site1.dat", "site1_converted.dat")
    if not p.same_bytes(copy, fixture("site1_converted.golden.dat")):
        raise Failure("the copy up to date was changed")


def scenario_cancel(s):
    shutil.copy(fixture("site1.dat"), s.data)
    s.start_program()
    # No (the dialog again) by Escape, and by moving the focus to No; then Yes, the default.
    for round_number, keys in enumerate([["Escape"], ["Tab", "Return"], ["Return"]], 1):
        dialog = p.wait_chooser(s)
        p.cancel_dialog(s, dialog)
        box = p.expect_box(s, f"cancel-question-{round_number}", p.TITLE, p.CANCEL_QUESTION,
                           ["Yes", "No"])
        if round_number == 1:
            p.assert_focus_shown_at_open(s, box, "cancel-question")
        p.answer_keys(s, box, *keys)
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "site1.dat")


def scenario_already_converted(s):
    shutil.copy(fixture("converted.dat"), s.data)
    s.start_program()
    p.choose(s, p.wait_chooser(s), "converted.dat")
    box = p.expect_box(s, "confirm", p.TITLE,
                       p.confirmation(os.path.join(s.data, "converted_converted.dat")))
    p.answer(s, box, "Yes")
    box = p.expect_box(s, "already", p.TITLE, p.ALREADY, ["Retry", "Cancel"])
    p.answer_keys(s, box, "Return")  # Retry, the default: the dialog again
    p.cancel_dialog(s, p.wait_chooser(s))
    box = p.expect_box(s, "cancel-question", p.TITLE, p.CANCEL_QUESTION)
    p.answer(s, box, "Yes")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "converted.dat")


def scenario_read_only(s):
    """A folder the program cannot write (mounted read-only for it, in a mount namespace of its
    own): the failure box, then Escape at "another file?": the program ends."""
    shutil.copy(fixture("site1.dat"), s.data)
    copy = os.path.join(s.data, "site1_converted.dat")
    s.start_program(prefix=[
        "unshare", "--mount", "--", "sh", "-c",
        'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', s.data])
    p.choose(s, p.wait_chooser(s), "site1.dat")
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy))
    p.answer(s, box, "Yes")
    p.expect_wait_window(s)
    box = p.expect_box(s, "failure", p.TITLE, lambda text: text.startswith(
        f"The converted copy {copy} could not be made."), ["OK"])
    p.answer(s, box, "OK")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER)
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "site1.dat")
    if not p.same_bytes(os.path.join(s.data, "site1.dat"), fixture("site1.dat")):
        raise Failure("the original was changed")


def scenario_dismissals(s):
    """Escape (or the window manager's close) at a question: the program ends as No (or Cancel)
    would, before any file is written that Yes (or Retry) would write."""
    rows = [("confirm", "site1.dat", ["site1.dat"], "Escape"),
            ("already", "converted.dat", ["converted.dat"], "Escape"),
            ("another", "site2.dat", ["site2.dat", "site2_converted.dat"], "Escape"),
            ("confirm-closed", "site1.dat", ["site1.dat"], "alt+F4"),
            ("another-closed", "site2.dat", ["site2.dat", "site2_converted.dat"], "alt+F4")]
    for box_name, file, after, keys in rows:
        log(f"--- {keys} at {box_name!r} after choosing {file}")
        for entry in os.listdir(s.data):
            os.remove(os.path.join(s.data, entry))
        shutil.copy(fixture(file), s.data)
        stem = file[:-4]
        copy = os.path.join(s.data, f"{stem}_converted.dat")
        s.start_program()
        p.choose(s, p.wait_chooser(s), file)
        box = p.expect_box(s, f"{box_name}-confirm", p.TITLE, p.confirmation(copy))
        if not box_name.startswith("confirm"):
            p.answer(s, box, "Yes")
            if box_name == "already":
                box = p.expect_box(s, box_name, p.TITLE, p.ALREADY)
            else:
                p.expect_wait_window(s, copy)
                box = p.expect_box(s, box_name, "Conversion Complete!", p.ANOTHER)
        p.answer_keys(s, box, keys)
        s.expect_exit(0)
        p.assert_folder_holds(s.data, *after)


def scenario_typeahead(s):
    """Return, Escape, "y" and a click given to the please-wait window while the program pauses:
    had they reached the boxes that follow, the list of unconverted lines and "another file?"
    would be answered unseen."""
    shutil.copy(fixture("site1.dat"), s.data)
    copy = os.path.join(s.data, "site1_converted.dat")
    s.start_program()
    p.choose(s, p.wait_chooser(s), "site1.dat")
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy))
    p.answer(s, box, "Yes")
    wait = p.wait_window(s)
    s.wait_for("the copy to be written", lambda: os.path.exists(copy), poll=True)
    x, y, w, h = e2e.extents(wait)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"],
                   env=s.env, check=True)
    e2e.keys("Return", "Escape", "y", "Return")
    if wait not in p.top_windows(s):
        raise Failure("the please-wait window went while the keys were typed")
    s.wait_for("the please-wait window to go", p.gone(s, wait))
    box = p.expect_box(s, "unconverted", p.TITLE, lambda t: t.startswith(p.UNCONVERTED))
    p.answer(s, box, "OK")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER)
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "site1.dat", "site1_converted.dat")


def scenario_access_keys(s):
    """Alt with a button's underlined letter answers as that button."""
    shutil.copy(fixture("converted.dat"), s.data)
    s.start_program(["converted.dat"])
    box = p.expect_box(s, "confirm", p.TITLE,
                       p.confirmation(os.path.join(s.data, "converted_converted.dat")))
    p.answer_keys(s, box, "alt+y")
    box = p.expect_box(s, "already", p.TITLE, p.ALREADY, ["Retry", "Cancel"])
    p.answer_keys(s, box, "alt+r")  # Retry: the dialog
    for answer in ("alt+n", "alt+y"):  # No: the dialog again; Yes: the end
        p.cancel_dialog(s, p.wait_chooser(s))
        box = p.expect_box(s, "cancel-question", p.TITLE, p.CANCEL_QUESTION)
        p.answer_keys(s, box, answer)
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "converted.dat")


def scenario_multiple(s):
    """After a pass on site2.dat the dialog offers it selected; Ctrl+A chooses every file of the
    folder, its copy included: one confirmation for them all."""
    for file in ("site1.dat", "site2.dat"):
        shutil.copy(fixture(file), s.data)
    s.start_program()
    p.choose(s, p.wait_chooser(s), "site2.dat")
    box = p.expect_box(s, "confirm-one", p.TITLE,
                       p.confirmation(os.path.join(s.data, "site2_converted.dat")))
    p.answer(s, box, "Yes")
    p.expect_wait_window(s)
    box = p.expect_box(s, "another-one", "Conversion Complete!", p.ANOTHER)
    p.answer(s, box, "Yes")
    dialog = p.wait_chooser(s)
    s.wait_for("the file chosen before to show selected",
               lambda: p.selected_files(s, dialog) == ["site2.dat"])
    p.choose_all(s, dialog, "site1.dat", "site2.dat", "site2_converted.dat")
    # The copy chosen with its own file is taken as that file's copy, said once, and up to date.
    box = p.expect_box(s, "confirm", p.TITLE, (
        "Your orginal dat files will be untouched but copies will be made, named:\n\n"
        "site1_converted.dat\n\n1 copy is already up to date: nothing is written to it.\n\n"
        "1 file given is the copy of another file given, and is taken as its copy.\n\n"
        f"Every file named is in {s.data}.\n\nDo you wish to continue?"), ["Yes", "No"])
    p.answer(s, box, "No")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "site1.dat", "site2.dat", "site2_converted.dat")


def home_listing(home):
    listing = []
    for root, dirs, files in os.walk(home):
        for entry in dirs + files:
            path = os.path.join(root, entry)
            st = os.lstat(path)
            listing.append((path, st.st_size, st.st_mtime_ns))
    return sorted(listing)


def scenario_no_other_files(s):
    shutil.copy(fixture("site1.dat"), s.data)
    copy = os.path.join(s.data, "site1_converted.dat")
    home_before = home_listing(s.home)
    calls = os.path.join(s.work, "calls.log")
    s.start_program(prefix=[
        "strace", "-f", "-qq", "-o", calls, "-e",
        "trace=open,openat,creat,truncate,ftruncate,mkdir,mkdirat,rename,renameat,renameat2,"
        "link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,chmod,fchmodat,chown,fchownat,"
        "utimensat"])
    p.choose(s, p.wait_chooser(s), "site1.dat")
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy))
    p.answer(s, box, "Yes")
    p.expect_wait_window(s, copy)
    box = p.expect_box(s, "unconverted", p.TITLE, lambda t: t.startswith(p.UNCONVERTED))
    p.answer(s, box, "OK")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER)
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "site1.dat", "site1_converted.dat")
    # GTK's open-file dialog keeps the desktop's list of recent files and watches the folder of
    # its bookmarks: those are the dialog's, and the only changes allowed.
    dialog_state = (os.path.join(s.home, ".local"), os.path.join(s.home, ".config"))
    changed = [entry for entry in home_listing(s.home)
               if entry not in home_before and not entry[0].startswith(dialog_state)]
    if changed:
        raise Failure(f"the home changed: {changed}")
    log(f"the dialog's own files: {[e[0] for e in home_listing(s.home) if e not in home_before]}")
    import re
    written = set()
    with open(calls) as f:
        for line in f:
            if " = -1 " in line:
                continue
            if re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", line) or re.match(
                    r"^\d+ +(creat|truncate|mkdir|rename|link|symlink|unlink|rmdir|chmod|"
                    r"fchmodat|chown|fchownat|utimensat)", line):
                written.update(re.findall(r'"([^"]*)"', line))
    for path in sorted(written):
        allowed = (path in (copy, s.data) or path.startswith("/proc/self/fd/")
                   or path.startswith(dialog_state)
                   # the socket the accessibility bridge offers assistive technology
                   or path.startswith(os.path.join(s.env["XDG_RUNTIME_DIR"], "at-spi2-socket-"))
                   or path.startswith("/dev/")
                   or (path.startswith(os.path.join(s.data, ".site1_converted.dat."))
                       and path.endswith(".tmp")))
        if not allowed:
            raise Failure(f"the program wrote or changed {path}")
    log(f"files written: {sorted(written)}")


def no_dialog(s):
    if p.chooser(s) is not None:
        raise Failure("the open-file dialog is up while a given file is converted")


def scenario_given_file(s):
    shutil.copy(os.path.join(EXAMPLES, "riverside.dat"), s.data)
    copy = os.path.join(s.data, "riverside_converted.dat")
    # "--" ends the options: it is not a file of its own.
    s.start_program(["--", "riverside.dat"])
    p.expect_splash(s)
    mark = len(s.events)
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy))
    p.log_events_and_tree(s, mark, box.node, "confirmation box",
                          lambda e: e[:3] == ("object:state-changed:focused", 1, "push button"))
    no_dialog(s)
    p.answer(s, box, "Yes")
    mark = len(s.events)
    window = p.wait_window(s)
    p.log_events_and_tree(s, mark, window, "please-wait window",
                          lambda e: e == ("object:state-changed:showing", 1, "notification",
                                          p.TITLE))
    p.expect_wait_window(s, copy)
    box = p.expect_box(s, "another", "Conversion Complete!", p.ANOTHER)
    no_dialog(s)
    if not p.same_bytes(copy, os.path.join(EXAMPLES, "expected", "riverside_converted.dat")):
        raise Failure("the copy of the example differs from the expected one")
    p.answer(s, box, "Yes")
    dialog = p.wait_chooser(s)
    s.screenshot(f"{s.name}-dialog", e2e.extents(dialog))
    p.cancel_dialog(s, dialog)
    box = p.expect_box(s, "cancel-question", p.TITLE, p.CANCEL_QUESTION)
    p.answer_keys(s, box, "Return")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "riverside.dat", "riverside_converted.dat")


def scenario_given_files(s):
    for source in (os.path.join(EXAMPLES, "riverside.dat"), fixture("site1.dat"),
                   fixture("converted.dat"), fixture("own_copy.dat")):
        shutil.copy(source, s.data)
    with open(os.path.join(s.data, "riverside_converted.dat"), "w") as f:
        f.write("edited by hand\n")
    d = s.data
    s.start_program(["riverside.dat", f"{d}/site1.dat", "converted.dat", "own_copy.dat",
                     "missing.dat"])
    confirm_text = (
        "Your orginal dat files will be untouched but copies will be made, named:\n\n"
        "site1_converted.dat\n\nThis copy is already there and differs from the copy made now "
        "(corrected by hand, or made from an older dat file):\nriverside_converted.dat\n\n"
        "3 other files given will not be converted (1 a copy already, 1 already converted, 1 not a "
        f"file): they are named when the copies are made.\n\nEvery file named is in {d}.\n\n"
        "Do you wish to replace it? Yes replaces it; No keeps it and makes the other copies; "
        "Cancel makes no copy.")
    box = p.expect_box(s, "confirm", p.TITLE, confirm_text, ["Yes", "No", "Cancel"])
    no_dialog(s)
    p.read_by_lines(s, box, "confirm")
    # Ctrl+C copies the whole box wherever the focus is.
    p.expect_copied(s, box, p.TITLE, confirm_text, ["Yes", "No", "Cancel"])
    p.answer(s, box, "Yes")
    p.expect_wait_window(s, f"{d}/site1_converted.dat")
    box = p.expect_box(s, "summary", p.TITLE, (
        "1 copy was made in full.\n\n1 copy that differed was replaced, as asked:\n"
        "riverside_converted.dat\n\n1 copy was made with macro lines that could not be "
        "converted. They still hold the old firmware's codes: correct them before the copy is "
        "loaded.\nsite1_converted.dat (2 lines)\n\n3 files were not converted:\n"
        "\"converted.dat\" is already converted for use with Version 8.053.\n"
        "\"own_copy.dat\" is already a converted copy.\n"
        f"Could not read \"missing.dat\": There is no such file.\n\nEvery file named is in {d}."),
        ["OK"])
    p.answer(s, box, "OK")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER)
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)
    p.assert_folder_holds(d, "converted.dat", "own_copy.dat", "riverside.dat",
                          "riverside_converted.dat", "site1.dat", "site1_converted.dat")
    if not p.same_bytes(f"{d}/riverside_converted.dat",
                        os.path.join(EXAMPLES, "expected", "riverside_converted.dat")):
        raise Failure("the copy there before was not replaced by the converted one, as asked")


def scenario_edited_copy(s):
    """A copy corrected by hand: the confirmation names it and asks whether to replace it; No,
    the default, answered with Return, keeps it byte for byte."""
    shutil.copy(os.path.join(EXAMPLES, "riverside.dat"), s.data)
    copy = os.path.join(s.data, "riverside_converted.dat")
    with open(copy, "wb") as f:
        f.write(b"[Macros]\r\nMacro(1)=331 332 NONE 87 ; corrected by hand\r\n")
    s.start_program([os.path.join(s.data, "riverside.dat")])
    box = p.expect_box(s, "confirm", p.TITLE, (
        "Your orginal dat file will be untouched but a copy will be made, named " + copy +
        ". A file of that name is already there and differs from the copy made now: it may have "
        "been corrected by hand, or made from an older dat file.\n\nDo you wish to replace it? "
        "Yes replaces it; No keeps it and makes no copy; Cancel ends the program."),
        ["Yes", "No", "Cancel"])
    if box.focused_button() != "No":
        raise Failure(f"the default button is {box.focused_button()!r}, not No")
    s.screenshot(f"{s.name}-confirm-screen")
    p.answer_keys(s, box, "Return")
    box = p.expect_box(s, "kept", p.TITLE, (
        f"The copy {copy} was kept as it is: it differs from the copy the conversion makes now, "
        "and nothing was written."), ["OK"])
    p.answer_keys(s, box, "Return")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER, ["Yes", "No"])
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)
    with open(copy, "rb") as f:
        if f.read() != b"[Macros]\r\nMacro(1)=331 332 NONE 87 ; corrected by hand\r\n":
            raise Failure("the copy corrected by hand was written")
    p.assert_folder_holds(s.data, "riverside.dat", "riverside_converted.dat")


def scenario_given_file_no(s):
    shutil.copy(fixture("site1.dat"), s.data)
    s.start_program([os.path.join(s.data, "site1.dat")])
    box = p.expect_box(s, "confirm", p.TITLE,
                       p.confirmation(os.path.join(s.data, "site1_converted.dat")))
    p.answer_keys(s, box, "Tab", "Return")  # No
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "site1.dat")


def scenario_file_text(s):
    os.mkdir(os.path.join(s.data, "sub"))
    with open(os.path.join(s.data, "letters.dat"), "wb") as f:
        f.write(b"[Version]\r\nHASEEPROM=0\r\n[Macros]\r\nMacro(1)=87\r\nMacro(2)=abc \xe9 87\r\n")
    s.start_program(["sub/../letters.dat"])
    box = p.expect_box(s, "confirm", p.TITLE,
                       p.confirmation(os.path.join(s.data, "letters_converted.dat")))
    p.answer(s, box, "Yes")
    text = p.UNCONVERTED_ONE + "Macro(2): ABC \u00c9 87 (upper-cased)" + p.STILL_OLD_ONE
    box = p.expect_box(s, "unconverted", p.TITLE, text, ["OK"])
    p.expect_copied(s, box, p.TITLE, text, ["OK"])
    p.answer(s, box, "OK")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER)
    with open(os.path.join(s.data, "letters_converted.dat"), "rb") as f:
        if b"\r\nMacro(2)=ABC \xc9 87\r\n" not in f.read():
            raise Failure("the copy does not hold the line upper-cased in Windows-1252")
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)
    p.assert_folder_holds(s.data, "letters.dat", "letters_converted.dat", "sub")


def fits(s, label, box):
    """The box within two thirds of the screen's height (and its title bar, which the tree counts
    in the window's height), its buttons inside the screen."""
    x, y, w, h = e2e.extents(box.node)
    sw, sh = p.screen_size(s)
    if h > sh * 2 // 3 + 40:
        raise Failure(f"box {label!r} is {h} high on a screen {sh} high")
    for button_name, button in box.buttons.items():
        bx, by, bw, bh = e2e.extents(button)
        if not (0 <= bx and bx + bw <= sw and 0 <= by and by + bh <= sh):
            raise Failure(f"box {label!r}'s button {button_name} at {bx},{by} is off the screen")
        if "showing" not in e2e.states(button):
            raise Failure(f"box {label!r}'s button {button_name} is not showing")
    log(f"box {label!r}: {w}x{h} at {x},{y} on {sw}x{sh}")
    # Every line can be reached from the keyboard: Ctrl+End scrolls the text to its end (the
    # scroll bar at its maximum), Ctrl+Home back to its start.
    bars = [b.get_value_iface() for b in e2e.descendants(box.node, "scroll bar")
            if "showing" in e2e.states(b) and b.get_value_iface() is not None]
    bars = [v for v in bars if v.get_maximum_value() > v.get_minimum_value()]
    if not bars:
        log(f"box {label!r}: its whole text shows, nothing to scroll")
        return
    if len(bars) != 1:
        raise Failure(f"box {label!r} shows {len(bars)} scroll bars with room to scroll")
    bar = bars[0]
    for key, end in (("ctrl+End", bar.get_maximum_value), ("ctrl+Home", bar.get_minimum_value)):
        e2e.keys(key)
        s.wait_for(f"the text scrolled by {key}",
                   lambda: abs(bar.get_current_value() - end()) < 1, poll=True)


def scenario_many_files(s):
    deep = os.path.join(s.data, "customers", "riverside-water-authority", "pumping-stations",
                        "north-district", "controllers-2024")
    os.makedirs(deep)
    names = [f"station-{i:02d}-main-panel.dat" for i in range(1, 41)]
    for n in names:
        shutil.copy(fixture("site1.dat"), os.path.join(deep, n))
    s.start_program([os.path.join(deep, n) for n in names])
    copies = "\n".join(n[:-4] + "_converted.dat" for n in names[:10])
    confirm_text = ("Your orginal dat files will be untouched but copies will be made, named:\n\n"
                    + copies + f"\nand 30 more.\n\nEvery file named is in {deep}.\n\n"
                    "Do you wish to continue?")
    box = p.expect_box(s, "confirm", p.TITLE, confirm_text, ["Yes", "No"])
    fits(s, "confirm", box)
    p.expect_copied(s, box, p.TITLE, confirm_text, ["Yes", "No"])
    s.screenshot(f"{s.name}-screen")
    p.answer(s, box, "Yes")
    p.expect_wait_window(s)
    box = p.expect_box(s, "summary", p.TITLE, lambda t: t.startswith(
        "No copy was made in full.\n\n40 copies were made with macro lines that could not be "
        "converted."))
    fits(s, "summary", box)
    s.screenshot(f"{s.name}-summary-screen")
    p.read_by_lines(s, box, "summary")
    p.answer_keys(s, box, "Return")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER)
    p.answer(s, box, "No")
    s.expect_exit(0)


def x_window_size(s, caption):
    """The pixel size of the program's visible X window with that caption."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{caption}$"],
                             env=s.env, capture_output=True, text=True).stdout.split()
    if len(windows) != 1:
        raise Failure(f"{len(windows)} windows are captioned {caption!r}")
    info = subprocess.run(["xwininfo", "-id", windows[0]], env=s.env, capture_output=True,
                          text=True).stdout
    return tuple(int(line.split()[-1]) for line in info.splitlines()
                 if line.strip().startswith(("Width:", "Height:")))


def scenario_scale_2(s):
    """At 200% (GDK_SCALE=2, Xft.dpi 192): each box and the please-wait window are twice their
    size in GTK's units in pixels, and the conversion goes as at 100%."""
    shutil.copy(fixture("site1.dat"), s.data)
    copy = os.path.join(s.data, "site1_converted.dat")
    s.start_program(["site1.dat"])
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy), ["Yes", "No"])
    # The box's content fills its window; the tree counts the window manager's frame in the
    # window itself.
    units = e2e.extents(e2e.children(box.node)[0])[2:]
    pixels = x_window_size(s, p.TITLE)
    if pixels != (2 * units[0], 2 * units[1]):
        raise Failure(f"the box is {pixels} pixels for {units} units: not twice")
    s.screenshot(f"{s.name}-confirm-screen")
    p.answer(s, box, "Yes")
    p.expect_wait_window(s, copy)
    box = p.expect_box(s, "unconverted", p.TITLE, lambda t: t.startswith(p.UNCONVERTED), ["OK"])
    p.answer_keys(s, box, "Return")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER)
    p.answer_keys(s, box, "Escape")
    s.expect_exit(0)


def scenario_options(s):
    for option, start in (("--help", "Usage: dat-converter [FILE...]\n"),
                          ("--version", "dat-converter ")):
        result = subprocess.run([e2e.PROGRAM, option], env=s.env, capture_output=True,
                                text=True, timeout=30)
        if result.returncode != 0 or not result.stdout.startswith(start):
            raise Failure(f"{option}: status {result.returncode}, said {result.stdout!r}")
        desktop = e2e.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and e2e.name(app) == "dat-converter":
                raise Failure(f"{option} left a program on the accessibility bus")
    log("options answered on standard output")


def scenario_wayland_scale_2(s):
    """Under a headless Wayland compositor whose output is at 200%: each box opens with its
    default button drawn marked at twice its size, and a given file is converted."""
    scenario_wayland(s)


def scenario_clipboard(s):
    """Ctrl+C in the last box outlives the program: a clipboard manager runs, and the program
    hands the box's text over to it as it ends."""
    keeper_log = os.path.join(s.work, "keeper.log")
    with open(keeper_log, "w") as out:
        s.spawn([os.environ["CLIPBOARD_KEEPER"]], stdout=out, stderr=subprocess.STDOUT)

    def said(line):
        with open(keeper_log) as f:
            return line in f.read()

    s.wait_for("the clipboard manager", lambda: said("ready\n"), poll=True)
    shutil.copy(fixture("site1.dat"), s.data)
    s.start_program(["site1.dat"])
    text = p.confirmation(os.path.join(s.data, "site1_converted.dat"))
    box = p.expect_box(s, "confirm", p.TITLE, text, ["Yes", "No"])
    p.expect_copied(s, box, p.TITLE, text, ["Yes", "No"])
    p.answer_keys(s, box, "n")
    s.expect_exit(0)
    s.wait_for("the clipboard handed over", lambda: said("kept "), poll=True)
    kept = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=s.env,
                          capture_output=True, text=True, timeout=10).stdout
    rule = "-" * 27
    expected = f"{rule}\n{p.TITLE}\n{rule}\n{text}\n{rule}\nYes   No   \n{rule}\n"
    if kept != expected:
        raise Failure(f"after the program the clipboard holds {kept!r}, not {expected!r}")
    p.assert_folder_holds(s.data, "site1.dat")


def scenario_wayland(s):
    shutil.copy(fixture("site1.dat"), s.data)
    copy = os.path.join(s.data, "site1_converted.dat")
    s.start_program(["site1.dat"])
    p.expect_splash(s)
    box = p.expect_box(s, "confirm", p.TITLE, p.confirmation(copy), ["Yes", "No"])
    p.answer(s, box, "Yes")
    p.expect_wait_window(s)
    box = p.expect_box(s, "unconverted", p.TITLE, p.UNCONVERTED
                       + "Macro(7): 87 JUMP 88\nMacro(10): 87  88" + p.STILL_OLD, ["OK"])
    p.answer(s, box, "OK")
    box = p.expect_box(s, "another", p.TITLE, p.ANOTHER, ["Yes", "No"])
    if not p.same_bytes(copy, fixture("site1_converted.golden.dat")):
        raise Failure("the copy differs from the golden")
    p.answer(s, box, "No")
    s.expect_exit(0)
    # The session has no X display at all: the program ran on Wayland itself, not through
    # XWayland.
    if "DISPLAY" in s.env:
        raise Failure("the Wayland session had an X display")


SCREENS = {"many_files": "1366x768", "scale_2": "2560x1600", "wayland_scale_2": "1280x800"}


def main():
    if len(sys.argv) != 2 or f"scenario_{sys.argv[1]}" not in globals():
        print(__doc__, file=sys.stderr)
        return 2
    scenario = sys.argv[1]
    try:
        scaled = scenario.endswith("scale_2")
        wayland = scenario.startswith("wayland")
        with e2e.Session(scenario, screen=SCREENS.get(scenario, "1280x1024"),
                         wayland=wayland, scale=2 if scaled else None,
                         xft_dpi=192 if scaled and not wayland else None) as session:
            globals()[f"scenario_{scenario}"](session)
    except Failure:
        return 1
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
