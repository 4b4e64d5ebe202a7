"""Times the six functions of two builds of quillex against each other at the hard supports.

    .venv/bin/python -P benchmarks/compare_speed.py OLD_DIR NEW_DIR [DATA_DIR] [--repeat 5]
        [--functions Ostrel ...] [--datasets sign ...] [--rows sign:Corvane ...]

OLD_DIR and NEW_DIR each hold an installed `quillex` package; DATA_DIR (by default the repository's datasets/, unpacked once into the benchmarks' cache) the benchmark
databases decompressed. Each (dataset, function) row runs `repeat` times per build, the builds
alternating, every call in a fresh process; a run's figure is the processor time of the call
(loading and mining, from the process's rusage). Prints per row the two medians and their
ratio, new over old, and the rows above `--limit`. `--rows` times only the (dataset, function)
rows named, as `dataset:function`, to repeat the ones a first run flagged.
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
from compare_builds import FUNCTIONS, SUPPORTS  # noqa: E402
import common  # noqa: E402

CHILD = r'''
import json, resource, sys
import quillex._quillex as q
f = getattr(q, sys.argv[1])
def cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime
t = cpu()
res = f(sys.argv[2], float(sys.argv[3]))
print(json.dumps({"cpu": cpu() - t, "patterns": len(res["patterns"])}))
'''


def one(pkg: str, fn: str, db: Path, minsup: float) -> dict:
    env = dict(os.environ, PYTHONPATH=pkg)
    out = subprocess.run([sys.executable, "-P", "-c", CHILD, fn, str(db), repr(minsup)], env=env,
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out.splitlines()[-1])


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("data", type=Path, nargs="?", help="folder of the unpacked datasets (default: the repository's datasets/, unpacked into the benchmarks' cache)")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--functions", nargs="+", default=FUNCTIONS)
    ap.add_argument("--datasets", nargs="+", default=list(SUPPORTS))
    ap.add_argument("--rows", nargs="+", metavar="DATASET:FUNCTION")
    ap.add_argument("--limit", type=float, default=1.05)
    a = ap.parse_args()
    if a.data is None:
        a.data = common.unpacked_dir()
    rows = ([tuple(r.split(":", 1)) for r in a.rows] if a.rows
            else [(ds, fn) for ds in a.datasets for fn in a.functions])
    slow = []
    print(f"{'dataset':24} {'function':13} {'old s':>8} {'new s':>8} {'new/old':>8}")
    for ds, fn in rows:
        db = Path(a.data) / f"{ds}.txt"
        times: dict[str, list[float]] = {a.old: [], a.new: []}
        counts = set()
        for r in range(a.repeat):
            for pkg in ([a.old, a.new] if r % 2 == 0 else [a.new, a.old]):
                res = one(pkg, fn, db, SUPPORTS[ds])
                times[pkg].append(res["cpu"])
                counts.add(res["patterns"])
        old, new = statistics.median(times[a.old]), statistics.median(times[a.new])
        ratio = new / old if old > 0 else float("nan")
        flag = "" if len(counts) == 1 else "  PATTERN COUNTS DIFFER"
        print(f"{ds:24} {fn:13} {old:8.3f} {new:8.3f} {ratio:8.3f}{flag}", flush=True)
        if ratio > a.limit or flag:
            slow.append((ds, fn, ratio))
    print(json.dumps({"above_limit": slow}))
    return 1 if slow else 0


if __name__ == "__main__":
    sys.exit(main())
