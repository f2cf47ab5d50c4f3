#!/usr/bin/python3
"""Takes docs/screenshot.png: the settings window with the example modes and one of them
selected, in a private X server. Run through scripts/screenshot.sh."""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
sys.dont_write_bytecode = True

from desktop import Desktop  # noqa: E402
from window_driver import Keyboard, SettingsWindow, poll  # noqa: E402


def stable_image(desktop, box, path, timeout=10.0):
    """Grabs `box` until two grabs in a row are the same, so that painting has finished."""
    deadline = time.monotonic() + timeout
    previous = None
    while True:
        desktop.screenshot(path, box)
        with open(path, "rb") as f:
            current = f.read()
        if current == previous or time.monotonic() > deadline:
            return
        previous = current
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--config", required=True, help="the config.json to show")
    parser.add_argument("--select", default="Fix Grammar", help="the mode to select")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="settings-screenshot-")
    try:
        shutil.copy(args.config, os.path.join(work, "config.json"))
        with Desktop(width=1024, height=768) as desktop:
            window = SettingsWindow(desktop, Keyboard(desktop.x), os.path.abspath(args.program),
                                    work, os.path.join(work, "program.log"))
            try:
                window.wait_for_main_window()
                window.expect_no_dialog()
                window.select_row(args.select)
                poll(lambda: window.form()[0] == args.select, "the form to show the selection")
                stable_image(desktop, window.window_box(), args.output)
                window.close_window()
                window.wait_for_exit()
            finally:
                window.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"Wrote {args.output}")


if __name__ == "__main__":
    main()
