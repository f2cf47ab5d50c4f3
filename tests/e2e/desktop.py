"""A private desktop for driving the real settings window: a display server, a session bus and
the accessibility bus, each started with hard time limits and ended again on exit. The display
server is an X server (Xvfb), or for a Wayland session a headless Wayland compositor (Weston)
with no X server at all.

Used by the end-to-end test and by scripts/screenshot.sh. Runs under Debian's /usr/bin/python3,
which has python3-xlib and python3-pyatspi.
"""

import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36
_libc = ctypes.CDLL(None, use_errno=True)


class DesktopError(RuntimeError):
    """Something the desktop needs is missing or did not come up in time."""


def die_with_parent():
    # Runs in the child between fork and exec: end it when the test process dies, however.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def become_subreaper():
    """Adopt orphaned descendants (a detached service, say) so they can be reaped here."""
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def read_line(stream, deadline, what):
    """One line from a pipe, or DesktopError once `deadline` (time.monotonic) has passed."""
    data = b""
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            raise DesktopError(f"{what}: no answer in time")
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            continue
        chunk = os.read(fd, 1)
        if not chunk:
            raise DesktopError(f"{what}: ended without an answer")
        data += chunk
    return data.decode().strip()


def process_state(pid):
    """The state letter of /proc/<pid>/stat, or None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read().decode(errors="replace")
    except (FileNotFoundError, ProcessLookupError):
        return None
    # The command name is in parentheses and may hold spaces; the state follows the last ')'.
    return stat[stat.rindex(")") + 2]


def process_stat_field(pid, index):
    """Field `index` (0-based, pid being 0) of /proc/<pid>/stat as a string, or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            stat = f.read().decode(errors="replace")
    except (FileNotFoundError, ProcessLookupError):
        return None
    rest = stat[stat.rindex(")") + 2:].split()
    return rest[index - 2] if index >= 2 else None


def is_running(pid):
    """True while the process exists and has not ended (a zombie, state Z, has ended)."""
    state = process_state(pid)
    return state is not None and state not in ("Z", "X")


def write_png(path, width, height, rgb_rows):
    """Writes 8-bit RGB rows (bytes of 3*width each) as a PNG file."""
    raw = b"".join(b"\x00" + row for row in rgb_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Desktop:
    """A display server + session bus + accessibility bus in a temporary home of their own.

    session="x11" starts Xvfb; session="wayland" starts a headless Weston and no X server. The
    programs started with `env` see the session as a desktop launcher leaves it: DISPLAY or
    WAYLAND_DISPLAY, XDG_SESSION_TYPE, and no QT_QPA_PLATFORM, so Qt picks its platform itself.

    Use as a context manager; every process it starts is ended on exit, also after an error.
    """

    def __init__(self, width=1280, height=1024, start_timeout=None, session="x11"):
        if session not in ("x11", "wayland"):
            raise ValueError(f"unknown session type {session!r}")
        self.session = session
        self.width = width
        self.height = height
        if start_timeout is None:
            start_timeout = float(os.environ.get("SETTINGS_E2E_START_TIMEOUT", "20"))
        self.start_timeout = start_timeout
        self.env = None
        self.display = None
        self.wayland_display = None
        self._processes = []
        self._dir = None
        self._x = None

    # -- start and stop --------------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _spawn(self, argv, **kwargs):
        if shutil.which(argv[0]) is None and not os.access(argv[0], os.X_OK):
            raise DesktopError(f"{argv[0]} is not installed")
        process = subprocess.Popen(argv, start_new_session=True, preexec_fn=die_with_parent,
                                   stdin=subprocess.DEVNULL, **kwargs)
        self._processes.append(process)
        return process

    def _start(self):
        self._dir = tempfile.mkdtemp(prefix="settings-desktop-")
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS",
                     "AT_SPI_BUS_ADDRESS", "XAUTHORITY", "SESSION_MANAGER"):
            env.pop(name, None)
        for name in ("XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            path = os.path.join(self._dir, name.lower())
            os.makedirs(path, mode=0o700)
            env[name] = path
        deadline = time.monotonic() + self.start_timeout

        if self.session == "x11":
            self._start_x_server(env, deadline)
        else:
            self._start_wayland_compositor(env, deadline)

        # The session bus; the accessibility bus is found through it (org.a11y.Bus).
        dbus = os.environ.get("SETTINGS_E2E_DBUS_DAEMON", "dbus-daemon")
        bus = self._spawn([dbus, "--session", "--nofork", "--nosyslog", "--print-address=1"],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, deadline,
                                                    f"the session bus ({dbus})")

        launcher = os.environ.get("SETTINGS_E2E_ATSPI_LAUNCHER",
                                  "/usr/libexec/at-spi-bus-launcher")
        self._spawn([launcher, "--launch-immediately"], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        env["XDG_SESSION_TYPE"] = self.session
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env["NO_AT_BRIDGE"] = "0"
        self.env = env
        # This process talks to the same buses and display server as the program it drives.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
                     "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_SESSION_TYPE"):
            if name in env:
                os.environ[name] = env[name]
            else:
                os.environ.pop(name, None)
        self._wait_for_accessibility_bus(deadline)

    def _start_x_server(self, env, deadline):
        # The X server tells its display number through a pipe once it accepts clients.
        read_end, write_end = os.pipe()
        xvfb = os.environ.get("SETTINGS_E2E_XVFB", "Xvfb")
        try:
            self._spawn([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp",
                         "-screen", "0", f"{self.width}x{self.height}x24"],
                        pass_fds=[write_end], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            number = read_line(pipe, deadline, f"the X server ({xvfb})")
        if not number.isdigit():
            raise DesktopError(f"the X server ({xvfb}) gave no display number: {number!r}")
        self.display = ":" + number
        env["DISPLAY"] = self.display

    def _start_wayland_compositor(self, env, deadline):
        # Weston takes clients once its socket appears in XDG_RUNTIME_DIR.
        weston = os.environ.get("SETTINGS_E2E_WESTON", "weston")
        name = "settings-wayland"
        socket = os.path.join(env["XDG_RUNTIME_DIR"], name)
        compositor = self._spawn(
            [weston, "--backend=headless-backend.so", f"--socket={name}", "--no-config",
             f"--width={self.width}", f"--height={self.height}", "--idle-time=0"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        what = f"the Wayland compositor ({weston})"
        while not os.path.exists(socket):
            if compositor.poll() is not None:
                raise DesktopError(f"{what} ended with status {compositor.returncode} before "
                                   "it took clients")
            if time.monotonic() > deadline:
                raise DesktopError(f"{what}: no socket {socket} in time")
            time.sleep(0.05)
        self.wayland_display = name
        env["WAYLAND_DISPLAY"] = name

    def _wait_for_accessibility_bus(self, deadline):
        # The launcher answers org.a11y.Bus.GetAddress once the accessibility bus runs.
        while True:
            result = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                timeout=max(1.0, deadline - time.monotonic()))
            if result.returncode == 0 and b"unix:" in result.stdout:
                return
            if time.monotonic() > deadline:
                raise DesktopError("the accessibility bus (at-spi-bus-launcher) did not come up: "
                                   + result.stderr.decode(errors="replace").strip())
            for process in self._processes:
                if process.poll() is not None:
                    raise DesktopError(f"{process.args[0]} ended with status {process.returncode}")
            time.sleep(0.1)

    def close(self):
        if self._x is not None:
            try:
                self._x.close()
            except Exception:
                pass
            self._x = None
        for process in reversed(self._processes):
            stop_process_group(process)
        self._processes = []
        end_adopted_children()
        if self._dir is not None:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    # -- the X server ----------------------------------------------------------------------

    @property
    def x(self):
        """A python-xlib connection to the X server (of an X11 session only)."""
        if self.session != "x11":
            raise DesktopError("a Wayland session has no X server")
        if self._x is None:
            from Xlib import display
            self._x = display.Display(self.display)
        return self._x

    def screenshot(self, path, box=None):
        """Saves the screen, or the rectangle box=(x, y, width, height) of it, as a PNG."""
        from Xlib import X
        x, y, width, height = box if box else (0, 0, self.width, self.height)
        root = self.x.screen().root
        image = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        stride = len(data) // height
        rows = []
        for row in range(height):
            line = data[row * stride: row * stride + width * 4]
            # 24-bit visuals keep pixels as 32-bit little-endian BGRX.
            rgb = bytearray(width * 3)
            rgb[0::3] = line[2::4]
            rgb[1::3] = line[1::4]
            rgb[2::3] = line[0::4]
            rows.append(bytes(rgb))
        write_png(path, width, height, rows)


def end_adopted_children():
    """Kills and reaps every remaining child of this process. Run last, once the processes
    started here are ended: what is left are descendants this process adopted as a subreaper
    (a bus's helpers, a detached service), which would otherwise stay behind as zombies."""
    me = str(os.getpid())
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or process_stat_field(entry, 3) != me:
            continue
        pid = int(entry)
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def stop_process_group(process, grace=3.0):
    """Ends a process started in a session of its own, with everything in its group."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            process.wait(timeout=grace)
            break
        except subprocess.TimeoutExpired:
            continue
    for stream in (process.stdout, process.stderr):
        if stream is not None:
            stream.close()
