#!/usr/bin/python3
"""bench/report.py: comparisons read as "N.Nx faster" or "N.Nx slower" the right way round,
every time in milliseconds, plain text. Runs on a small hand-made results file."""

import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # leave no __pycache__ in the source tree
REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REPORT = os.path.join(REPO, "bench", "report.py")
spec = importlib.util.spec_from_file_location("report", REPORT)
report = importlib.util.module_from_spec(spec)
spec.loader.exec_module(report)


def run(family, size, median_s=None, **counters):
    """One benchmark's entry as settings_bench writes it; the time itself in microseconds."""
    entry = {"name": f"BM_{family}/{size}/manual_time", "run_type": "iteration",
             "real_time": 1e6 * (median_s or 0.5), "time_unit": "us", **counters}
    if median_s is not None:
        entry["median_s"] = median_s
        entry["min_s"] = median_s * 0.9
    return entry


# At 10,000 modes load+save (30 ms) beats Python (39 ms); at 100,000 (500 ms) Python (385 ms)
# is the faster: the ratio 0.77 that must read "1.30x slower".
RESULTS = {
    "context": {"num_cpus": 2, "mhz_per_cpu": 2100, "date": "today"},
    "benchmarks": [
        run("start_up", 10, median_s=0.115, min_s=0.1035, bare_median_s=0.1,
            bare_min_s=0.09, widgets_median_s=0.1, widgets_min_s=0.1,
            peak_rss_bytes=30 * 2**20, bare_peak_rss_bytes=25 * 2**20,
            widgets_peak_rss_bytes=28 * 2**20),
        run("start_up", 10000, median_s=0.17, bare_median_s=0.1, bare_min_s=0.09,
            widgets_median_s=0.15, widgets_min_s=0.14,
            peak_rss_bytes=45 * 2**20, bare_peak_rss_bytes=30 * 2**20,
            widgets_peak_rss_bytes=28 * 2**20, file_bytes=5 * 2**20),
        run("add_mode", 10000, median_s=0.0025),
        run("update_mode", 10000, median_s=0.004),
        run("load_config", 10000, median_s=0.010, file_bytes=5 * 2**20),
        run("save_config", 10000, median_s=0.020),
        run("python_reference", 10000, median_s=0.039, load_s=0.019, save_s=0.020,
            same_bytes=1),
        run("copy_floor", 10000, median_s=0.004),
        # No median counter: the time itself, given in microseconds, is the fallback.
        {"name": "BM_populate_tree/10000/manual_time", "run_type": "iteration",
         "real_time": 2500.0, "time_unit": "us"},
        run("load_config", 100000, median_s=0.2, file_bytes=50 * 2**20),
        run("save_config", 100000, median_s=0.3),
        run("python_reference", 100000, median_s=0.385, load_s=0.185, save_s=0.2,
            same_bytes=1),
        run("copy_floor", 100000, median_s=0.04),
        run("select_mode", 100000, median_s=0.002),
        run("select_mode", 10000, median_s=0.02),
        {"name": "BM_populate_tree/100000/manual_time", "run_type": "iteration",
         "real_time": 100000.0, "time_unit": "us"},
        run("start_up", 100000, median_s=0.5, bare_median_s=0.1, bare_min_s=0.09,
            peak_rss_bytes=90e6, bare_peak_rss_bytes=30 * 2**20,
            widgets_peak_rss_bytes=28 * 2**20, file_bytes=50 * 2**20, threads=7,
            bare_threads=4),
    ],
}


def row(text, first_cell):
    """The line of a table whose first cell is first_cell, split into its cells."""
    for line in text.splitlines():
        cells = line.split("  ")
        cells = [c.strip() for c in cells if c.strip()]
        if cells and cells[0] == first_cell:
            return cells
    raise AssertionError(f"no row {first_cell!r} in:\n{text}")


def section(text, title):
    """The text from the line starting with title to the next blank line after its table."""
    start = text.index(title)
    return text[start:text.index("\n\n", start)]


class BenchReport(unittest.TestCase):
    def test_speed_says_faster_or_slower(self):
        cases = [
            # (time, reference's time, shown)
            (1.0, 2.0, "2.00x faster"),
            (2.0, 1.0, "2.00x slower"),
            (0.5, 0.385, "1.30x slower"),
            (1.0, 1.0, "1.00x faster"),
            (1.0, 12.34, "12.3x faster"),
            (0.03, 0.0015, "20.0x slower"),
            (None, 1.0, "-"),
            (1.0, None, "-"),
            (0.0, 1.0, "-"),
        ]
        for time, reference, shown in cases:
            with self.subTest(time=time, reference=reference):
                self.assertEqual(report.speed(time, reference), shown)

    def test_report_of_a_results_file(self):
        with tempfile.TemporaryDirectory() as temp:
            path = os.path.join(temp, "results.json")
            with open(path, "w") as f:
                json.dump(RESULTS, f)
            result = subprocess.run([sys.executable, REPORT, path], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")
        text = result.stdout.decode()
        self.assertNotIn("\x1b", text)
        self.assertIn("milliseconds", text)

        python = section(text, "Load and save, beside Python's json module")
        self.assertEqual(row(python, "10000")[-3:], ["30.0", "39.0", "1.30x faster"])
        self.assertEqual(row(python, "100000")[-3:], ["500.0", "385.0", "1.30x slower"])
        self.assertNotIn("0.77", text)

        copy = section(text, "Load and save beside the floors")
        self.assertEqual(row(copy, "10000")[1:4], ["30.0", "4.000", "7.50x slower"])

        edits = section(text, "The list and the edits")
        self.assertEqual(row(edits, "10000")[1], "2.500")

        start = section(text, "Start-up to the shown window")
        self.assertEqual(row(start, "10")[1:6],
                         ["115.0", "100.0", "1.15x slower", "100.0", "1.15x slower"])
        self.assertEqual(row(start, "10")[-3:], ["30.0", "25.0", "28.0"])

        interactions = section(text, "Interactions")
        self.assertEqual(row(interactions, "100000")[1:3], ["2.000", "-"])

        targets = section(text, "Targets, judged")
        self.assertEqual(
            row(targets, "start-up with 10 modes at most 1.10x the window's widgets'")[1:3],
            ["1.15x slower", "MISSED"])
        self.assertEqual(
            row(targets, "start-up with 10,000 modes at most 1.20x the window's widgets'")[1:3],
            ["1.13x slower", "yes"])
        self.assertEqual(
            row(targets, "start-up with 1,000 modes at most 1.15x the window's widgets'")[1:3],
            ["-", "not measured"])
        self.assertEqual(
            row(targets, "start-up with 100,000 modes at most 12x the bare window's")[1:3],
            ["5.00x slower", "yes"])
        self.assertEqual(
            row(targets, "peak memory with 10,000 modes at most 1.55x the bare window's")[1:3],
            ["1.50x", "yes"])
        self.assertEqual(
            row(targets, "threads before the window shows, 100,000 modes: at most the bare "
                "window's and 2")[1:3], ["7 (bare: 4)", "MISSED"])
        self.assertEqual(row(targets, "add at 10,000 modes under 16 ms")[1:3], ["2.500 ms", "yes"])
        self.assertEqual(row(targets, "a selection change at 10,000 modes under 16 ms")[1:3],
                         ["20.0 ms", "MISSED"])
        self.assertEqual(row(targets, "move at 10,000 modes under 16 ms")[1:3],
                         ["-", "not measured"])
        # Load and save beside the figures of the program before it was cut to its scale.
        for label, family, median in (("load", "load_config", 0.010),
                                      ("save", "save_config", 0.020)):
            before = report.BASELINE_10000[family]
            ratio = median / before
            cells = row(targets, f"{label} at 10,000 modes at most 1.3x the baseline's "
                        f"{report.ms(before)} ms")
            self.assertEqual(cells[1:3], [f"{report.ms(median)} ms ({report.times(ratio)})",
                                          "yes" if ratio <= 1.3 else "MISSED"])
        # populate_tree grows from 2.5 ms to 100 ms: 40 times for ten times the modes.
        self.assertEqual(
            row(targets, "no worse than linear, 10,000 to 100,000 modes (at most 30x)")[1:3],
            ["40.0x (populate_tree)", "MISSED"])

if __name__ == "__main__":
    unittest.main()
