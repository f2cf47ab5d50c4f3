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
# Growth from 10,000 to 100,000 modes that still counts as linear: a linear cost grows tenfold,
# a quadratic one a hundredfold. Smaller steps are shown but not judged: fixed costs dominate
# them, and at 1,000 modes the data still fit in the processor's caches, which makes the next
# step look steeper than the work it adds.
LINEAR_GROWTH_LIMIT = 15.0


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
        for size, limit in ((10000, 0.003), (100000, 0.016)):
            for label, family in (("add", "add_mode"), ("update", "update_mode"),
                                  ("delete", "delete_mode"), ("move", "move_mode")):
                t = time(family, size, stat)
                targets.append((f"{label} at {size:,} modes under {limit * 1e3:.0f} ms",
                                "-" if t is None else f"{ms(t)} ms",
                                check(t, lambda v, limit=limit: v < limit)))
        slowest = counter("move_to_top", 100000, "max_s")
        targets.append(("each of 200 moves to the top at 100,000 modes under 16 ms",
                        "-" if slowest is None else f"{ms(slowest)} ms (slowest)",
                        check(slowest, lambda v: v < 0.016)))
        flat, deep = time("write_nested", 1, stat), time("write_nested", 990, stat)
        targets.append(("writing 990 levels deep at most 1.5x writing at the top",
                        times(div(deep, flat)), check(div(deep, flat), lambda v: v <= 1.5)))
        for label, family in (("a selection change", "select_mode"),
                              ("select-all", "select_all"),
                              ("a drag of all rows", "drag_all"),
                              ("a shared hotkey's tooltip", "hotkey_tooltip")):
            t = time(family, 100000, stat)
            targets.append((f"{label} at 100,000 modes under 16 ms",
                            "-" if t is None else f"{ms(t)} ms",
                            check(t, lambda v: v < 0.016)))
        shown = time("follow_change", 100000, stat)
        targets.append(("a change on disk shown at 100,000 modes within 200 ms",
                        "-" if shown is None else f"{ms(shown)} ms",
                        check(shown, lambda v: v <= 0.2)))
        busy = counter("follow_change", 100000, "longest_block_s")
        targets.append(("following it holds the window up under 16 ms at 100,000 modes",
                        "-" if busy is None else f"{ms(busy)} ms (longest)",
                        check(busy, lambda v: v < 0.016)))
        both = add(time("load_config", n, stat), time("save_config", n, stat))
        python = time("python_reference", n, stat)
        targets.append(("load+save of 10,000 modes at least 3x faster than Python",
                        speed(both, python), check(div(python, both), lambda v: v >= 3)))
        copy = time("copy_floor", n, stat)
        targets.append(("load+save of 10,000 modes at most 10x slower than the file copy",
                        speed(both, copy), check(div(both, copy), lambda v: v <= 10)))
        start, widgets = time("start_up", 10, stat), time("widgets_floor", 10, stat)
        targets.append(("start-up with 10 modes at most 1.02x the window's widgets'",
                        speed(start, widgets), check(div(start, widgets), lambda v: v <= 1.02)))
        for size, limit in ((1000, 1.25), (10000, 1.35), (100000, 3.0)):
            start, bare = time("start_up", size, stat), time("bare_window", size, stat)
            targets.append((f"start-up with {size:,} modes at most {limit}x the bare window's",
                            speed(start, bare), check(div(start, bare), lambda v, limit=limit:
                                                      v <= limit)))
        for size in (10000, 100000):
            peak = counter("start_up", size, "peak_rss_bytes")
            floor = counter("start_up", size, "widgets_peak_rss_bytes")
            size_bytes = counter("start_up", size, "file_bytes")
            over = None if None in (peak, floor, size_bytes) else (peak - floor) / size_bytes
            targets.append((f"peak memory with {size:,} modes over the widgets' at most 1.25x "
                            "the file's size", "-" if over is None else times(over),
                            check(over, lambda v: v <= 1.25)))
        worst_name, worst = None, None
        judged = steps.index((10000, 100000)) if (10000, 100000) in steps else None
        for name, values in growth_of(stat).items():
            g = None if judged is None else values[judged]
            if g is not None and (worst is None or g > worst):
                worst_name, worst = name, g
        targets.append((f"linear growth, 10,000 to 100,000 modes (at most "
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
