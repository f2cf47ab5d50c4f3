#!/usr/bin/python3
"""End-to-end test of the settings program: the real binary in a real X server, used as a person
uses it, with the file on disk checked byte for byte.

    e2e_settings.py working-dir --program BUILD/src/settings_gui --out DIR
        The normal build: started in an empty folder, it works on that folder's config.json.
    e2e_settings.py mode-list --program BUILD/src/settings_gui --out DIR
        The mode list: marks on shared hotkeys and faulty records read on the accessibility
        bus, modes moved by the context menu and by a drag, and the saved order.
    e2e_settings.py record-keys --program BUILD/src/settings_gui --out DIR
        A hotkey recorded with real key presses, from the Hotkey entry's context menu reached by
        keyboard and from the record button, read on the accessibility bus, updated and saved.
    e2e_settings.py follow-file --program BUILD/src/settings_gui --out DIR
        The open window follows config.json as a text editor saves it (a new file renamed over
        it), mode by mode: the editor's changes join the window's unsaved edits, a save writes
        both without asking, and a mode changed on both sides is marked and asked about.
    e2e_settings.py form-conflict --program BUILD/src/settings_gui --out DIR
        Fields typed into the form that a text editor changes too before Update: Update asks,
        and Keep Theirs keeps the editor's text in the list, the form and, after Save, the file.
    e2e_settings.py taken-hotkeys --program BUILD/src/settings_gui --holder HOTKEY_HOLDER --out DIR
        Hotkeys another program on the X desktop holds (hotkey_holder, from the test build):
        the Hotkey cell of a mode whose hotkey is held says so on the accessibility bus, and so
        does the form's entry for a typed one; a hotkey let go of loses its mark, and one taken
        meanwhile gets one, once the window is activated again.
    e2e_settings.py packaged --archive-dir PACKAGE_BUILD --out DIR
        The packaged build: the archive is unpacked, and the program, started from another
        folder, works on the config.json of its own resource directory; a copy of the program
        without that directory falls back to the folder it is started from.
    e2e_settings.py wayland --program BUILD/src/settings_gui --out DIR
        A Wayland session with no X server (headless Weston): the program, started as a desktop
        launcher starts it, runs on Qt's Wayland platform, lists the modes, adds one and saves;
        no hotkey is marked as held by another program, which a Wayland desktop does not tell.
    e2e_settings.py installed --archive-dir PACKAGE_BUILD --out DIR
        `cmake --install` of the packaged build: its menu entry is valid, names the installed
        program by its absolute path and the installed icon; started by that entry in a Wayland
        session, the program lists the modes of its own config.json.
    e2e_settings.py upgrade --archive-dir PACKAGE_BUILD --out DIR
        Installs and archives over earlier ones keep the user's config.json: `cmake --install`
        puts the example in place only where there is none (and none in a DESTDIR stage), and the
        archive unpacked over an older folder leaves it as it was. Needs no display.

Needs Debian's xvfb, weston, dbus, at-spi2-core, python3-pyatspi, python3-xlib and
desktop-file-utils, run with /usr/bin/python3. Everything it starts is ended on exit; hard
deadlines bound every wait.
"""

import argparse
import glob
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_ROOT = os.path.dirname(os.path.dirname(HERE))
ICON_SOURCE = os.path.join(SOURCE_ROOT, "resources", "icons", "settings_gui.svg")
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree

try:
    from desktop import (Desktop, DesktopError, become_subreaper, die_with_parent, is_running,
                         process_stat_field, read_line, stop_process_group)
    from window_driver import DriverError, Keyboard, SettingsWindow, poll
except ImportError as error:
    sys.exit(f"E2E FAILED: a Python module is missing ({error}). The test needs Debian's "
             "python3-pyatspi and python3-xlib and runs under /usr/bin/python3; "
             "scripts/install-deps.sh test installs them.")

LAUNCH_BUTTON = "\U0001F680 Save & Launch Hotkey Service"
SAVED = ("Success", "Configuration saved to config.json!")
LAUNCHED = ("Launched", "Hotkey service has been started in the background.\n"
                        "You can find its icon in your system tray.")
# The note on a hotkey that another program on the desktop holds.
HELD_ELSEWHERE = "Another program on this desktop uses this hotkey."
# Characters typed that a plain US keyboard map lacks.
EXTRA_CHARACTERS = "\u00fc\u00df\U0001F600"

# A stand-in for the hotkey service. It notes how it was started and what config.json held at
# that moment (so the save is known to have come first), then stays alive as a service would.
STAND_IN = """#!/bin/sh
here=$(dirname "$0")
cp "$here/config.json" "$here/service-saw-config.json" 2>/dev/null || :
printf '%s\\n%s\\n%s\\n%s\\n' "$$" "$0" "$#" "$(pwd -P)" > "$here/service-started.tmp"
mv "$here/service-started.tmp" "$here/service-started"
exec sleep 300
"""


class Failure(AssertionError):
    pass


def step(text):
    print(f"-- {text}", flush=True)


def check(condition, message):
    if not condition:
        raise Failure(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return os.path.realpath(path)


def written_form(document):
    """The form the program writes: ASCII with lowercase \\u escapes (surrogate pairs beyond
    U+FFFF), two-space indentation, members in order, no final line break. Python's json module
    writes exactly this with these options."""
    return json.dumps(document, indent=2, ensure_ascii=True).encode("ascii")


def write_document(path, document):
    """Writes `document` at `path` in the written form, in place."""
    with open(path, "wb") as f:
        f.write(written_form(document))


def save_like_an_editor(path, document):
    """Saves `document` at `path` as many text editors do: into a new file beside it, which is
    then renamed over it, so that the path names another file from then on."""
    temporary = path + ".tmp~"
    with open(temporary, "wb") as f:
        f.write(written_form(document))
        f.flush()
        os.fsync(f.fileno())
    os.replace(temporary, path)


def install_stand_in(folder):
    path = os.path.join(folder, "main_hotkeys")
    with open(path, "w") as f:
        f.write(STAND_IN)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


class StandIn:
    """What the stand-in service noted when it started in `folder`."""

    def __init__(self, folder):
        self.folder = folder
        self.record = os.path.join(folder, "service-started")
        self.pid = None

    def started(self):
        return os.path.exists(self.record)

    def read(self):
        with open(self.record) as f:
            pid, argv0, argc, cwd = f.read().splitlines()
        self.pid = int(pid)
        return argv0, int(argc), cwd

    def saw_config(self):
        return read_bytes(os.path.join(self.folder, "service-saw-config.json"))

    def stop(self):
        if self.pid is None and self.started():
            self.read()
        if self.pid is None:
            return
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            return
        try:  # it is this process's child once orphaned (a subreaper): reap it
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass


class Holder:
    """hotkey_holder holding `hotkey` on the desktop as another program would, until let go."""

    def __init__(self, program, desktop, hotkey):
        self.hotkey = hotkey
        self.process = subprocess.Popen([program, hotkey], env=desktop.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        start_new_session=True, preexec_fn=die_with_parent)
        what = f"hotkey_holder {hotkey}"
        try:
            said = read_line(self.process.stdout, time.monotonic() + 15, what)
        except DesktopError as error:
            raise Failure(str(error)) from None
        check_equal(said, "held", f"what {what} said")

    def let_go(self):
        """Closes the holder's standard input: it lets go, and ends."""
        step(f"the other program lets go of {self.hotkey!r}")
        self.process.stdin.close()
        try:
            status = self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure(f"hotkey_holder {self.hotkey} did not end after its input closed")
        check_equal(status, 0, f"hotkey_holder {self.hotkey}'s exit status")

    def stop(self):
        if self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        stop_process_group(self.process)


class Run:
    """One run of the program on the shared desktop, with a failure report and a clean end.
    The accessibility library keeps its first bus for the life of the process, so every run of
    a test process uses one desktop."""

    def __init__(self, desktop, keyboard, out, name):
        self.desktop = desktop
        self.keyboard = keyboard
        self.out = out
        self.name = name
        self.window = None
        self.stand_ins = []
        self.holders = []
        self.files = []

    def start(self, program, cwd, argv=None):
        log = os.path.join(self.out, f"{self.name}-program.log")
        self.window = SettingsWindow(self.desktop, self.keyboard, program, cwd, log, argv)
        return self.window

    def watch_stand_in(self, folder):
        stand_in = StandIn(folder)
        self.stand_ins.append(stand_in)
        return stand_in

    def hold(self, program, hotkey):
        """Another program holds `hotkey` from now on (until let go or the run ends)."""
        step(f"another program holds {hotkey!r}")
        holder = Holder(program, self.desktop, hotkey)
        self.holders.append(holder)
        return holder

    def watch_file(self, path):
        """A file whose bytes at a failure go into the report."""
        self.files.append(path)

    def fail_report(self):
        if self.window is not None:
            print(self.window.report(), file=sys.stderr)
        for path in self.files:
            try:
                content = read_bytes(path)
            except OSError as error:
                print(f"{path} at the failure: {error}", file=sys.stderr)
                continue
            print(f"{path} at the failure ({len(content)} bytes):\n"
                  f"{content.decode(errors='replace')}", file=sys.stderr)
        shot = os.path.join(self.out, f"{self.name}-failure.png")
        try:
            self.desktop.screenshot(shot)
            print(f"the screen at the failure: {shot}", file=sys.stderr)
        except Exception as error:
            print(f"(no screenshot: {error})", file=sys.stderr)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None and issubclass(kind, Exception):
            self.fail_report()
        if self.window is not None:
            self.window.close()
        for stand_in in self.stand_ins:
            stand_in.stop()
        for holder in self.holders:
            holder.stop()
        return False


def check_platform(window, session):
    """The program runs on Qt's platform for the session: xcb for X11, wayland for Wayland."""
    plugins = window.platform_plugins()
    wayland = [name for name in plugins if name.startswith("libqwayland")]
    xcb = [name for name in plugins if name.startswith("libqxcb")]
    if session == "wayland":
        check(wayland and not xcb, f"not on the Wayland platform; platform plugins: {plugins}")
    else:
        check(xcb and not wayland, f"not on the X11 platform; platform plugins: {plugins}")
    step(f"the program runs on {', '.join(plugins)}")


def check_window_icon(window, title):
    """The X window titled `title` carries the program's icon (_NET_WM_ICON) at 16 and 32 px,
    each of them drawn, not blank."""
    icons = window.window_icon_sizes(title)
    for size in ((16, 16), (32, 32)):
        check(size in icons, f"the window {title!r} has no {size[0]} px icon: {sorted(icons)}")
        check(0.25 < icons[size] < 1.0, f"the {size[0]} px icon of {title!r} is blank or has "
              f"no transparent ground ({icons[size]:.0%} drawn)")


def add_mode(window, name, hotkey, prompt, rows_after):
    step(f"add the mode {name!r}")
    window.fill("Name:", name)
    window.fill("Hotkey:", hotkey)
    window.fill("Prompt:", prompt)
    window.press_button("Add New")
    poll(lambda: window.rows() == rows_after, f"the list to show {rows_after}")
    poll(lambda: window.form() == ("", "", ""), "the form to be cleared after Add New")
    window.expect_no_dialog()


def close_menu(window, keyboard):
    """Esc closes an open context menu; the program then shows only its window."""
    keyboard.press("Escape")
    poll(lambda: not window.popup_menus(), "the context menu to close")


def save(window):
    step("save to JSON")
    window.press_button("Save to JSON")
    window.expect_dialog(*SAVED)


def launch(window, stand_in, expected_argv0, expected_cwd, expected_file):
    """Save & Launch: Success, then Launched while the service runs, then the program exits 0."""
    step("save & launch the hotkey service")
    window.press_button(LAUNCH_BUTTON)
    window.expect_dialog(*SAVED)
    message, alert = window.wait_for_dialog(LAUNCHED[0])
    check_equal(message, LAUNCHED[1], "the Launched message")
    poll(stand_in.started, "the stand-in service to start")
    argv0, argc, cwd = stand_in.read()
    check_equal(argv0, expected_argv0, "the service's command line (its own path)")
    check_equal(argc, 0, "the number of arguments the service got")
    check_equal(cwd, expected_cwd, "the service's working directory")
    check_equal(stand_in.saw_config(), expected_file,
                "config.json as the service found it when it started")
    check(process_stat_field(stand_in.pid, 3) != str(window.process.pid),
          "the service is still a child of the settings program")
    window.answer(alert, "OK")
    step("the settings program exits with status 0, the service runs on")
    check_equal(window.wait_for_exit(), 0, "the settings program's exit status")
    check(is_running(stand_in.pid), f"the stand-in service (pid {stand_in.pid}) is not running "
          "after the settings program exited")


def scenario_working_dir(args, desktop, keyboard):
    """The normal build works on the config.json of the folder it is started in."""
    out = fresh_dir(os.path.join(args.out, "working-dir"))
    work = fresh_dir(os.path.join(out, "empty-folder"))
    config = os.path.join(work, "config.json")
    with Run(desktop, keyboard, out, "working-dir") as run:
        window = run.start(args.program, work)

        step("start in an empty folder: the not-found error comes before the window")
        message, alert = window.wait_for_dialog("Error")
        check_equal(message, f"config.json not found at {config}!", "the not-found message")
        check(not window.main_window_showing(), "the window shows before the error is answered")
        check_platform(window, "x11")
        step("the error dialog and the main window carry the program's icon")
        check_window_icon(window, "Error")
        window.answer(alert, "OK")
        window.wait_for_main_window()
        check_window_icon(window, "Hotkey Settings Manager")
        check_equal(window.headings(), ["Mode Name", "Hotkey"], "the list's headings")
        check_equal(window.rows(), [], "the list after a missing config.json")
        check_equal(window.form(), ("", "", ""), "the form at start")

        step("Add New with an empty name is refused")
        window.press_button("Add New")
        window.expect_dialog("Warning", "Mode Name cannot be empty.")
        check_equal(window.rows(), [], "the list after a refused Add")

        add_mode(window, "Translate", "ctrl+alt+t",
                 "\n  Translate the selected text into English.  \n\n",
                 [("Translate", "ctrl+alt+t")])
        add_mode(window, "Summarize", "ctrl+alt+s", "Summarize the selected text.\nKeep it short.",
                 [("Translate", "ctrl+alt+t"), ("Summarize", "ctrl+alt+s")])

        step("select 'Translate': the form shows it, its prompt trimmed")
        window.select_row("Translate")
        poll(lambda: window.form() == ("Translate", "ctrl+alt+t",
                                       "Translate the selected text into English."),
             "the form to show the selected mode")

        step("update it: new name, hotkey and prompt")
        new_prompt = "Translate the selected text into German (Gr\u00fc\u00dfe \U0001F600)."
        window.fill("Name:", "Translate (DE)")
        window.fill("Hotkey:", "ctrl+shift+d")
        window.fill("Prompt:", new_prompt)
        window.press_button("Update Selected")
        poll(lambda: window.rows() == [("Translate (DE)", "ctrl+shift+d"),
                                       ("Summarize", "ctrl+alt+s")],
             "the list to show the updated mode in its place")
        check_equal(window.selected_rows(), [], "the selection after Update")
        check_equal(window.form(), ("Translate (DE)", "ctrl+shift+d", new_prompt),
                    "the form after Update")

        step("delete 'Summarize', answering No first, then Yes")
        window.select_row("Summarize")
        window.press_button("Delete Selected")
        question = ("Confirm Delete", "Are you sure you want to delete the 'Summarize' mode?")
        window.expect_dialog(*question, answer="No")
        check_equal(len(window.rows()), 2, "the number of modes after answering No")
        check_equal(window.selected_rows(), [1], "the selection after answering No")
        window.press_button("Delete Selected")
        window.expect_dialog(*question, answer="Yes")
        poll(lambda: window.rows() == [("Translate (DE)", "ctrl+shift+d")],
             "the list without 'Summarize'")
        poll(lambda: window.form() == ("", "", ""), "the form to be cleared after Delete")
        check(not os.path.exists(config), "config.json was written before Save")

        save(window)
        expected = (b'{\n'
                    b'  "api_key": "",\n'
                    b'  "modes": [\n'
                    b'    {\n'
                    b'      "name": "Translate (DE)",\n'
                    b'      "hotkey": "ctrl+shift+d",\n'
                    b'      "prompt": "Translate the selected text into German '
                    b'(Gr\\u00fc\\u00dfe \\ud83d\\ude00)."\n'
                    b'    }\n'
                    b'  ]\n'
                    b'}')
        check_equal(read_bytes(config), expected, "config.json after Save")

        step("a text editor sets the api_key while the window is open: the next save keeps it")
        expected = expected.replace(b'"api_key": ""', b'"api_key": "set-in-an-editor"')
        with open(config, "wb") as f:
            f.write(expected)

        add_mode(window, "Fix Grammar", "ctrl+alt+g", "Fix the grammar.\nKeep the tone.\n",
                 [("Translate (DE)", "ctrl+shift+d"), ("Fix Grammar", "ctrl+alt+g")])
        fix_grammar = (b'    {\n'
                       b'      "name": "Fix Grammar",\n'
                       b'      "hotkey": "ctrl+alt+g",\n'
                       b'      "prompt": "Fix the grammar.\\nKeep the tone."\n'
                       b'    }')
        expected = expected.replace(b'    }\n  ]\n}', b'    },\n' + fix_grammar + b'\n  ]\n}')
        install_stand_in(work)
        stand_in = run.watch_stand_in(work)
        launch(window, stand_in, os.path.join(work, "main_hotkeys"), work, expected)
        check_equal(read_bytes(config), expected, "config.json after Save & Launch")


def scenario_mode_list(args, desktop, keyboard):
    """The list marks shared hotkeys and a faulty record on the accessibility bus, and modes
    move by the context menu (mouse and keyboard) and by dragging; a save writes the new order
    and nothing else."""
    out = fresh_dir(os.path.join(args.out, "mode-list"))
    work = fresh_dir(os.path.join(out, "work"))
    config = os.path.join(work, "config.json")
    translate = {"name": "Translate", "hotkey": "Ctrl+Alt+T", "prompt": "Into English.",
                 "model": "fast", "tags": ["text", 2]}
    summarize = {"name": "Summarize", "hotkey": "ctrl+alt+s", "prompt": "Make it short."}
    tidy = {"name": "Tidy Up", "hotkey": "alt + ctrl + t", "prompt": "Tidy the \u00e9 text."}
    reply = {"name": "Reply", "hotkey": "ctrl+alt+r", "prompt": "Reply politely."}
    broken = {"name": "Broken", "prompt": "It lost its hotkey."}
    document = {"api_key": "sk-test", "theme": {"dark": True},
                "modes": [translate, summarize, tidy, reply, broken], "version": 3}
    write_document(config, document)

    def order(*modes):
        return [(mode["name"], mode.get("hotkey", "")) for mode in modes]

    with Run(desktop, keyboard, out, "mode-list") as run:
        window = run.start(args.program, work)
        step("the faulty record is named by the start-up warning")
        fault = "Mode 5: has no hotkey"
        window.expect_dialog(
            "Warning",
            "Some modes in config.json are not as the window expects. The list marks each with "
            "a warning sign beside its name, and the mark's tooltip says what is wrong:\n"
            f"{fault}\n\nAll of them are kept in the file unchanged. \"Update Selected\" "
            "changes only the fields you edit, and trims white space around the prompt.")
        window.wait_for_main_window()
        check_equal(window.rows(), order(translate, summarize, tidy, reply, broken),
                    "the list at start")

        step("the shared hotkey and the faulty record are described on the bus")
        check_equal(window.descriptions(),
                    [("", "Also used by: Tidy Up"), ("", ""), ("", "Also used by: Translate"),
                     ("", ""), (fault, "")],
                    "the cells' accessible descriptions (name, hotkey) by row")

        step("right click 'Reply', Move Up: it moves, stays selected, the form keeps an edit")
        window.select_row("Reply")
        poll(lambda: window.form() == ("Reply", "ctrl+alt+r", "Reply politely."),
             "the form to show 'Reply'")
        window.fill("Hotkey:", "ctrl+alt+x")  # never applied: the file keeps the old hotkey
        window.click(window.cell(3, 0), button=3)
        window.choose_from_menu(downs=1)
        poll(lambda: window.rows() == order(translate, summarize, reply, tidy, broken),
             "'Reply' to move up one row")
        check_equal(window.selected_rows(), [2], "the selection after Move Up")
        check_equal(window.form(), ("Reply", "ctrl+alt+x", "Reply politely."),
                    "the form after Move Up")

        # The toolkit opens a context menu from the keyboard with the Menu key.
        step("select the first mode, Menu key, Down, Return: Move Up is disabled there, "
             "Move Down moves it")
        window.select_row("Translate")
        keyboard.press("Menu")
        window.choose_from_menu(downs=1)
        poll(lambda: window.rows() == order(summarize, translate, reply, tidy, broken),
             "'Translate' to move down one row")
        check_equal(window.selected_rows(), [1], "the selection after Move Down")
        check_equal(window.descriptions()[1], ("", "Also used by: Tidy Up"),
                    "the moved mode's descriptions")

        # Shift+F10 is the other keyboard way to a context menu. The menu is not in the
        # accessible tree, but a screen reader hears it open, with its items, and hears the item
        # the keyboard moves to.
        step("select the first mode, Shift+F10: a screen reader hears the menu with Move Up "
             "disabled and Move Down enabled, then Down announces Move Down; Return moves it")
        window.select_row("Summarize")
        with window.bus_events() as events:
            menu = events.wait_for_after(
                lambda: keyboard.press("F10", shift=True),
                lambda e: e.get("role") == "popup menu" and e["detail"] == 1,
                "the context menu to be announced as shown",
                undo=lambda: close_menu(window, keyboard))
            check_equal(menu["items"], [("Move Up", False), ("Move Down", True)],
                        "the announced menu items and whether each is enabled")
            check(window.popup_menus(), "the announced menu is not on the screen")
            keyboard.press("Down")
            focused = events.wait_for(lambda e: e["type"] == "focus:" and
                                      e.get("role") == "menu item",
                                      "a menu item to be announced as focused")
            check_equal((focused["name"], focused["enabled"]), ("Move Down", True),
                        "the menu item announced after Down")
            keyboard.press("Return")
            poll(lambda: not window.popup_menus(), "the context menu to close")
        poll(lambda: window.rows() == order(translate, summarize, reply, tidy, broken),
             "'Summarize' to move down one row")
        check_equal(window.selected_rows(), [1], "the selection after Move Down")

        step("drag 'Tidy Up' and drop it between the first two rows")
        first = window.box(window.cell(0, 0))
        # A little below the line between the first two rows: before the second one.
        window.drag(window.cell(3, 0), (first[0] + first[2] // 2, first[1] + first[3] + 2))
        poll(lambda: window.rows() == order(translate, tidy, summarize, reply, broken),
             "'Tidy Up' to stand second")
        check_equal(window.selected_rows(), [1], "the selection after the drop")

        save(window)
        moved = dict(document, modes=[translate, tidy, summarize, reply, broken])
        check_equal(read_bytes(config), written_form(moved), "config.json after the moves")


def scenario_record_keys(args, desktop, keyboard):
    """A hotkey recorded with real key presses: the record button is on the bus by its name,
    "Record Keys..." is reached by keyboard in the Hotkey entry's context menu, the entry says
    that it waits for keys, a hotkey another mode uses is named at once, Esc puts the text back,
    and Update and a save store the recorded hotkey as the entry shows it."""
    import pyatspi
    from Xlib import XK

    from window_driver import text_of

    out = fresh_dir(os.path.join(args.out, "record-keys"))
    work = fresh_dir(os.path.join(out, "work"))
    config = os.path.join(work, "config.json")
    translate = {"name": "Translate", "hotkey": "ctrl+alt+t", "prompt": "Into English."}
    summarize = {"name": "Summarize", "hotkey": "ctrl+alt+s", "prompt": "Make it short."}
    document = {"api_key": "sk-test", "modes": [translate, summarize]}
    write_document(config, document)
    waiting = "Press the keys\u2026 (Esc cancels)"
    alt = keyboard.x.keysym_to_keycode(XK.string_to_keysym("Alt_L"))

    with Run(desktop, keyboard, out, "record-keys") as run:
        window = run.start(args.program, work)
        window.wait_for_main_window()
        hotkey = window.field("Hotkey:")

        step("the record button is on the bus inside the Hotkey entry, named 'Record Keys'")
        button = window.find("push button", "Record Keys", within=hotkey)

        step("select 'Summarize', click into the Hotkey entry, Shift+F10, Up, Return: "
             "'Record Keys\u2026' starts a recording")
        window.select_row("Summarize")
        poll(lambda: window.form() == ("Summarize", "ctrl+alt+s", "Make it short."),
             "the form to show 'Summarize'")
        window.click(hotkey)
        poll(lambda: hotkey.getState().contains(pyatspi.STATE_FOCUSED),
             "the Hotkey entry to take the keyboard focus")
        def open_menu_and_go_up():
            keyboard.press("F10", shift=True)
            poll(lambda: window.popup_menus(), "the entry's context menu to open")
            keyboard.press("Up")

        with window.bus_events() as events:
            focused = events.wait_for_after(
                open_menu_and_go_up,
                lambda e: e["type"] == "focus:" and e.get("role") == "menu item",
                "a menu item to be announced as focused",
                undo=lambda: close_menu(window, keyboard))
            check_equal(focused["name"], "Record Keys\u2026", "the menu item after Up")
            keyboard.press("Return")
            poll(lambda: not window.popup_menus(), "the context menu to close")
        poll(lambda: hotkey.description == waiting,
             f"the entry to say it waits for keys (it says {hotkey.description!r})")
        check_equal(text_of(hotkey), "", "the entry's text while it records")

        step("Ctrl+Alt+T: the entry holds 'ctrl+alt+t' and names 'Translate' at once")
        keyboard.tap(keyboard.x.keysym_to_keycode(XK.XK_t), (keyboard.control, alt))
        poll(lambda: text_of(hotkey) == "ctrl+alt+t",
             f"the entry to hold 'ctrl+alt+t' (it holds {text_of(hotkey)!r})")
        poll(lambda: hotkey.description == "Also used by: Translate",
             f"the entry's description (it is {hotkey.description!r})")
        check_equal(window.rows(), [("Translate", "ctrl+alt+t"), ("Summarize", "ctrl+alt+s")],
                    "the list before Update")

        step("the record button, then Esc: the entry gets its text back")
        window.click(button)
        poll(lambda: hotkey.description == waiting, "the entry to wait for keys again")
        keyboard.press("Escape")
        poll(lambda: text_of(hotkey) == "ctrl+alt+t", "the entry to get its text back")

        step("the record button, then Ctrl+Shift+Page_Up, Update Selected")
        window.click(button)
        poll(lambda: hotkey.description == waiting, "the entry to wait for keys again")
        keyboard.tap(keyboard.x.keysym_to_keycode(XK.string_to_keysym("Prior")),
                     (keyboard.control, keyboard.shift))
        poll(lambda: text_of(hotkey) == "ctrl+shift+page_up",
             f"the entry to hold 'ctrl+shift+page_up' (it holds {text_of(hotkey)!r})")
        check_equal(hotkey.description, "", "the entry's description for an unshared hotkey")
        window.press_button("Update Selected")
        poll(lambda: window.rows() == [("Translate", "ctrl+alt+t"),
                                       ("Summarize", "ctrl+shift+page_up")],
             "the list to show the recorded hotkey")
        save(window)
        summarize["hotkey"] = "ctrl+shift+page_up"
        check_equal(read_bytes(config), written_form(document), "config.json after the save")


def scenario_follow_file(args, desktop, keyboard):
    """While the window is open, it follows config.json as a text editor saves it, mode by mode:
    the editor's changes show in the list beside the window's unsaved edit, with no question, and
    a save writes both without asking. A mode changed both in the window and in the file keeps
    the window's version, is marked in the list, and the save asks before it overwrites the
    file's."""
    out = fresh_dir(os.path.join(args.out, "follow-file"))
    work = fresh_dir(os.path.join(out, "work"))
    config = os.path.join(work, "config.json")
    a = {"name": "A", "hotkey": "ctrl+alt+a", "prompt": "Answer the question."}
    b = {"name": "B", "hotkey": "ctrl+alt+b", "prompt": "Be brief."}
    c = {"name": "C", "hotkey": "ctrl+alt+c", "prompt": "Check the spelling."}
    document = {"api_key": "k", "modes": [a, b, c]}
    write_document(config, document)
    both_changed = "Another program changed this mode too"

    def marked():
        """The rows whose name cell says that the file changed them too."""
        return [name for (name, _), (note, _) in zip(window.rows(), window.descriptions())
                if both_changed in note]

    def edited_on_disk(change):
        """config.json as it is now, changed by `change` and saved as a text editor saves."""
        edited = json.loads(read_bytes(config))
        change(edited["modes"])
        save_like_an_editor(config, edited)

    with Run(desktop, keyboard, out, "follow-file") as run:
        run.watch_file(config)
        step("start on a config.json with the modes A, B and C")
        window = run.start(args.program, work)
        window.wait_for_main_window()
        window.expect_no_dialog()
        check_equal(window.rows(), [("A", "ctrl+alt+a"), ("B", "ctrl+alt+b"), ("C", "ctrl+alt+c")],
                    "the list at start")

        step("select 'A', give it the hotkey ctrl+shift+a, Update Selected; nothing saved yet")
        window.select_row("A")
        poll(lambda: window.form() == ("A", "ctrl+alt+a", a["prompt"]), "the form to show 'A'")
        window.fill("Hotkey:", "ctrl+shift+a")
        window.press_button("Update Selected")
        poll(lambda: window.rows() == [("A", "ctrl+shift+a"), ("B", "ctrl+alt+b"),
                                       ("C", "ctrl+alt+c")],
             "the list to show A's new hotkey")
        check_equal(read_bytes(config), written_form(document), "config.json before any save")

        step("a text editor saves config.json with C's hotkey changed and a mode D added")
        d = {"name": "D", "hotkey": "ctrl+alt+d", "prompt": "Draft a reply."}

        def change_c_add_d(modes):
            modes[2]["hotkey"] = "ctrl+alt+x"
            modes.append(d)
        edited_on_disk(change_c_add_d)

        step("the list follows the file: C's new hotkey and D join A's unsaved edit")
        followed = [("A", "ctrl+shift+a"), ("B", "ctrl+alt+b"), ("C", "ctrl+alt+x"),
                    ("D", "ctrl+alt+d")]
        poll(lambda: window.rows() == followed,
             f"the list to follow the editor's save, showing {followed}", timeout=10.0)
        check_equal(window.form(), ("A", "ctrl+shift+a", a["prompt"]),
                    "the form after the list followed the file")
        window.expect_no_dialog()
        check_equal(marked(), [], "the rows marked as changed by both")

        step("Save to JSON writes the window's edit and the editor's, without a question")
        save(window)
        a["hotkey"] = "ctrl+shift+a"
        c["hotkey"] = "ctrl+alt+x"
        expected = dict(document, modes=[a, b, c, d])
        check_equal(read_bytes(config), written_form(expected),
                    "config.json after saving the followed list")

        step("both change 'B': the window to ctrl+alt+w (updated, not saved), the editor to "
             "ctrl+alt+e")
        window.select_row("B")
        poll(lambda: window.form() == ("B", "ctrl+alt+b", b["prompt"]), "the form to show 'B'")
        window.fill("Hotkey:", "ctrl+alt+w")
        window.press_button("Update Selected")
        both = [("A", "ctrl+shift+a"), ("B", "ctrl+alt+w"), ("C", "ctrl+alt+x"),
                ("D", "ctrl+alt+d")]
        poll(lambda: window.rows() == both, "the list to show B's new hotkey")
        check_equal(read_bytes(config), written_form(expected), "config.json before the next save")

        def change_b(modes):
            modes[1]["hotkey"] = "ctrl+alt+e"
        edited_on_disk(change_b)

        step("the list keeps the window's 'B' and marks it as changed by another program too")
        poll(lambda: both_changed in window.description_of("B"),
             f"the row 'B' to be described with {both_changed!r}", timeout=10.0)
        check_equal(window.rows(), both, "the list after the editor changed 'B' too")
        check_equal(marked(), ["B"], "the rows marked as changed by both")
        window.expect_no_dialog()

        step("Save to JSON asks before it replaces the editor's 'B'; Keep Mine saves the "
             "window's")
        window.press_button("Save to JSON")
        message, alert = window.wait_for_dialog("Confirm Save")
        check(message.startswith("config.json was changed by another program since it was "
                                 "opened") and "'B'" in message,
              f"the question before the save does not name 'B' as changed by another program: "
              f"{message!r}")
        window.answer(alert, "Keep Mine")
        window.expect_dialog(*SAVED)
        b["hotkey"] = "ctrl+alt+w"
        check_equal(read_bytes(config), written_form(expected),
                    "config.json after saving over the editor's 'B'")
        check_equal(window.rows(), both, "the list after the save")


def scenario_form_conflict(args, desktop, keyboard):
    """The user types a new hotkey and prompt for 'Fix Grammar'; a text editor saves other ones
    before Update. Update asks, naming the mode and the fields and showing the editor's version,
    with the whole question on the accessibility bus; Keep Theirs keeps the editor's hotkey in
    the list, both in the form, and Save writes them."""
    out = fresh_dir(os.path.join(args.out, "form-conflict"))
    work = fresh_dir(os.path.join(out, "work"))
    config = os.path.join(work, "config.json")
    translate = {"name": "Translate", "hotkey": "ctrl+alt+t", "prompt": "Translate this."}
    fix = {"name": "Fix Grammar", "hotkey": "ctrl+alt+g", "prompt": "Fix the grammar."}
    document = {"api_key": "k", "modes": [translate, fix]}
    write_document(config, document)

    with Run(desktop, keyboard, out, "form-conflict") as run:
        run.watch_file(config)
        step("start on a config.json with 'Translate' and 'Fix Grammar'")
        window = run.start(args.program, work)
        window.wait_for_main_window()
        window.expect_no_dialog()

        step("select 'Fix Grammar' and type a new hotkey and prompt into the form")
        window.select_row("Fix Grammar")
        poll(lambda: window.form() == ("Fix Grammar", "ctrl+alt+g", fix["prompt"]),
             "the form to show 'Fix Grammar'")
        window.fill("Hotkey:", "ctrl+alt+m")
        window.fill("Prompt:", "Fix it my way.")

        step("a text editor saves config.json with another hotkey and prompt for 'Fix Grammar'")
        theirs = dict(fix, hotkey="ctrl+alt+e", prompt="Fix it their way.\nThen stop.")
        save_like_an_editor(config, dict(document, modes=[translate, theirs]))
        followed = [("Translate", "ctrl+alt+t"), ("Fix Grammar", "ctrl+alt+e")]
        poll(lambda: window.rows() == followed, f"the list to follow the editor's save, showing "
             f"{followed}", timeout=10.0)
        check_equal(window.form(), ("Fix Grammar", "ctrl+alt+m", "Fix it my way."),
                    "the form after the list followed the file")
        window.expect_no_dialog()

        step("Update Selected asks whose hotkey and prompt to keep")
        window.press_button("Update Selected")
        message, alert = window.wait_for_dialog("Confirm Update")
        expected = ("Another program changed the hotkey and the prompt of the mode 'Fix Grammar' "
                    "in config.json after the form showed it, and you edited them in the form "
                    "too.\nThe other program's version: named 'Fix Grammar', with the hotkey "
                    "'ctrl+alt+e' and the prompt 'Fix it their way.\u2026'.\nKeep Mine stores the "
                    "form's fields, this window's; Keep Theirs keeps the other program's, with the "
                    "form's other edits. Cancel changes nothing.")
        check_equal(message, expected, "the question Update asks")
        check_equal(alert.description, expected,
                    "the question as screen readers hear it (the dialog's description)")
        buttons = sorted(button.name for button in window.find_all("push button", within=alert))
        check_equal(buttons, ["Cancel", "Keep Mine", "Keep Theirs"], "the question's buttons")
        window.answer(alert, "Keep Theirs")

        step("the list and the form keep the editor's hotkey and prompt")
        poll(lambda: window.form() == ("Fix Grammar", "ctrl+alt+e", theirs["prompt"]),
             "the form to show the editor's hotkey and prompt")
        check_equal(window.rows(), followed, "the list after Keep Theirs")
        window.expect_no_dialog()

        step("Save to JSON writes the editor's version without another question")
        save(window)
        check_equal(read_bytes(config), written_form(dict(document, modes=[translate, theirs])),
                    "config.json after the save")


def scenario_taken_hotkeys(args, desktop, keyboard):
    """Hotkeys another program on the X desktop holds, as hotkey_holder grabs them: the Hotkey
    cell of the mode whose hotkey is held says so on the accessibility bus and a free one says
    nothing; the form's entry says so for a held hotkey typed into it; once the other program
    lets go and the window is activated again, the mark goes, and a hotkey taken meanwhile gets
    one."""
    from window_driver import text_of

    out = fresh_dir(os.path.join(args.out, "taken-hotkeys"))
    work = fresh_dir(os.path.join(out, "work"))
    config = os.path.join(work, "config.json")
    translate = {"name": "Translate", "hotkey": "ctrl+alt+t", "prompt": "Into English."}
    summarize = {"name": "Summarize", "hotkey": "ctrl+alt+s", "prompt": "Make it short."}
    document = {"api_key": "sk-test", "modes": [translate, summarize]}
    write_document(config, document)

    with Run(desktop, keyboard, out, "taken-hotkeys") as run:
        held_mode = run.hold(args.holder, "ctrl+alt+t")
        run.hold(args.holder, "ctrl+alt+k")
        window = run.start(args.program, work)
        window.wait_for_main_window()
        window.expect_no_dialog()

        step("the held hotkey's cell says so; the free one's says nothing")
        poll(lambda: window.descriptions() == [("", HELD_ELSEWHERE), ("", "")],
             "the held hotkey's cell to say that another program uses it")

        step("type the other held hotkey into the form's Hotkey entry: it says so")
        window.fill("Hotkey:", "Ctrl+Alt+K")
        hotkey = window.field("Hotkey:")
        poll(lambda: hotkey.description == HELD_ELSEWHERE,
             "the entry to say that another program uses it")

        held_mode.let_go()
        summarize_holder = run.hold(args.holder, "ctrl+alt+s")
        step("activate the window again: the hotkey let go of loses its mark, the one taken "
             "meanwhile gets one")
        window.activate_again()
        poll(lambda: window.descriptions() == [("", ""), ("", HELD_ELSEWHERE)],
             "the marks to follow the desktop")
        check_equal(hotkey.description, HELD_ELSEWHERE,
                    "the entry's description for the hotkey still held")
        check_equal(text_of(hotkey), "Ctrl+Alt+K", "the entry's text")
        summarize_holder.let_go()
        check_equal(read_bytes(config), written_form(document), "config.json, never saved")


def unpack_archive(archive_dir, into):
    archives = glob.glob(os.path.join(archive_dir, "settings_gui-*.tar.gz"))
    check(len(archives) == 1, f"expected one settings_gui-*.tar.gz in {archive_dir}, "
          f"found {archives}")
    step(f"unpack {os.path.basename(archives[0])}")
    with tarfile.open(archives[0]) as archive:
        names = archive.getnames()
        tops = {name.split("/")[0] for name in names}
        check(len(tops) == 1, f"the archive does not unpack to one folder: {sorted(tops)}")
        top = tops.pop()
        for needed in ("bin/settings_gui", "share/settings_gui/config.example.json",
                       "share/icons/hicolor/scalable/apps/settings_gui.svg",
                       "share/doc/settings_gui/LICENSE"):
            check(f"{top}/{needed}" in names, f"the archive lacks {needed}: {names}")
        shipped_license = archive.extractfile(f"{top}/share/doc/settings_gui/LICENSE").read()
        check_equal(shipped_license, read_bytes(os.path.join(SOURCE_ROOT, "LICENSE")),
                    "the archive's licence")
        # Unpacked over an older folder, it would replace the user's settings.
        configs = [n for n in names if os.path.basename(n) == "config.json"]
        check(not configs, f"the archive ships a config.json: {configs}")
        services = [n for n in names if os.path.basename(n).startswith("main_hotkeys")]
        check(not services, f"the archive ships the hotkey service: {services}")
        # Its path to the program would be wrong wherever the archive is unpacked.
        entries = [n for n in names if n.endswith(".desktop")]
        check(not entries, f"the archive ships a menu entry: {entries}")
        archive.extractall(into)
    return os.path.join(into, top)


def scenario_packaged(args, desktop, keyboard):
    """The packaged build works on its own resource directory, wherever it is started from."""
    out = fresh_dir(os.path.join(args.out, "packaged"))
    root = unpack_archive(args.archive_dir, fresh_dir(os.path.join(out, "unpacked")))
    program = os.path.join(root, "bin", "settings_gui")
    resources = os.path.join(root, "share", "settings_gui")
    config = os.path.join(resources, "config.json")
    example = read_bytes(os.path.join(resources, "config.example.json"))
    shipped = json.loads(example)

    # Another working folder, holding a config.json and a service that must both be ignored.
    elsewhere = fresh_dir(os.path.join(out, "elsewhere"))
    decoy = b'{\n  "api_key": "decoy",\n  "modes": [\n    {\n      "name": "Decoy",\n' \
            b'      "hotkey": "x",\n      "prompt": "y"\n    }\n  ]\n}'
    with open(os.path.join(elsewhere, "config.json"), "wb") as f:
        f.write(decoy)
    install_stand_in(elsewhere)

    with Run(desktop, keyboard, out, "packaged") as run:
        window = run.start(program, elsewhere)
        step("the packaged program's first start makes its config.json from the example and "
             "lists its modes")
        window.wait_for_main_window()
        window.expect_no_dialog()
        listed = [(mode["name"], mode["hotkey"]) for mode in shipped["modes"]]
        check(listed, "the shipped example has no modes to show")
        check_equal(window.rows(), listed, "the list of the packaged program")
        check_equal(read_bytes(config), example, "config.json made at the first start")

        added = {"name": "Reply", "hotkey": "ctrl+alt+r", "prompt": "Write a polite reply."}
        add_mode(window, added["name"], added["hotkey"], added["prompt"],
                 listed + [(added["name"], added["hotkey"])])
        save(window)
        expected = dict(shipped, modes=shipped["modes"] + [added])
        check_equal(read_bytes(config), written_form(expected),
                    "the resource directory's config.json after Save")
        check_equal(read_bytes(os.path.join(elsewhere, "config.json")), decoy,
                    "the working folder's config.json")

        install_stand_in(resources)
        stand_in = run.watch_stand_in(resources)
        decoy_service = run.watch_stand_in(elsewhere)
        launch(window, stand_in, os.path.join(resources, "main_hotkeys"), elsewhere,
               written_form(expected))
        check(not decoy_service.started(), "the working folder's main_hotkeys was started")

    # Without its resource directory the program falls back to the folder it is started from.
    lonely_bin = fresh_dir(os.path.join(out, "without-resources", "bin"))
    lonely = os.path.join(lonely_bin, "settings_gui")
    shutil.copy2(program, lonely)
    work = fresh_dir(os.path.join(out, "without-resources", "work"))
    with Run(desktop, keyboard, out, "without-resources") as run:
        window = run.start(lonely, work)
        step("a packaged program without its resource directory uses the working folder")
        window.expect_dialog("Error", f"config.json not found at {work}/config.json!")
        window.wait_for_main_window()
        check_equal(window.rows(), [], "the list without a config.json")
        step("close the window with its close control: the program exits 0, writes nothing")
        window.close_window()
        check_equal(window.wait_for_exit(), 0, "the exit status after closing the window")
        check_equal(os.listdir(work), [], "files left in the working folder")


    # Unpacked into a folder whose name is not UTF-8, beside its look-alike (the name with the
    # byte decoded to U+FFFD, as Qt decodes it), the program refuses to start rather than read,
    # save or launch from the look-alike.
    parent = fresh_dir(os.path.join(out, "not-utf8"))
    latin1 = os.path.join(parent, os.fsdecode(b"caf\xe9"))
    look_alike = os.path.join(parent, "caf\ufffd")
    for folder in (latin1, look_alike):
        shutil.copytree(root, folder, symlinks=True)
        for left in ("service-started", "service-saw-config.json"):
            if os.path.exists(os.path.join(folder, "share", "settings_gui", left)):
                os.remove(os.path.join(folder, "share", "settings_gui", left))
        with open(os.path.join(folder, "share", "settings_gui", "config.json"), "wb") as f:
            f.write(decoy)
        install_stand_in(os.path.join(folder, "share", "settings_gui"))
    with Run(desktop, keyboard, out, "not-utf8") as run:
        services = [run.watch_stand_in(os.path.join(folder, "share", "settings_gui"))
                    for folder in (latin1, look_alike)]
        window = run.start(os.path.join(latin1, "bin", "settings_gui"), elsewhere)
        step("a packaged program in a folder whose name is not UTF-8 says so and ends")
        shown, alert = window.wait_for_dialog("Error")
        check("The program's resource folder, " + os.path.join(parent, "caf\\xE9") +
              "/share/settings_gui, has a name that is not valid UTF-8" in shown,
              f"the refusal of a folder whose name is not UTF-8: {shown!r}")
        check("The program closes now, without opening its window." in shown,
              f"the refusal's next step: {shown!r}")
        window.answer(alert, "OK")
        check_equal(window.wait_for_exit(), 1, "the exit status after the refusal")
        for folder, service in zip((latin1, look_alike), services):
            resources = os.path.join(folder, "share", "settings_gui")
            check_equal(read_bytes(os.path.join(resources, "config.json")), decoy,
                        f"config.json in {resources!r}")
            check(not service.started(), f"the service in {resources!r} was started")


def scenario_wayland(args, desktop, keyboard):
    """In a Wayland session without an X server, the program runs on Qt's Wayland platform and
    does its work: it lists the modes, adds one, and saves the file."""
    out = fresh_dir(os.path.join(args.out, "wayland"))
    work = fresh_dir(os.path.join(out, "work"))
    config = os.path.join(work, "config.json")
    translate = {"name": "Translate", "hotkey": "ctrl+alt+t", "prompt": "Into English.",
                 "model": "fast"}
    summarize = {"name": "Summarize", "hotkey": "ctrl+alt+s", "prompt": "Make it short."}
    document = {"api_key": "sk-wayland", "modes": [translate, summarize], "theme": "dark"}
    write_document(config, document)
    check("DISPLAY" not in desktop.env and "QT_QPA_PLATFORM" not in desktop.env,
          "the Wayland session leaks DISPLAY or QT_QPA_PLATFORM")

    with Run(desktop, keyboard, out, "wayland") as run:
        window = run.start(args.program, work)
        step("start in a Wayland session: the window shows the modes")
        window.wait_for_main_window()
        check_platform(window, "wayland")
        window.expect_no_dialog()
        check_equal(window.rows(), [("Translate", "ctrl+alt+t"), ("Summarize", "ctrl+alt+s")],
                    "the list at start")

        added = {"name": "Gr\u00fc\u00dfe", "hotkey": "ctrl+alt+g",
                 "prompt": "Greet them.\nWarmly."}
        add_mode(window, added["name"], added["hotkey"], added["prompt"],
                 [("Translate", "ctrl+alt+t"), ("Summarize", "ctrl+alt+s"),
                  (added["name"], added["hotkey"])])
        save(window)
        expected = dict(document, modes=[translate, summarize, added])
        check_equal(read_bytes(config), written_form(expected), "config.json after Save")

        step("no hotkey is marked as held by another program: the desktop does not tell")
        window.fill("Hotkey:", "ctrl+alt+t")
        descriptions = window.descriptions() + [(window.field("Hotkey:").description,)]
        check(not any(HELD_ELSEWHERE in text for row in descriptions for text in row),
              f"a hotkey is marked as held elsewhere on Wayland: {descriptions}")


def read_desktop_entry(path):
    """The keys of a desktop entry's [Desktop Entry] group, their values unescaped."""
    keys = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            if group == "[Desktop Entry]":
                key, _, value = line.partition("=")
                escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
                unescaped, i = "", 0
                while i < len(value):
                    if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in escapes:
                        unescaped += escapes[value[i + 1]]
                        i += 2
                    else:
                        unescaped += value[i]
                        i += 1
                keys[key.strip()] = unescaped
    return keys


def exec_words(value):
    """The command line of an (unescaped) Exec value, split as a desktop launcher splits it:
    words in double quotes may hold spaces, and \\ escapes ", `, $ and \\ there."""
    words, word, i = [], None, 0
    while i < len(value):
        c = value[i]
        if c == '"':
            word = word or ""
            i += 1
            while i < len(value) and value[i] != '"':
                if value[i] == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
                    i += 1
                word += value[i]
                i += 1
            check(i < len(value), f"an unclosed quote in Exec={value}")
            i += 1
        elif c == " ":
            if word is not None:
                words.append(word)
            word = None
            i += 1
        else:
            word = (word or "") + c
            i += 1
    if word is not None:
        words.append(word)
    return [w.replace("%%", "%") for w in words]


def install(build, prefix, destdir):
    """`cmake --install` of the packaged build into `prefix`, staged under `destdir` if set."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    result = subprocess.run(["cmake", "--install", build, "--prefix", prefix], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=120)
    check(result.returncode == 0, f"cmake --install failed:\n{result.stdout.decode()}")
    return (destdir or "") + prefix


def check_installed_entry(build, prefix, destdir):
    """Installs the packaged build and checks its menu entry; returns the entry's command."""
    step(f"cmake --install --prefix {prefix!r}" + (f" with DESTDIR={destdir}" if destdir else ""))
    root = install(build, prefix, destdir)
    entry = os.path.join(root, "share", "applications", "settings_gui.desktop")
    check(os.path.isfile(entry), f"no menu entry at {entry}")
    result = subprocess.run(["desktop-file-validate", entry], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    report = result.stdout.decode(errors="replace").strip()
    check(result.returncode == 0 and not report,
          f"desktop-file-validate finds fault with the entry:\n{report}")
    keys = read_desktop_entry(entry)
    program = os.path.join(prefix, "bin", "settings_gui")
    check_equal(exec_words(keys.get("Exec", "")), [program], "the entry's command")
    check_equal(keys.get("TryExec"), program, "the entry's TryExec")
    check(os.access(os.path.join(root, "bin", "settings_gui"), os.X_OK),
          "the installed program is missing")
    check_equal(keys.get("Type"), "Application", "the entry's type")
    check_equal(keys.get("Name"), "Hotkey Settings Manager", "the entry's name")
    check(keys.get("Comment"), "the entry has no comment")
    categories = keys.get("Categories", "").split(";")
    check("Settings" in categories or "Utility" in categories,
          f"the entry is in neither Settings nor Utility: {categories}")
    icon = keys.get("Icon", "")
    icon_file = os.path.join(root, "share", "icons", "hicolor", "scalable", "apps",
                             icon + ".svg")
    check(icon and "/" not in icon and os.path.isfile(icon_file),
          f"the entry's icon {icon!r} is not installed as {icon_file}")
    check_equal(read_bytes(icon_file), read_bytes(ICON_SOURCE), "the installed icon")
    return exec_words(keys["Exec"])


def scenario_installed(args, desktop, keyboard):
    """`cmake --install` of the packaged build gives a valid menu entry that starts the
    installed program by its absolute path; started by it, the program works on its own
    config.json, on Qt's Wayland platform in a Wayland session."""
    out = fresh_dir(os.path.join(args.out, "installed"))
    build = os.path.abspath(args.archive_dir)
    # Staged, as a distribution's package is made: for /usr/local, and for prefixes holding the
    # characters the entry's command line must quote or escape (a desktop launcher would start
    # another program, or none, if one of them slipped through). A backslash is left out:
    # cmake --install itself takes it for a path separator.
    staged = ["/usr/local", "/opt/it's (x) & ~y", "/opt/100%", '/opt/q"uote `tick` $var']
    for number, prefix in enumerate(staged):
        check_installed_entry(build, prefix, os.path.join(out, f"stage-{number}"))
    # Installed for real, to be started by its entry.
    prefix = os.path.join(out, "Hotkey Tools $HOME")
    command = check_installed_entry(build, prefix, None)

    config = os.path.join(prefix, "share", "settings_gui", "config.json")
    shipped = json.loads(read_bytes(config))
    home = fresh_dir(os.path.join(out, "home"))
    with Run(desktop, keyboard, out, "installed") as run:
        step("start the installed program by its menu entry's command, from the home folder")
        window = run.start(None, home, argv=command)
        window.wait_for_main_window()
        check_platform(window, desktop.session)
        window.expect_no_dialog()
        check_equal(window.rows(), [(mode["name"], mode["hotkey"]) for mode in shipped["modes"]],
                    "the list of the installed program")
    check_equal(os.listdir(home), [], "files left in the home folder")


def unpack_with_tar(archive_dir, into, *options):
    """Unpacks the archive with tar, as a user does."""
    archives = glob.glob(os.path.join(archive_dir, "settings_gui-*.tar.gz"))
    check(len(archives) == 1, f"expected one settings_gui-*.tar.gz in {archive_dir}")
    result = subprocess.run(["tar", "-xzf", archives[0], "-C", into, *options],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=120)
    check(result.returncode == 0, f"tar failed:\n{result.stdout.decode()}")
    return os.path.join(into, os.path.basename(archives[0])[:-len(".tar.gz")])


def scenario_upgrade(args, desktop, keyboard):
    """An install or an unpacked archive never replaces a config.json that is there; an
    install puts the example in place where there is none."""
    out = fresh_dir(os.path.join(args.out, "upgrade"))
    build = os.path.abspath(args.archive_dir)
    example = read_bytes(os.path.join(SOURCE_ROOT, "resources", "config.json"))
    edited = dict(json.loads(example), api_key="sk-mine")
    edited["modes"].append({"name": "Mine", "hotkey": "ctrl+alt+m", "prompt": "Keep me."})
    # Not in the form the program writes, and private: an install must not even rewrite it.
    edited_bytes = json.dumps(edited, indent=4).encode() + b"\n"

    def resources(root):
        return os.path.join(root, "share", "settings_gui")

    def check_config(root, expected, what):
        check_equal(read_bytes(os.path.join(resources(root), "config.json")), expected, what)
        check_equal(read_bytes(os.path.join(resources(root), "config.example.json")), example,
                    f"the example beside {what}")

    def edit(root):
        config = os.path.join(resources(root), "config.json")
        with open(config, "wb") as f:
            f.write(edited_bytes)
        os.chmod(config, 0o600)

    def mode_of(root):
        return stat.S_IMODE(os.stat(os.path.join(resources(root), "config.json")).st_mode)

    prefix = os.path.join(out, "prefix")
    step("a fresh install puts the example in place as config.json, for its owner's eyes alone")
    install(build, prefix, None)
    check_config(prefix, example, "config.json of a fresh install")
    check_equal(mode_of(prefix), 0o600, "the mode of config.json made by an install")
    edit(prefix)
    step("an install over it keeps the edited config.json byte for byte")
    install(build, prefix, None)
    check_config(prefix, edited_bytes, "the edited config.json after a second install")
    check_equal(mode_of(prefix), 0o600, "the mode of the edited config.json after an install")

    # Staged under DESTDIR, as a distribution's package is made: the stage gets the example
    # alone, as a package holding config.json would replace the user's file at every upgrade;
    # the prefix of this machine, which holds the user's edited file, is not looked at.
    step("a staged install puts the example, and no config.json, into the stage")
    stage = os.path.join(out, "stage")
    root = install(build, prefix, stage)
    check(not os.path.lexists(os.path.join(resources(root), "config.json")),
          "a staged install put a config.json into the stage")
    check_equal(read_bytes(os.path.join(resources(root), "config.example.json")), example,
                "the example in the stage")
    check_config(prefix, edited_bytes, "the prefix's config.json after the staged install")

    step("an install keeps a config.json that is a symbolic link, even one that points nowhere")
    for target in ("my-settings.json", "nowhere.json"):
        linked = os.path.join(out, f"linked-{target}")
        os.makedirs(resources(linked))
        if target != "nowhere.json":
            with open(os.path.join(resources(linked), target), "wb") as f:
                f.write(edited_bytes)
        os.symlink(target, os.path.join(resources(linked), "config.json"))
        install(build, linked, None)
        check_equal(os.readlink(os.path.join(resources(linked), "config.json")), target,
                    "the link config.json after an install")
        check(os.path.exists(os.path.join(resources(linked), target)) ==
              (target != "nowhere.json"), f"the install changed what {target} is")
        if target != "nowhere.json":
            check_equal(read_bytes(os.path.join(resources(linked), target)), edited_bytes,
                        "the linked file after an install")

    step("the archive unpacked over the folder of an earlier unpack keeps config.json")
    unpacked = fresh_dir(os.path.join(out, "unpacked"))
    root = unpack_with_tar(args.archive_dir, unpacked)
    check(not os.path.lexists(os.path.join(resources(root), "config.json")),
          "the unpacked archive holds a config.json")
    edit(root)
    unpack_with_tar(args.archive_dir, unpacked)
    check_config(root, edited_bytes, "the edited config.json after unpacking again")

    step("the archive unpacked into an older version's folder, as the README says, keeps "
         "config.json and main_hotkeys and brings the new program")
    older = os.path.join(out, "settings_gui-0.9.0-Linux-older")
    os.makedirs(os.path.join(older, "bin"))
    os.makedirs(resources(older))
    with open(os.path.join(older, "bin", "settings_gui"), "wb") as f:
        f.write(b"the older program")
    edit(older)
    install_stand_in(resources(older))
    unpack_with_tar(args.archive_dir, older, "--strip-components=1")
    check_config(older, edited_bytes, "the older folder's config.json after the upgrade")
    check_equal(read_bytes(os.path.join(resources(older), "main_hotkeys")),
                STAND_IN.encode(), "the older folder's main_hotkeys after the upgrade")
    check_equal(read_bytes(os.path.join(older, "bin", "settings_gui")),
                read_bytes(os.path.join(root, "bin", "settings_gui")),
                "the program in the older folder after the upgrade")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("scenario", choices=("working-dir", "mode-list", "record-keys",
                                             "follow-file", "form-conflict", "taken-hotkeys",
                                             "packaged", "wayland", "installed", "upgrade"))
    parser.add_argument("--program", help="the settings_gui binary (working-dir, mode-list, "
                                          "record-keys, follow-file, form-conflict, wayland)")
    parser.add_argument("--holder", help="the hotkey_holder test program (taken-hotkeys)")
    parser.add_argument("--archive-dir", help="folder holding the packaged archive (packaged)")
    parser.add_argument("--out", required=True, help="folder for work files and failure reports")
    parser.add_argument("--timeout", type=int, default=300,
                        help="seconds after which the whole test gives up")
    args = parser.parse_args()
    if args.scenario in ("working-dir", "mode-list", "record-keys", "follow-file",
                         "form-conflict", "taken-hotkeys", "wayland") and not args.program:
        parser.error(f"{args.scenario} needs --program")
    if args.scenario == "taken-hotkeys" and not args.holder:
        parser.error(f"{args.scenario} needs --holder")
    if args.scenario in ("packaged", "installed", "upgrade") and not args.archive_dir:
        parser.error(f"{args.scenario} needs --archive-dir")
    if args.program:
        args.program = os.path.abspath(args.program)
    if args.holder:
        args.holder = os.path.abspath(args.holder)
    args.out = os.path.abspath(args.out)

    def give_up(signum, frame):
        raise TimeoutError(f"the test did not finish within {args.timeout} s")

    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit("E2E FAILED: terminated"))
    signal.alarm(args.timeout)
    become_subreaper()
    os.makedirs(args.out, exist_ok=True)
    # Scenario: (its function, the session it runs in).
    scenarios = {"working-dir": (scenario_working_dir, "x11"),
                 "mode-list": (scenario_mode_list, "x11"),
                 "record-keys": (scenario_record_keys, "x11"),
                 "follow-file": (scenario_follow_file, "x11"),
                 "form-conflict": (scenario_form_conflict, "x11"),
                 "taken-hotkeys": (scenario_taken_hotkeys, "x11"),
                 "packaged": (scenario_packaged, "x11"),
                 "wayland": (scenario_wayland, "wayland"),
                 "installed": (scenario_installed, "wayland"),
                 "upgrade": (scenario_upgrade, None)}
    scenario, session = scenarios[args.scenario]
    server = "X server" if session == "x11" else "Wayland compositor"
    try:
        if session is None:
            scenario(args, None, None)
        else:
            with Desktop(session=session) as desktop:
                # Typed keys need an X server; a Wayland session is driven over the bus alone.
                keyboard = Keyboard(desktop.x, EXTRA_CHARACTERS) if session == "x11" else None
                scenario(args, desktop, keyboard)
    except DesktopError as error:
        print(f"E2E FAILED: cannot set up the {server} and accessibility bus: {error}.\n"
              "The test needs Debian's xvfb, weston, dbus and at-spi2-core "
              "(scripts/install-deps.sh test).", file=sys.stderr)
        return 1
    except Exception as error:
        traceback.print_exc()
        print(f"E2E FAILED: {error}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
    print(f"e2e {args.scenario}: every check held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
