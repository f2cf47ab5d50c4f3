#!/usr/bin/env python3
"""The real settings_gui.exe of the Windows zip under Wine, in Xvfb, driven from the keyboard
with xdotool (Wine's windows are not on the accessibility bus, so the run is judged by the files
it writes):

- the zip is unpacked and a stand-in for main_hotkeys.exe (a console program that records how it
  was started) is put into its resource folder;
- the program is started from another folder, which holds a config.json of its own that the
  packaged program must not touch;
- the zip holds no config.json: at its first start the program makes one from the example;
- a mode is added and saved: the resource folder's config.json then holds the example's four
  modes (so the list showed them) and the new one, byte for byte, with CR LF line breaks;
- Save & Launch starts the stand-in, which has no console window (DETACHED_PROCESS) and was
  given its own native path as its command line; the program then ends.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import time
import zipfile

TITLE = "Hotkey Settings Manager"
NEW_MODE = {"name": "Wine Mode", "hotkey": "ctrl+alt+w", "prompt": "Typed under Wine."}
DECOY = b'{"modes": [{"name": "Decoy", "hotkey": "f9", "prompt": "not this file"}]}'


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(0.25)
    raise AssertionError(f"timed out waiting for {what}")


def expected_bytes(example):
    """The example with NEW_MODE appended, as the program writes it on Windows."""
    text = example.decode("ascii")
    tail = "    }\n  ]\n}"
    assert text.endswith(tail), "the example no longer ends with its last mode"
    added = ("    },\n    {\n"
             f'      "name": "{NEW_MODE["name"]}",\n'
             f'      "hotkey": "{NEW_MODE["hotkey"]}",\n'
             f'      "prompt": "{NEW_MODE["prompt"]}"\n'
             "    }\n  ]\n}")
    return (text[: -len(tail)] + added).replace("\n", "\r\n").encode("ascii")


class Display:
    """A private Xvfb, unless DISPLAY names one already."""

    def __init__(self, out):
        self.server = None
        if os.environ.get("DISPLAY"):
            self.name = os.environ["DISPLAY"]
            return
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stderr=open(out / "xvfb.log", "wb"))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.name = ":" + pipe.readline().strip()

    def close(self):
        if self.server:
            self.server.terminate()
            self.server.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True, type=pathlib.Path)
    parser.add_argument("--example", required=True, type=pathlib.Path)
    parser.add_argument("--service", required=True, type=pathlib.Path)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    args.out.mkdir(parents=True)
    with zipfile.ZipFile(args.zip) as archive:
        archive.extractall(args.out / "unpacked")
    folder = args.out / "unpacked/settings_gui"
    resources = folder / "resources"
    service = resources / "main_hotkeys.exe"
    shutil.copy(args.service, service)
    elsewhere = args.out / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "config.json").write_bytes(DECOY)

    display = Display(args.out)
    env = dict(os.environ, DISPLAY=display.name)
    # The program chooses its platform and font engine itself.
    for name in ("WINEQT_QPA_PLATFORM", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    log = open(args.out / "program.log", "wb")
    program = subprocess.Popen([args.wine_run, str(folder / "settings_gui.exe")], cwd=elsewhere,
                               env=env, stdout=log, stderr=subprocess.STDOUT)

    def xdotool(*words, check=True):
        return subprocess.run(["xdotool", *words], env=env, check=check, capture_output=True,
                              text=True).stdout.split()

    def keys(*names):
        xdotool("key", "--delay", "80", *names)
        time.sleep(0.5)

    def typed(text):
        xdotool("type", "--delay", "60", text)
        time.sleep(0.3)

    def shown(title):
        return xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False)

    def answer(title):
        """Waits for the message box `title`, gives it the keyboard and presses its button.
        Without a window manager, the X focus does not follow Wine's active window by itself."""
        box = wait_for(lambda: shown(title), 30, f"the message box {title!r}")[0]
        xdotool("windowfocus", "--sync", box, check=False)
        time.sleep(0.5)
        keys("Return")
        wait_for(lambda: box not in shown(title), 30, f"the message box {title!r} to close")
        time.sleep(0.5)
        xdotool("windowfocus", "--sync", window, check=False)
        time.sleep(0.5)

    try:
        window = wait_for(lambda: shown(TITLE), 90, "the window")[0]
        xdotool("windowfocus", "--sync", window, check=False)
        time.sleep(2)
        # The list has the focus first; the form follows it in the tab order. Each field is
        # emptied first, as a selected mode may have filled it.
        keys("Tab")
        keys("ctrl+a")
        typed(NEW_MODE["name"])
        keys("Tab", "ctrl+a")
        typed(NEW_MODE["hotkey"])
        keys("Tab", "ctrl+a")
        typed(NEW_MODE["prompt"])
        keys("Tab", "space")                   # Add New
        keys("Tab", "Tab", "Tab", "space")     # Save to JSON
        saved = resources / "config.json"
        want = expected_bytes(args.example.read_bytes())
        wait_for(lambda: saved.read_bytes() == want, 20,
                 "config.json with the added mode and CR LF line breaks")
        answer("Success")                      # the "saved" message
        keys("Tab", "space")                   # Save & Launch
        answer("Success")                      # the "saved" message
        record_path = pathlib.Path(str(service) + ".record")
        wait_for(record_path.exists, 30, "the service's record")
        answer("Launched")                     # the "launched" message
        wait_for(lambda: program.poll() is not None, 30, "the program to end")
        if program.returncode != 0:
            raise AssertionError(f"the program ended with status {program.returncode}")

        record = {}
        for line in record_path.read_text().splitlines():
            key, _, value = line.partition("=")
            record.setdefault(key, value)
        native = "Z:" + str(service).replace("/", "\\")
        problems = []
        if record.get("console") != "no" or record.get("console-window") != "no":
            problems.append(f"the service has a console window: {record}")
        if record.get("argc") != "1" or record.get("argv", "").lower() != native.lower():
            problems.append(f"the service's arguments are not its own path alone: {record}")
        if saved.read_bytes() != want:
            problems.append("Save & Launch changed what Save wrote")
        if (elsewhere / "config.json").read_bytes() != DECOY:
            problems.append("the config.json of the working directory was changed")
        if problems:
            raise AssertionError("\n".join(problems))
        print("settings_gui.exe listed, added, saved with CR LF, launched and ended")
    except Exception:
        print("windows shown:", [subprocess.run(["xdotool", "getwindowname", w], env=env,
                                                capture_output=True, text=True).stdout.strip()
                                 for w in xdotool("search", "--onlyvisible", "--name", ".",
                                                  check=False)])
        raise
    finally:
        if program.poll() is None:
            program.kill()
        display.close()


if __name__ == "__main__":
    try:
        main()
    except AssertionError as error:
        sys.exit(f"FAIL: {error}")
