#!/usr/bin/python3
"""The end-to-end test must fail at once, saying what is missing, when it cannot get an X server,
a Wayland compositor, a session bus, the accessibility bus or the program on that bus; it must
never hang, and it must end whatever it started. This runs it against broken stand-ins for each
of those."""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
from desktop import is_running  # noqa: E402

# Answers nothing and never ends by itself; notes its pid so that its end can be checked.
NEVER_ANSWERS = """#!/bin/sh
echo $$ > "$0.pid"
exec sleep 600
"""


def write_script(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    silent = write_script(os.path.join(args.out, "never-answers"), NEVER_ANSWERS)
    missing = os.path.join(args.out, "not-installed")

    cases = [
        ("no X server installed", {"SETTINGS_E2E_XVFB": missing},
         "cannot set up the X server", None),
        ("an X server that exits at once", {"SETTINGS_E2E_XVFB": "/bin/false"},
         "the X server (/bin/false): ended without an answer", None),
        ("an X server that never answers", {"SETTINGS_E2E_XVFB": silent},
         f"the X server ({silent}): no answer in time", silent),
        ("no session bus", {"SETTINGS_E2E_DBUS_DAEMON": missing},
         f"{missing} is not installed", None),
        ("a session bus that never answers", {"SETTINGS_E2E_DBUS_DAEMON": silent},
         f"the session bus ({silent}): no answer in time", silent),
        ("no accessibility bus launcher", {"SETTINGS_E2E_ATSPI_LAUNCHER": missing},
         f"{missing} is not installed", None),
    ]
    wayland_cases = [
        ("no Wayland compositor installed", {"SETTINGS_E2E_WESTON": missing},
         f"cannot set up the Wayland compositor and accessibility bus: {missing} is not installed",
         None),
        ("a Wayland compositor that exits at once", {"SETTINGS_E2E_WESTON": "/bin/false"},
         "the Wayland compositor (/bin/false) ended with status 1 before it took clients", None),
        ("a Wayland compositor that never opens its socket", {"SETTINGS_E2E_WESTON": silent},
         f"the Wayland compositor ({silent}): no socket", silent),
    ]
    program_cases = [
        # A program that never shows up on the accessibility bus.
        ("a program that never appears", silent,
         "waiting for the settings program on the accessibility bus", silent),
    ]

    failures = []

    def run(name, env_changes, program, expected, hung_helper, scenario="working-dir"):
        pid_file = hung_helper + ".pid" if hung_helper else None
        if pid_file and os.path.exists(pid_file):
            os.remove(pid_file)
        env = dict(os.environ, SETTINGS_E2E_START_TIMEOUT="5", **env_changes)
        command = [sys.executable, os.path.join(HERE, "e2e_settings.py"), scenario,
                   "--program", program, "--out", os.path.join(args.out, "run"),
                   "--timeout", "90"]
        try:
            result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=150)
        except subprocess.TimeoutExpired:
            failures.append(f"{name}: the test hung")
            return
        stderr = result.stderr.decode(errors="replace")
        if result.returncode == 0:
            failures.append(f"{name}: the test passed")
        elif "E2E FAILED" not in stderr or expected not in stderr:
            failures.append(f"{name}: no clear message {expected!r} in:\n{stderr}")
        if pid_file:
            if not os.path.exists(pid_file):
                failures.append(f"{name}: the broken stand-in never ran")
            else:
                with open(pid_file) as f:
                    pid = int(f.read())
                deadline = time.monotonic() + 10
                while is_running(pid) and time.monotonic() < deadline:
                    time.sleep(0.1)
                if is_running(pid):
                    failures.append(f"{name}: pid {pid} was left running")
        print(f"{name}: {'ok' if not failures or not failures[-1].startswith(name) else 'FAILED'}",
              flush=True)

    for name, env_changes, expected, hung_helper in cases:
        run(name, env_changes, args.program, expected, hung_helper)
    for name, env_changes, expected, hung_helper in wayland_cases:
        run(name, env_changes, args.program, expected, hung_helper, scenario="wayland")
    for name, program, expected, hung_helper in program_cases:
        run(name, {}, program, expected, hung_helper)

    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
