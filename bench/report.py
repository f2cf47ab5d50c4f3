"""Prints the benchmark table from settings_bench's JSON output (--benchmark_out).

Usage: report.py RESULTS.json

Shows, for every size, the program's own figures beside its references as ratios, and then each
target with whether this run meets it. Exits with 0 either way: a missed target is a finding to
read, not a failed command.
"""

import json
import sys

SIZES = [10, 1000, 10000, 100000]
UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Growth from one size to the next, ten times larger, that still counts as linear. A linear
# cost grows tenfold, somewhat more where the data outgrow a processor cache; a quadratic one
# would grow a hundredfold.
LINEAR_GROWTH_LIMIT = 20.0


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


def ratio(x):
    return "-" if x is None else f"{x:.2f}x"


def table(headers, rows):
    widths = [max(len(str(c)) for c in col) for col in zip(headers, *rows)]
    line = lambda cells: "  ".join(str(c).rjust(w) for c, w in zip(cells, widths))
    print(line(headers))
    print("  ".join("-" * w for w in widths))
    for row in rows:
        print(line(row))
    print()


def main():
    context, results = load_results(sys.argv[1])

    def seconds(family, size):
        run = results.get((family, size))
        return None if run is None else run["seconds"]

    def counter(family, size, name):
        run = results.get((family, size))
        return None if run is None else run.get(name)

    def div(a, b):
        return None if a is None or b is None or b == 0 else a / b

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
                     ratio(div(python, both))])
    table(["modes", "file MiB", "load_config", "Python load", "save_config", "Python save",
           "load+save", "Python load+save", "faster than Python"], rows)

    print("Load and save beside the floors: the file copied (read whole, written whole), and"
          " copied through a safe replace\n(QSaveFile: temporary file, sync to disk, rename), as"
          " save_config writes")
    rows = []
    for n in sizes:
        both = add(seconds("load_config", n), seconds("save_config", n))
        copy, safe = seconds("copy_floor", n), seconds("safe_copy_floor", n)
        rows.append([n, ms(both), ms(copy), ratio(div(both, copy)), ms(safe),
                     ratio(div(both, safe))])
    table(["modes", "load+save", "file copy", "times the copy", "safe copy",
           "times the safe copy"], rows)

    print("The list and the edits (each edit from the button's press to the rebuilt list)")
    rows = [[n, ms(seconds("populate_tree", n)), ms(seconds("add_mode", n)),
             ms(seconds("update_mode", n)), ms(seconds("delete_mode", n))] for n in sizes]
    table(["modes", "populate_tree", "add", "update", "delete"], rows)

    print("Start-up to the shown window, and peak memory (reference: a bare Qt window with one"
          " button)")
    rows = []
    for n in sizes:
        start = counter("start_up", n, "median_s")
        bare = counter("start_up", n, "bare_median_s")
        rows.append([n, ms(start), ms(bare), ratio(div(start, bare)),
                     mib(counter("start_up", n, "peak_rss_bytes")),
                     mib(counter("start_up", n, "bare_peak_rss_bytes"))])
    table(["modes", "start-up", "bare window", "times the bare window", "peak MiB",
           "bare peak MiB"], rows)

    print("Growth per tenfold size (linear: about 10x at large sizes; quadratic: 100x)")
    measures = {
        "load_config": lambda n: seconds("load_config", n),
        "save_config": lambda n: seconds("save_config", n),
        "populate_tree": lambda n: seconds("populate_tree", n),
        "add": lambda n: seconds("add_mode", n),
        "update": lambda n: seconds("update_mode", n),
        "delete": lambda n: seconds("delete_mode", n),
        "start-up": lambda n: counter("start_up", n, "median_s"),
        "peak memory": lambda n: counter("start_up", n, "peak_rss_bytes"),
    }
    steps = list(zip(sizes, sizes[1:]))
    growth = {name: [div(f(b), f(a)) for a, b in steps] for name, f in measures.items()}
    table(["measure"] + [f"{a} -> {b}" for a, b in steps],
          [[name] + [ratio(g) for g in values] for name, values in growth.items()])

    targets = []
    n = 10000
    for label, family in (("add", "add_mode"), ("update", "update_mode"),
                          ("delete", "delete_mode")):
        t = seconds(family, n)
        targets.append((f"{label} at 10,000 modes under 16 ms", f"{ms(t)} ms",
                        t is not None and t < 0.016))
    both = add(seconds("load_config", n), seconds("save_config", n))
    faster = div(seconds("python_reference", n), both)
    targets.append(("load+save of 10,000 modes at least 3x faster than Python", ratio(faster),
                    faster is not None and faster >= 3))
    times_copy = div(both, seconds("copy_floor", n))
    safe_share = div(seconds("safe_copy_floor", n), seconds("copy_floor", n))
    targets.append(("load+save of 10,000 modes within 10x the file copy",
                    f"{ratio(times_copy)} (the safe copy alone: {ratio(safe_share)})",
                    times_copy is not None and times_copy <= 10))
    start = div(counter("start_up", 10, "median_s"), counter("start_up", 10, "bare_median_s"))
    targets.append(("start-up with 10 modes within 1.2x the bare window", ratio(start),
                    start is not None and start <= 1.2))
    worst_name, worst = None, None
    for name, values in growth.items():
        # The last steps, where fixed costs no longer hide how the cost grows.
        for g in values[-2:]:
            if g is not None and (worst is None or g > worst):
                worst_name, worst = name, g
    targets.append((f"linear growth (every tenfold step from 1,000 on at most "
                    f"{LINEAR_GROWTH_LIMIT:.0f}x)", f"worst {ratio(worst)} ({worst_name})",
                    worst is not None and worst <= LINEAR_GROWTH_LIMIT))
    same = counter("python_reference", 10000, "same_bytes")
    if same is not None and not same:
        print("NOTE: Python's output differs from config.json; the reference is not like for like.")

    print("Targets")
    table(["target", "this run", "met"],
          [[label, value, "yes" if ok else "MISSED"] for label, value, ok in targets])


if __name__ == "__main__":
    main()
