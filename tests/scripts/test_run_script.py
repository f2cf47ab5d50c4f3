#!/usr/bin/python3
"""scripts/run.sh: which folder's config.json the program is started on, the seeding of the
scratch folder, and the message without a display, which comes before any install or build.

run.sh runs from a copy of the repository's layout in which install-deps.sh, cmake and the
program are stand-ins that note their calls: nothing is installed or built, and no display is
needed."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

INSTALL_DEPS = """#!/bin/sh
echo "STAND-IN install-deps $*" >&2
"""

# Configures (nothing) or builds a program that says where it was started and ends.
CMAKE = """#!/bin/sh
echo "STAND-IN cmake $*" >&2
if [ "$1" = --build ]; then
    mkdir -p "$2/src"
    printf '#!/bin/sh\\necho "PROGRAM STARTED IN $(pwd -P)"\\n' > "$2/src/settings_gui"
    chmod +x "$2/src/settings_gui"
fi
"""

EXAMPLE = b'{\n  "modes": [\n    {\n      "name": "Example"\n    }\n  ]\n}'


def write(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)
    if mode is not None:
        os.chmod(path, mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class RunScript(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        top = os.path.realpath(temp.name)
        self.repo = os.path.join(top, "repo")
        self.scratch = os.path.join(self.repo, "scratch")
        self.other = os.path.join(top, "elsewhere")
        os.makedirs(self.other)
        os.makedirs(os.path.join(self.repo, "scripts"))
        shutil.copy2(os.path.join(REPO, "scripts", "run.sh"), os.path.join(self.repo, "scripts"))
        write(os.path.join(self.repo, "scripts", "install-deps.sh"), INSTALL_DEPS, 0o755)
        write(os.path.join(self.repo, "resources", "config.json"), EXAMPLE)
        os.makedirs(os.path.join(self.repo, "src"))
        self.bin = os.path.join(top, "bin")
        write(os.path.join(self.bin, "cmake"), CMAKE, 0o755)

    def run_script(self, cwd, display=None, build_dir=None):
        """Runs run.sh from cwd; display is a (variable, value) pair or None for no display."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "BUILD_DIR")}
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        if display:
            env[display[0]] = display[1]
        if build_dir:
            env["BUILD_DIR"] = build_dir
        result = subprocess.run(["bash", os.path.join(self.repo, "scripts", "run.sh")], cwd=cwd,
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=60)
        return result.returncode, result.stdout.decode()

    def started_in(self, output):
        lines = [line for line in output.splitlines() if line.startswith("PROGRAM STARTED IN ")]
        self.assertEqual(len(lines), 1, output)
        return lines[0].removeprefix("PROGRAM STARTED IN ")

    def test_without_display_says_so_before_building_then_builds_and_fails(self):
        for cwd in (self.repo, self.other):
            with self.subTest(cwd=cwd):
                code, output = self.run_script(cwd)
                self.assertNotEqual(code, 0, output)
                message = output.find("needs a graphical display")
                self.assertGreaterEqual(message, 0, output)
                self.assertIn("xvfb-run -a " + os.path.join(self.repo, "scripts", "run.sh"),
                              output)
                install = output.find("STAND-IN install-deps run")
                build = output.find("STAND-IN cmake --build")
                self.assertTrue(0 <= message < install < build, output)
                self.assertNotIn("PROGRAM STARTED", output)
                self.assertFalse(os.path.exists(self.scratch))

    def test_any_display_kind_starts_the_program(self):
        for display in (("DISPLAY", ":42"), ("WAYLAND_DISPLAY", "wayland-0"),
                        ("QT_QPA_PLATFORM", "offscreen")):
            with self.subTest(display=display[0]):
                code, output = self.run_script(self.other, display)
                self.assertEqual(code, 0, output)
                self.assertNotIn("needs a graphical display", output)
                self.assertEqual(self.started_in(output), self.other)

    def test_repository_without_config_works_in_seeded_scratch_folder_kept_between_runs(self):
        seeded = os.path.join(self.scratch, "config.json")
        code, output = self.run_script(self.repo, ("DISPLAY", ":42"))
        self.assertEqual(code, 0, output)
        self.assertEqual(self.started_in(output), self.scratch)
        self.assertIn(seeded, output)
        self.assertEqual(read(seeded), EXAMPLE)
        self.assertFalse(os.path.exists(os.path.join(self.repo, "config.json")))

        # The user's edits survive the next start, whatever the example says by then.
        write(seeded, b'{"modes": []}')
        write(os.path.join(self.repo, "resources", "config.json"), b'{"changed": 1}')
        code, output = self.run_script(self.repo, ("DISPLAY", ":42"))
        self.assertEqual(code, 0, output)
        self.assertEqual(self.started_in(output), self.scratch)
        self.assertIn(seeded, output)
        self.assertEqual(read(seeded), b'{"modes": []}')

    def test_scratch_folder_with_a_build_folder_relative_to_the_repository(self):
        code, output = self.run_script(self.repo, ("DISPLAY", ":42"), build_dir="out")
        self.assertEqual(code, 0, output)
        self.assertTrue(os.path.isfile(os.path.join(self.repo, "out", "src", "settings_gui")))
        self.assertEqual(self.started_in(output), self.scratch)

    def test_other_folders_and_a_repository_config_are_used_as_they_are(self):
        own = b'{"modes": [], "mine": true}'
        cases = [
            # (folder started from, config.json written there first or None)
            (self.repo, own),
            (self.other, None),
            (self.other, own),
            (os.path.join(self.repo, "src"), None),
        ]
        for cwd, config in cases:
            with self.subTest(cwd=cwd, config=config):
                path = os.path.join(cwd, "config.json")
                if config is not None:
                    write(path, config)
                code, output = self.run_script(cwd, ("DISPLAY", ":42"))
                self.assertEqual(code, 0, output)
                self.assertEqual(self.started_in(output), cwd)
                self.assertFalse(os.path.exists(self.scratch), output)
                self.assertNotIn("scratch", output)
                if config is None:
                    self.assertFalse(os.path.exists(path))
                else:
                    self.assertEqual(read(path), config)
                    os.remove(path)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    unittest.main()
