"""Reference for loading and saving config.json: Python's standard json module.

Usage: python_reference.py CONFIG OUT SECONDS

Loads CONFIG with json.load and writes it to OUT with json.dumps(indent=2) (ensure_ascii is on by
default), which is the same written form as the settings program's. Repeats for about SECONDS
(at least three times) and prints one JSON object: the median seconds of a load and of a save,
the fastest load plus save, the number of repetitions, and whether OUT came out byte for byte
equal to CONFIG.
"""

import json
import statistics
import sys
import time


def main():
    source, target, budget = sys.argv[1], sys.argv[2], float(sys.argv[3])
    loads, saves = [], []
    began = time.perf_counter()
    while len(loads) < 3 or time.perf_counter() - began < budget:
        t0 = time.perf_counter()
        with open(source, encoding="utf-8") as f:
            document = json.load(f)
        t1 = time.perf_counter()
        with open(target, "w", encoding="utf-8") as f:
            f.write(json.dumps(document, indent=2))
        t2 = time.perf_counter()
        loads.append(t1 - t0)
        saves.append(t2 - t1)
    with open(source, "rb") as a, open(target, "rb") as b:
        same = a.read() == b.read()
    print(json.dumps({"load": statistics.median(loads), "save": statistics.median(saves),
                      "best": min(l + s for l, s in zip(loads, saves)),
                      "repetitions": len(loads), "same_bytes": same}))


if __name__ == "__main__":
    main()
