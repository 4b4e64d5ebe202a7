"""The cost of `sequence_ids=True` and of `rules()`, in one run.

    .venv/bin/python -P benchmarks/bench_ids.py [DATA ...] [--minsup 0.05] [--repeat 3]

DATA is a sequence file or the name of a benchmark dataset (default: sign, at 0.05, about a
million patterns). Every measurement is a fresh process:

- `mine(DATA, minsup)` against `mine(DATA, minsup, sequence_ids=True)`, alternating, `repeat`
  pairs: the call's wall time and the process's peak resident memory (VmHWM) after it; the
  ratios ids / plain are of the medians. The ids' own size (4 bytes per pattern and
  supporting sequence, the sum of the supports) is printed beside them.
- In one process, one result mined once: `to_pandas()` and `rules()` timed alternately,
  `repeat` times each; ratio rules / to_pandas of the medians (rules() must stay within 5).

The machine may be shared: run it when it is quiet. The load average is printed per case.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import dataset_path  # noqa: E402

MINE = """
import json, sys, time
import quillex

path, minsup, ids = sys.argv[1], float(sys.argv[2]), sys.argv[3] == "1"
minsup = int(minsup) if minsup >= 1 else minsup
start = time.perf_counter()
r = quillex.mine(path, minsup, sequence_ids=ids)
seconds = time.perf_counter() - start
with open("/proc/self/status") as f:
    hwm = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
print(json.dumps({"seconds": seconds, "patterns": len(r), "algorithm": r.algorithm,
                  "pairs": sum(s for _, s in r) if ids else 0, "hwm_mb": hwm / 1024}))
"""

RULES = """
import json, sys, time
import pandas  # imported before the clock starts: both calls need it
import quillex

path, minsup, repeat = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
minsup = int(minsup) if minsup >= 1 else minsup
r = quillex.mine(path, minsup)
frame_s, rules_s, n_rules = [], [], 0
for _ in range(repeat):
    start = time.perf_counter()
    r.to_pandas()
    frame_s.append(time.perf_counter() - start)
    start = time.perf_counter()
    n_rules = len(r.rules())
    rules_s.append(time.perf_counter() - start)
print(json.dumps({"to_pandas": frame_s, "rules": rules_s, "patterns": len(r),
                  "rules_rows": n_rules}))
"""


def child(code: str, *args: object) -> dict:
    out = subprocess.run([sys.executable, "-P", "-c", code, *map(str, args)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def resolve(data: str) -> Path:
    path = Path(data)
    return path if path.exists() else dataset_path(data)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("data", nargs="*", default=["sign"])
    parser.add_argument("--minsup", type=float, default=0.05)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    for data in args.data:
        path = resolve(data)
        print(f"== {data} at {args.minsup:g} (load average {os.getloadavg()[0]:.2f})")
        plain, ids = [], []
        for _ in range(args.repeat):
            plain.append(child(MINE, path, args.minsup, 0))
            ids.append(child(MINE, path, args.minsup, 1))
        med = {name: {key: statistics.median(run[key] for run in runs)
                      for key in ("seconds", "hwm_mb")}
               for name, runs in (("plain", plain), ("ids", ids))}
        pairs = ids[0]["pairs"]
        print(f"{plain[0]['patterns']} patterns by {plain[0]['algorithm']}; "
              f"{pairs} (pattern, sequence) pairs = {4 * pairs / 2**20:.1f} MiB of ids")
        print(f"{'':<16} {'plain':>9} {'ids':>9} {'ids/plain':>9}")
        for key, label in (("seconds", "mine() s"), ("hwm_mb", "peak MB")):
            a, b = med["plain"][key], med["ids"][key]
            print(f"{label:<16} {a:>9.3f} {b:>9.3f} {b / a:>9.2f}")
        report = child(RULES, path, args.minsup, args.repeat)
        frame = statistics.median(report["to_pandas"])
        rules = statistics.median(report["rules"])
        print(f"to_pandas() {frame:.3f} s, rules() {rules:.3f} s ({report['rules_rows']} rows): "
              f"rules/to_pandas {rules / frame:.2f}")


if __name__ == "__main__":
    main()
