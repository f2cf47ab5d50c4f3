"""Prints the benchmark table from settings_bench's JSON output (--benchmark_out).

Usage: report.py RESULTS.json

Shows, for every size, the program's own figures beside its references (how many times faster or
slower), and then each target with whether this run meets it. Plain text, every time in
milliseconds. Exits with 0 either way: a missed target is a finding to read, not a failed command.
"""

import json
import sys

SIZES = [10, 1000, 10000, 100000]
UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Growth from 10,000 to 100,000 modes that still counts as no worse than linear: a linear cost
# grows tenfold, a quadratic one a hundredfold, and the limit stands halfway between on a log
# scale. Linear work grows past 10x there: at 100,000 modes (60 MB) the data leave the
# processor's caches and each run faults in fresh memory. Smaller steps are shown, not judged.
LINEAR_GROWTH_LIMIT = 30.0
# Load and save of 10,000 modes before the program was cut to its supported scale (the reading
# on several threads, the SSE2 scan, the 32-bit offsets and the malloc policy removed), in
# seconds: medians on one processor of the 15-core machine the targets were set on, measured in
# turns with the program as it is now, as the benchmarks run (see benchmarks.md). The targets
# allow 1.3 times those.
BASELINE_10000 = {"load_config": 0.0086, "save_config": 0.0106}
BASELINE_LIMIT = 1.3


def load_results(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    results = {}
    for run in data["benchmarks"]:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        parts = run["name"].split("/")
        family, size = parts[0].removeprefix("BM_"), int(parts[1])
        # Every benchmark gives the median of its runs as a counter; the mean is the fallback.
        run["seconds"] = run.get("median_s",
                                 run["real_time"] * UNIT_SECONDS[run.get("time_unit", "ns")])
        results[(family, size)] = run
    return data.get("context", {}), results


def ms(seconds):
    if seconds is None:
        return "-"
    return f"{seconds * 1e3:.3f}" if seconds < 0.01 else f"{seconds * 1e3:.1f}"


def mib(n):
    return "-" if n is None else f"{n / 2**20:.1f}"


def times(x):
    """A multiple, with two decimals below ten: "1.15x", "12.3x"."""
    if x is None:
        return "-"
    return f"{x:.1f}x" if x >= 10 else f"{x:.2f}x"


def div(a, b):
    return None if a is None or b is None or b == 0 else a / b


def speed(time, reference):
    """The time beside the reference's, as the factor it is faster or slower by."""
    faster = div(reference, time)
    if faster is None or faster == 0:
        return "-"
    return f"{times(faster)} faster" if faster >= 1 else f"{times(1 / faster)} slower"


def table(headers, rows):
    widths = [max(len(str(c)) for c in col) for col in zip(headers, *rows)]
    line = lambda cells: "  ".join(str(c).rjust(w) for c, w in zip(cells, widths))
    print(line(headers))
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print(line(row))
    print()


def cpu_pressure():
    """Share of the last five minutes in which some task waited for a CPU, or None."""
    try:
        with open("/proc/pressure/cpu", encoding="ascii") as f:
            for line in f:
                if line.startswith("some"):
                    return float(dict(kv.split("=") for kv in line.split()[1:])["avg300"])
    except (OSError, KeyError, ValueError):
        return None
    return None


def main():
    context, results = load_results(sys.argv[1])

    def seconds(family, size):
        run = results.get((family, size))
        return None if run is None else run["seconds"]

    def counter(family, size, name):
        run = results.get((family, size))
        return None if run is None else run.get(name)

    def time(family, size, stat):
        """Seconds of one operation: the median, or the fastest run ("best")."""
        if family in ("start_up", "bare_window", "widgets_floor"):
            prefix = {"start_up": "", "bare_window": "bare_", "widgets_floor": "widgets_"}[family]
            name = prefix + ("median_s" if stat == "median" else "min_s")
            return counter("start_up", size, name)
        if stat == "median":
            return seconds(family, size)
        return counter(family, size, "min_s")

    def add(*values):
        return None if any(v is None for v in values) else sum(values)

    sizes = [s for s in SIZES if any(size == s for _, size in results)]
    print(f"Machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz,"
          f" {context.get('date', '')}")
    print("Times are medians in milliseconds per operation, wall clock (start-up: runs taken in"
          " turns with the bare window).\n")

    print("Load and save, beside Python's json module (json.load; json.dumps with indent=2)")
    rows = []
    for n in sizes:
        load, save = seconds("load_config", n), seconds("save_config", n)
        both = add(load, save)
        python = seconds("python_reference", n)
        rows.append([n, mib(counter("load_config", n, "file_bytes")), ms(load),
                     ms(counter("python_reference", n, "load_s")), ms(save),
                     ms(counter("python_reference", n, "save_s")), ms(both), ms(python),
                     speed(both, python)])
    table(["modes", "file MiB", "load_config", "Python load", "save_config", "Python save",
           "load+save", "Python load+save", "load+save vs Python"], rows)

    print("Load and save beside the floors: the file copied (read whole, written whole), and"
          " copied through a safe replace\n(QSaveFile: temporary file, sync to disk, rename), as"
          " save_config writes")
    rows = []
    for n in sizes:
        both = add(seconds("load_config", n), seconds("save_config", n))
        copy, safe = seconds("copy_floor", n), seconds("safe_copy_floor", n)
        rows.append([n, ms(both), ms(copy), speed(both, copy), ms(safe), speed(both, safe)])
    table(["modes", "load+save", "file copy", "vs the copy", "safe copy", "vs the safe copy"],
          rows)

    print("The list and the edits (each edit from the button's press, or the menu's Move Down, to"
          " the rebuilt list)")
    rows = [[n, ms(seconds("populate_tree", n)), ms(seconds("add_mode", n)),
             ms(seconds("update_mode", n)), ms(seconds("delete_mode", n)),
             ms(seconds("move_mode", n))] for n in sizes]
    table(["modes", "populate_tree", "add", "update", "delete", "move"], rows)

    print("Costs that must not grow: 200 moves to the top in a row (median and slowest), and"
          " a string of 6 MB\nat the top and inside 990 levels of objects")
    rows = [[n, ms(seconds("move_to_top", n)), ms(counter("move_to_top", n, "max_s"))]
            for n in sizes]
    table(["modes", "move to the top", "slowest of 200"], rows)
    flat, deep = seconds("write_nested", 1), seconds("write_nested", 990)
    table(["write at the top", "990 levels deep", "deep vs flat"],
          [[ms(flat), ms(deep), times(div(deep, flat))]])

    print("Interactions (each to its handled result): a selection change, select-all, the start"
          " of a drag of all rows,\nthe tooltip of a shared hotkey")
    rows = [[n, ms(seconds("select_mode", n)), ms(seconds("select_all", n)),
             ms(seconds("drag_all", n)), ms(seconds("hotkey_tooltip", n))] for n in sizes]
    table(["modes", "select", "select all", "drag all", "tooltip"], rows)

    print("Another program's change on disk (a new file renamed over config.json), to the list"
          " showing it; and the longest stretch\nthe window's own thread was busy meanwhile, what"
          " an interaction could have waited for at worst")
    rows = [[n, ms(seconds("follow_change", n)), ms(counter("follow_change", n, "longest_block_s"))]
            for n in sizes]
    table(["modes", "shown after", "longest busy stretch"], rows)

    print("Start-up to the shown window, and peak memory (floors: a bare Qt window with one"
          " button, and the window's\nwidgets as the program lays them out, with no file and no"
          " logic)")
    rows = []
    for n in sizes:
        start, bare = time("start_up", n, "median"), time("bare_window", n, "median")
        widgets = time("widgets_floor", n, "median")
        rows.append([n, ms(start), ms(bare), speed(start, bare), ms(widgets),
                     speed(start, widgets), mib(counter("start_up", n, "peak_rss_bytes")),
                     mib(counter("start_up", n, "bare_peak_rss_bytes")),
                     mib(counter("start_up", n, "widgets_peak_rss_bytes"))])
    table(["modes", "start-up", "bare window", "vs the bare window", "widgets", "vs the widgets",
           "peak MiB", "bare peak MiB", "widgets peak MiB"], rows)

    def growth_of(stat):
        measures = {
            "load_config": lambda n: time("load_config", n, stat),
            "save_config": lambda n: time("save_config", n, stat),
            "populate_tree": lambda n: time("populate_tree", n, stat),
            "add": lambda n: time("add_mode", n, stat),
            "update": lambda n: time("update_mode", n, stat),
            "delete": lambda n: time("delete_mode", n, stat),
            "move": lambda n: time("move_mode", n, stat),
            "start-up": lambda n: time("start_up", n, stat),
            "peak memory": lambda n: counter("start_up", n, "peak_rss_bytes"),
        }
        return {name: [div(f(b), f(a)) for a, b in steps] for name, f in measures.items()}

    steps = list(zip(sizes, sizes[1:]))
    print("Growth per tenfold size (linear: 10x; quadratic: 100x; below 10,000 modes fixed costs"
          " and caches blur it)")
    growth = growth_of("median")
    table(["measure"] + [f"{a} -> {b}" for a, b in steps],
          [[name] + [times(g) for g in values] for name, values in growth.items()])

    def check(value, meets):
        return None if value is None else meets(value)

    def targets_of(stat):
        """(label, value, met) for each target, from the medians or from the fastest runs."""
        targets = []
        n = 10000
        for label, family in (("add", "add_mode"), ("update", "update_mode"),
                              ("delete", "delete_mode"), ("move", "move_mode"),
                              ("populate_tree", "populate_tree"),
                              ("a selection change", "select_mode"), ("select-all", "select_all"),
                              ("a drag of all rows", "drag_all"),
                              ("a shared hotkey's tooltip", "hotkey_tooltip")):
            t = time(family, n, stat)
            targets.append((f"{label} at 10,000 modes under 16 ms",
                            "-" if t is None else f"{ms(t)} ms", check(t, lambda v: v < 0.016)))
        busy = counter("follow_change", n, "longest_block_s")
        targets.append(("following a change holds the window up under 16 ms at 10,000 modes",
                        "-" if busy is None else f"{ms(busy)} ms (longest)",
                        check(busy, lambda v: v < 0.016)))
        flat, deep = time("write_nested", 1, stat), time("write_nested", 990, stat)
        targets.append(("writing 990 levels deep at most 1.5x writing at the top",
                        times(div(deep, flat)), check(div(deep, flat), lambda v: v <= 1.5)))
        for label, family in (("load", "load_config"), ("save", "save_config")):
            t, before = time(family, n, stat), BASELINE_10000[family]
            targets.append((f"{label} at 10,000 modes at most {BASELINE_LIMIT}x the baseline's "
                            f"{ms(before)} ms", "-" if t is None else f"{ms(t)} ms "
                            f"({times(div(t, before))})",
                            check(div(t, before), lambda v: v <= BASELINE_LIMIT)))
        for size, limit in ((10, 1.10), (1000, 1.15), (10000, 1.20)):
            start, widgets = time("start_up", size, stat), time("widgets_floor", size, stat)
            targets.append((f"start-up with {size:,} modes at most {limit:.2f}x the window's "
                            "widgets'", speed(start, widgets),
                            check(div(start, widgets), lambda v, limit=limit: v <= limit)))
        start, bare = time("start_up", 100000, stat), time("bare_window", 100000, stat)
        targets.append(("start-up with 100,000 modes at most 12x the bare window's",
                        speed(start, bare), check(div(start, bare), lambda v: v <= 12)))
        peak = counter("start_up", n, "peak_rss_bytes")
        bare_peak = counter("start_up", n, "bare_peak_rss_bytes")
        targets.append(("peak memory with 10,000 modes at most 1.55x the bare window's",
                        times(div(peak, bare_peak)),
                        check(div(peak, bare_peak), lambda v: v <= 1.55)))
        threads = counter("start_up", 100000, "threads")
        bare_threads = counter("start_up", 100000, "bare_threads")
        targets.append(("threads before the window shows, 100,000 modes: at most the bare "
                        "window's and 2",
                        "-" if None in (threads, bare_threads) or not bare_threads
                        else f"{threads:.0f} (bare: {bare_threads:.0f})",
                        None if None in (threads, bare_threads) or not bare_threads
                        else threads <= bare_threads + 2))
        worst_name, worst = None, None
        judged = steps.index((10000, 100000)) if (10000, 100000) in steps else None
        for name, values in growth_of(stat).items():
            g = None if judged is None else values[judged]
            if g is not None and (worst is None or g > worst):
                worst_name, worst = name, g
        targets.append((f"no worse than linear, 10,000 to 100,000 modes (at most "
                        f"{LINEAR_GROWTH_LIMIT:.0f}x)",
                        "-" if worst is None else f"{times(worst)} ({worst_name})",
                        check(worst, lambda v: v <= LINEAR_GROWTH_LIMIT)))
        return targets

    same = counter("python_reference", 10000, "same_bytes")
    if same is not None and not same:
        print("NOTE: Python's output differs from config.json; the reference is not like for like.")

    print("Targets, judged on the medians and, for comparison, on the fastest runs (which show"
          " what the program costs\nwhen nothing else on the machine gets in its way)")
    verdict = lambda ok: "not measured" if ok is None else "yes" if ok else "MISSED"
    table(["target", "median", "met", "fastest", "met"],
          [[label, value, verdict(ok), best_value, verdict(best_ok)]
           for (label, value, ok), (_, best_value, best_ok)
           in zip(targets_of("median"), targets_of("best"))])
    pressure = cpu_pressure()
    if pressure is not None:
        print(f"CPU pressure over the last five minutes: {pressure:.0f}% of the time some task"
              " waited for a processor.")


if __name__ == "__main__":
    main()
