"""Drives the real settings window the way a person does: finds its controls and dialogs by
their texts on the accessibility bus, then clicks and types with real X input events (XTEST).
In a Wayland session, which takes no such input from outside, it presses buttons and fills
fields through the accessibility bus instead, as assistive technology does.

Every wait polls for its effect until a deadline and then fails with a message saying what did
not happen; nothing sleeps a fixed time and hopes.
"""

import os
import subprocess
import time

import pyatspi
from gi.repository import Atspi, GLib
from Xlib import X, XK
from Xlib.error import XError
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

from desktop import die_with_parent, stop_process_group

WINDOW_TITLE = "Hotkey Settings Manager"
# Each call over the accessibility bus gives up after this long instead of blocking.
Atspi.set_timeout(5000, 15000)


class DriverError(AssertionError):
    """The window did not do what a person would have seen it do."""


def poll(check, what, timeout=15.0, interval=0.05):
    """Calls check() until it returns something true, and returns that; fails after timeout."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            result = check()
            if result:
                return result
        except (GLib.Error, LookupError) as error:  # a control went away while being read
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise DriverError(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)


def is_showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def walk(accessible):
    """The accessible and all its descendants, depth first."""
    yield accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def describe(accessible, depth=0):
    """A readable dump of an accessibility tree, for failure reports."""
    lines = []
    try:
        state = "showing" if is_showing(accessible) else "hidden"
        line = f"{'  ' * depth}{accessible.getRoleName()} {accessible.name!r} [{state}]"
        if accessible.description and accessible.description != accessible.name:
            line += f" described as {accessible.description!r}"
        lines.append(line)
        for index in range(accessible.childCount):
            lines.extend(describe(accessible.getChildAtIndex(index), depth + 1))
    except Exception as error:  # the tree changes while being read
        lines.append(f"{'  ' * depth}<{error}>")
    return lines


class Keyboard:
    """Types characters with XTEST key events. Characters that the server's keyboard map lacks
    (letters with accents, emoji) get spare key codes, assigned before any client starts so
    that every program reads the extended map at start-up."""

    def __init__(self, x, extra_characters=""):
        self.x = x
        first = x.display.info.min_keycode
        count = x.display.info.max_keycode - first + 1
        mapping = x.get_keyboard_mapping(first, count)
        width = len(mapping[0])
        # Key code 8 is often treated specially; leave it alone.
        spare = [first + i for i, syms in enumerate(mapping) if not any(syms) and first + i > 8]
        self.extra = {}
        for character in dict.fromkeys(extra_characters):
            if not spare:
                raise RuntimeError("no spare key codes left for extra characters")
            code = spare.pop(0)
            x.change_keyboard_mapping(code, [[0x01000000 | ord(character)] * width])
            self.extra[character] = code
        x.sync()
        self.shift = x.keysym_to_keycode(XK.XK_Shift_L)
        self.control = x.keysym_to_keycode(XK.XK_Control_L)

    def _keysym(self, character):
        names = {"\n": "Return", " ": "space"}
        if character in names:
            return XK.string_to_keysym(names[character])
        if 0x20 < ord(character) < 0x7F:
            keysym = XK.string_to_keysym(character)
            if keysym:
                return keysym
            return ord(character)  # Latin-1 keysyms equal their code points
        raise ValueError(f"cannot type {character!r}")

    def tap(self, code, modifiers=()):
        for modifier in modifiers:
            xtest.fake_input(self.x, X.KeyPress, modifier)
        xtest.fake_input(self.x, X.KeyPress, code)
        xtest.fake_input(self.x, X.KeyRelease, code)
        for modifier in reversed(modifiers):
            xtest.fake_input(self.x, X.KeyRelease, modifier)
        self.x.sync()

    def type(self, text):
        for character in text:
            if character in self.extra:
                self.tap(self.extra[character])
                continue
            keysym = self._keysym(character)
            code = self.x.keysym_to_keycode(keysym)
            if not code:
                raise ValueError(f"no key for {character!r}")
            shifted = self.x.keycode_to_keysym(code, 0) != keysym
            self.tap(code, (self.shift,) if shifted else ())

    def select_all(self):
        self.tap(self.x.keysym_to_keycode(XK.XK_a), (self.control,))

    def press(self, key_name, shift=False):
        """Taps a key named by its keysym ("Down", "Return", "Menu"), with Shift held if asked."""
        keysym = XK.string_to_keysym(key_name)
        if not keysym:
            raise ValueError(f"no keysym named {key_name!r}")
        self.tap(self.x.keysym_to_keycode(keysym), (self.shift,) if shift else ())


class BusEvents:
    """What the program announces on the accessibility bus, as a screen reader hears it: the
    place to follow what the accessible tree does not hold, such as an open context menu (Qt
    leaves popup windows out of the tree, but announces them and the item the keyboard is on).
    Each event is noted as a dict: type, role, name, enabled, and for a popup menu its items as
    (name, enabled) pairs."""

    TYPES = ("focus:", "object:state-changed:showing")

    def __init__(self, pid):
        self.pid = pid
        self.seen = []
        pyatspi.Registry.registerEventListener(self._note, *self.TYPES)

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._note, *self.TYPES)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    @staticmethod
    def _enabled(accessible):
        return accessible.getState().contains(pyatspi.STATE_ENABLED)

    def _note(self, event):
        try:
            source = event.source
            if source.get_process_id() != self.pid:
                return
            noted = {"type": event.type, "role": source.getRoleName(), "name": source.name,
                     "detail": event.detail1, "enabled": self._enabled(source), "items": []}
            if noted["role"] == "popup menu":
                for index in range(source.childCount):
                    item = source.getChildAtIndex(index)
                    noted["items"].append((item.name, self._enabled(item)))
        except Exception as error:  # an object gone meanwhile (a closed menu)
            noted = {"type": event.type, "error": str(error)}
        self.seen.append(noted)

    def _pump(self):
        """Delivers the events that have arrived: the listener runs from GLib's main loop."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def wait_for(self, matches, what, timeout=15.0):
        """The first event noted since the last wait_for for which `matches` holds."""
        def find():
            self._pump()
            for index, noted in enumerate(self.seen):
                if matches(noted):
                    del self.seen[:index + 1]
                    return noted
            return None
        return poll(find, what, timeout=timeout)

    def wait_for_after(self, act, matches, what, undo, attempts=3, timeout=5.0):
        """Does act() and waits for the event it should announce. The program hears of a new
        listener a moment after it is registered, and what it does before then is never
        announced; on a loaded machine act() can fall in that moment. So when nothing is heard,
        undo() puts things back and act() runs again, up to `attempts` times."""
        for attempt in range(1, attempts + 1):
            act()
            try:
                return self.wait_for(matches, what, timeout=timeout)
            except DriverError:
                if attempt == attempts:
                    raise
                undo()
        raise AssertionError("unreachable")


class SettingsWindow:
    """One run of the settings program, started in `cwd`, and what a person can do with it."""

    def __init__(self, desktop, keyboard, program, cwd, log_path, argv=None):
        self.desktop = desktop
        self.keyboard = keyboard
        # Real input events need an X server; a Wayland session is driven over the bus.
        self.x_input = desktop.session == "x11"
        self.log_path = log_path
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(argv or [program], cwd=cwd, env=desktop.env,
                                        stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=die_with_parent)
        self._application = None

    @property
    def x(self):
        return self.desktop.x

    # -- the process ---------------------------------------------------------------------

    def close(self):
        if self.process.poll() is None:
            stop_process_group(self.process)
        self._log.close()

    def wait_for_exit(self, timeout=15.0):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise DriverError(f"the settings program did not exit within {timeout:g} s") from None

    def output(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def platform_plugins(self):
        """The file names of the Qt platform plugins the running program has loaded
        (libqxcb.so for X11, libqwayland-*.so for Wayland), from its memory map."""
        self._check_running()
        with open(f"/proc/{self.process.pid}/maps") as f:
            paths = {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
        return sorted({os.path.basename(path) for path in paths
                       if os.path.basename(os.path.dirname(path)) == "platforms"})

    def _check_running(self):
        if self.process.poll() is not None:
            raise DriverError(f"the settings program ended early with status "
                              f"{self.process.returncode}; its output:\n{self.output()}")

    def bus_events(self):
        """Starts noting what the program announces on the accessibility bus."""
        self.application  # the program is on the bus before anything is listened for
        return BusEvents(self.process.pid)

    # -- finding things ------------------------------------------------------------------

    @property
    def application(self):
        """The program's node on the accessibility bus, found by its process id."""
        if self._application is None:
            def find():
                self._check_running()
                desktop = pyatspi.Registry.getDesktop(0)
                for index in range(desktop.childCount):
                    child = desktop.getChildAtIndex(index)
                    if child is not None and child.get_process_id() == self.process.pid:
                        return child
                return None
            self._application = poll(find, "the settings program on the accessibility bus "
                                     "(is at-spi2-core installed and the session bus running?)",
                                     timeout=30.0)
        return self._application

    def find_all(self, role, name=None, showing=None, within=None):
        found = []
        for accessible in walk(within or self.application):
            if accessible.getRoleName() != role:
                continue
            if name is not None and accessible.name != name:
                continue
            if showing is not None and is_showing(accessible) != showing:
                continue
            found.append(accessible)
        return found

    def find(self, role, name, within=None):
        def lookup():
            self._check_running()
            matches = self.find_all(role, name, within=within)
            return matches[0] if matches else None
        return poll(lookup, f"a {role} named {name!r}")

    def main_window(self):
        return self.find("filler", WINDOW_TITLE)

    def main_window_showing(self):
        matches = self.find_all("filler", WINDOW_TITLE)
        return bool(matches) and is_showing(matches[0])

    def wait_for_main_window(self):
        poll(lambda: self._check_running() or self.main_window_showing(),
             f"the {WINDOW_TITLE!r} window to show")

    def field(self, label):
        """A form field, named by its label ("Name:", "Hotkey:", "Prompt:")."""
        return self.find("text", label, within=self.main_window())

    def button(self, text):
        return self.find("push button", text, within=self.main_window())

    def tree_table(self):
        return self.find("tree", "Modes", within=self.main_window()).queryTable()

    def headings(self):
        table = self.tree_table()
        return [table.getColumnDescription(column) for column in range(table.nColumns)]

    def rows(self):
        """The mode list as (name, hotkey) pairs, top to bottom."""
        table = self.tree_table()
        return [tuple(table.getAccessibleAt(row, column).name for column in range(2))
                for row in range(table.nRows)]

    def cell(self, row, column):
        return self.tree_table().getAccessibleAt(row, column)

    def descriptions(self):
        """The accessible descriptions of the list's cells, as (name, hotkey) pairs by row."""
        table = self.tree_table()
        return [tuple(table.getAccessibleAt(row, column).description for column in range(2))
                for row in range(table.nRows)]

    def description_of(self, name, column=0):
        """The accessible description of the cell in `column` of the row whose first cell is
        `name`."""
        table = self.tree_table()
        for row in range(table.nRows):
            if table.getAccessibleAt(row, 0).name == name:
                return table.getAccessibleAt(row, column).description
        raise DriverError(f"no row named {name!r} in {self.rows()}")

    def selected_rows(self):
        table = self.tree_table()
        return [row for row in range(table.nRows) if table.isRowSelected(row)]

    def form(self):
        return tuple(text_of(self.field(label)) for label in ("Name:", "Hotkey:", "Prompt:"))

    # -- dialogs ---------------------------------------------------------------------------

    def showing_dialogs(self):
        return [(alert.name, alert) for alert in self.find_all("alert", showing=True)]

    def wait_for_dialog(self, title):
        """Waits until the only dialog showing is titled `title`; returns (message, alert)."""
        def showing():
            self._check_running()
            dialogs = self.showing_dialogs()
            if len(dialogs) == 1 and dialogs[0][0] == title:
                return dialogs[0][1]
            return None
        alert = poll(showing, f"the dialog {title!r}")
        labels = [label.name for label in self.find_all("label", within=alert) if label.name]
        return "\n".join(labels), alert

    def answer(self, alert, button_text):
        """Clicks a dialog button and waits for the dialog to go."""
        buttons = self.find_all("push button", button_text, within=alert)
        if not buttons:
            raise DriverError(f"the dialog {alert.name!r} has no button {button_text!r}")
        title = alert.name
        self.activate(buttons[0])
        poll(lambda: self.process.poll() is not None
             or all(name != title for name, _ in self.showing_dialogs()),
             f"the dialog {title!r} to close after {button_text!r}")

    def expect_dialog(self, title, message, answer="OK"):
        """The dialog `title` shows exactly `message`; then it is answered with `answer`."""
        shown, alert = self.wait_for_dialog(title)
        if shown != message:
            raise DriverError(f"dialog {title!r} says {shown!r}, expected {message!r}")
        self.answer(alert, answer)

    def expect_no_dialog(self):
        dialogs = [name for name, _ in self.showing_dialogs()]
        if dialogs:
            raise DriverError(f"unexpected dialog(s) showing: {dialogs}")

    # -- input -----------------------------------------------------------------------------

    @staticmethod
    def box(accessible):
        """(x, y, width, height) of a control on the screen."""
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise DriverError(f"{accessible.getRoleName()} {accessible.name!r} has no area")
        return extents.x, extents.y, extents.width, extents.height

    @classmethod
    def middle(cls, accessible):
        x, y, width, height = cls.box(accessible)
        return x + width // 2, y + height // 2

    def move_pointer(self, x, y):
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)
        self.x.sync()

    def click(self, accessible, button=1):
        """A real click in the middle of the control: left (1) or right (3)."""
        self.move_pointer(*self.middle(accessible))
        xtest.fake_input(self.x, X.ButtonPress, button)
        xtest.fake_input(self.x, X.ButtonRelease, button)
        self.x.sync()

    def drag(self, accessible, to, steps=8):
        """Presses the left button in the middle of the control, moves the pointer in steps to
        the screen point `to` and releases it there, as a hand on a mouse does.

        The toolkit starts a drag only after handling more than one pointer move, and it merges
        moves that queue up: so the pointer goes on one pixel at a time, checking between moves,
        until the drag has begun (it owns the XdndSelection). Later moves may merge: the drag
        handles the last of them and the release in order."""
        start_x, start_y = self.middle(accessible)
        self.move_pointer(start_x, start_y)
        xtest.fake_input(self.x, X.ButtonPress, 1)
        self.x.sync()
        direction = 1 if to[1] >= start_y else -1
        dnd = self.x.intern_atom("XdndSelection")
        pointer = [start_x, start_y]

        def drag_begun():
            if self.x.get_selection_owner(dnd) != X.NONE:
                return True
            # On by a pixel, at most 30 away; then to and fro, so that each check moves it.
            pointer[0] = start_x + (pointer[0] == start_x)
            pointer[1] = start_y + direction * min(abs(pointer[1] - start_y) + 1, 30)
            self.move_pointer(*pointer)
            return False
        try:
            poll(drag_begun, "a drag to begin")
        except DriverError:
            xtest.fake_input(self.x, X.ButtonRelease, 1)
            self.x.sync()
            raise
        from_x, from_y = pointer
        for step in range(1, steps + 1):
            self.move_pointer(from_x + (to[0] - from_x) * step // steps,
                              from_y + (to[1] - from_y) * step // steps)
        xtest.fake_input(self.x, X.ButtonRelease, 1)
        self.x.sync()

    def popup_menus(self):
        """The program's mapped popup windows other than tooltips: an open context menu, which
        is not on the bus. Qt maps them override-redirect, with the window type "normal"."""
        pid_atom = self.x.intern_atom("_NET_WM_PID")
        type_atom = self.x.intern_atom("_NET_WM_WINDOW_TYPE")
        tooltip = self.x.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP")
        found = []
        for window in self.x.screen().root.query_tree().children:
            try:
                attributes = window.get_attributes()
                if not attributes.override_redirect or attributes.map_state != X.IsViewable:
                    continue
                pid = window.get_full_property(pid_atom, X.AnyPropertyType)
                if pid is None or pid.value[0] != self.process.pid:
                    continue
                kinds = window.get_full_property(type_atom, X.AnyPropertyType)
            except XError:  # a short-lived window (a closed menu, a tooltip) went meanwhile
                continue
            if kinds is not None and tooltip in kinds.value:
                continue
            found.append(window)
        return found

    def choose_from_menu(self, downs):
        """With a context menu about to open, waits for it, presses Down `downs` times (Down
        skips disabled entries) and Return, and waits for the menu to close."""
        poll(lambda: self._check_running() or self.popup_menus(), "the context menu to open")
        for _ in range(downs):
            self.keyboard.press("Down")
        self.keyboard.press("Return")
        poll(lambda: not self.popup_menus(), "the context menu to close")

    def activate(self, button):
        """Presses a button: a real click on X11, its Press action in a Wayland session."""
        if self.x_input:
            self.click(button)
            return
        actions = button.queryAction()
        for index in range(actions.nActions):
            if actions.getName(index) == "Press":
                actions.doAction(index)
                return
        raise DriverError(f"the button {button.name!r} has no Press action")

    def press_button(self, text):
        self.activate(self.button(text))

    def fill(self, label, text):
        """Clicks into a field, selects what it holds and types `text` over it; in a Wayland
        session, sets its text through the accessibility bus."""
        field = self.field(label)
        if not self.x_input:
            field.queryEditableText().setTextContents(text)
            poll(lambda: text_of(field) == text,
                 f"the {label!r} field to hold {text!r} (it holds {text_of(field)!r})")
            return
        self.click(field)
        poll(lambda: field.getState().contains(pyatspi.STATE_FOCUSED),
             f"the {label!r} field to take the keyboard focus")
        self.keyboard.select_all()
        self.keyboard.type(text)
        poll(lambda: text_of(field) == text,
             f"the {label!r} field to hold {text!r} (it holds {text_of(field)!r})")

    def select_row(self, name):
        """Clicks the row whose first cell is `name`."""
        table = self.tree_table()
        for row in range(table.nRows):
            cell = table.getAccessibleAt(row, 0)
            if cell.name == name:
                self.click(cell)
                poll(lambda: self.selected_rows() == [row], f"the row {name!r} to be selected")
                return
        raise DriverError(f"no row named {name!r} in {self.rows()}")

    def top_level_window(self, title=WINDOW_TITLE):
        """The program's mapped X window titled `title` (by _NET_WM_PID and title), or None."""
        expected_title = title
        pid_atom = self.x.intern_atom("_NET_WM_PID")
        name_atom = self.x.intern_atom("_NET_WM_NAME")
        for window in self.x.screen().root.query_tree().children:
            pid = window.get_full_property(pid_atom, X.AnyPropertyType)
            if pid is None or pid.value[0] != self.process.pid:
                continue
            name = window.get_full_property(name_atom, X.AnyPropertyType)
            title = name.value if name is not None else b""
            if isinstance(title, bytes):
                title = title.decode("utf-8", "replace")
            if title != expected_title:
                continue
            if window.get_attributes().map_state == X.IsViewable:
                return window
        return None

    def window_icon_sizes(self, title=WINDOW_TITLE):
        """The sizes (width, height) of the icons in the _NET_WM_ICON of the program's window
        titled `title`, each with the share of its pixels that are not transparent."""
        window = self.top_level_window(title)
        if window is None:
            raise DriverError(f"the settings program has no mapped window {title!r}")
        prop = window.get_full_property(self.x.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        if prop is None:
            return {}
        # width, height, then width * height ARGB pixels; one icon after the other.
        data = list(prop.value)
        icons = {}
        while len(data) >= 2:
            width, height = data[0], data[1]
            pixels = data[2:2 + width * height]
            data = data[2 + width * height:]
            drawn = sum(1 for pixel in pixels if pixel >> 24)
            icons[(width, height)] = drawn / max(1, width * height)
        return icons

    def window_box(self):
        """(x, y, width, height) of the main window on the screen."""
        window = self.top_level_window()
        if window is None:
            raise DriverError("the settings program has no mapped window")
        geometry = window.get_geometry()
        return geometry.x, geometry.y, geometry.width, geometry.height

    def is_active(self):
        """Whether the program's main window is the active one, as it tells the bus."""
        return self.main_window().getState().contains(pyatspi.STATE_ACTIVE)

    def activate_again(self):
        """Moves the keyboard focus to a window of the test's own until the program's window is
        no longer active, then back to the program's window until it is active again: what a
        click into another program's window and back does where a window manager runs (the
        X server here has none)."""
        window = self.top_level_window()
        if window is None:
            raise DriverError("the settings program has no mapped window to activate")
        screen = self.x.screen()
        other = screen.root.create_window(0, 0, 40, 40, 0, screen.root_depth,
                                          override_redirect=True)
        other.map()
        self.x.sync()
        try:
            other.set_input_focus(X.RevertToParent, X.CurrentTime)
            self.x.sync()
            poll(lambda: not self.is_active(), "the settings window to become inactive")
            window.set_input_focus(X.RevertToParent, X.CurrentTime)
            self.x.sync()
            poll(self.is_active, "the settings window to become active again")
        finally:
            other.destroy()
            self.x.sync()

    def close_window(self):
        """Asks the window to close, as its close control does (WM_DELETE_WINDOW)."""
        window = self.top_level_window()
        if window is None:
            raise DriverError("no mapped window of the settings program to close")
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        window.send_event(xevent.ClientMessage(window=window, client_type=protocols,
                                               data=(32, [delete, X.CurrentTime, 0, 0, 0])))
        self.x.sync()

    def report(self):
        """What the program shows and said, for a failure message."""
        lines = [f"settings program status: {self.process.poll()}"]
        try:
            if self._application is not None:
                lines += describe(self._application)
        except Exception as error:
            lines.append(f"<accessibility tree not readable: {error}>")
        lines.append("program output:")
        lines.append(self.output())
        return "\n".join(lines)
