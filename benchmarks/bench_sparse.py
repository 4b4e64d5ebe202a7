"""Many frequent items, few frequent patterns: every function against Ostrel.

    .venv/bin/python -P benchmarks/bench_sparse.py [--sequences 200000] [--seed 1] [--repeat 3]

Writes `gen_db.py --sparse` (every sequence one itemset of 5 items drawn from 5 x N items) into
a temporary file and mines it at support 2 with each function in a fresh process. About a
quarter of a million items are frequent and almost no pattern is, so a step whose cost grows
with the number of frequent items, rather than with its projection, shows at once. Prints the
median processor seconds and each function's ratio to Ostrel measured in the same run; exits
with status 1 when a function is more than 3x slower than Ostrel or a run fails.
"""

from __future__ import annotations

import argparse
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from common import QUILLEX_FUNCTIONS, run_isolated  # noqa: E402

SUPPORT = 2
MOST_TIMES_OSTREL = 3.0


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sequences", type=int, default=200_000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--repeat", type=int, default=3, help="runs per function (median)")
    ap.add_argument("--timeout", type=float, default=120, help="seconds per run, then killed")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        data = Path(tmp) / "sparse.txt"
        subprocess.run([sys.executable, str(HERE / "gen_db.py"), str(data), "--sparse",
                        "--sequences", str(a.sequences), "--seed", str(a.seed)], check=True)
        seconds: dict[str, float] = {}
        failed: list[str] = []
        patterns: set = set()
        for name in QUILLEX_FUNCTIONS:
            runs = [run_isolated(["--miner", name, "--data", str(data), "--minsup", str(SUPPORT)],
                                 a.timeout) for _ in range(a.repeat)]
            bad = [r for r in runs if r.get("status") != "ok"]
            if bad:
                failed.append(f"{name}: {bad[0].get('error', bad[0].get('status'))}")
                continue
            seconds[name] = statistics.median(r["cpu_seconds"] for r in runs)
            patterns.update(r["patterns"] for r in runs)
    print(f"sparse database, {a.sequences} sequences, seed {a.seed}, support {SUPPORT}: "
          f"processor seconds, median of {a.repeat}")
    base = seconds.get("Ostrel")
    for name in QUILLEX_FUNCTIONS:
        if name in seconds:
            ratio = f"{seconds[name] / base:5.2f}x Ostrel" if base else ""
            print(f"  {name:<13} {seconds[name]:8.3f} s  {ratio}")
    if len(patterns) > 1:
        failed.append(f"the functions found different numbers of patterns: {sorted(patterns)}")
    if base:
        failed += [f"{n} is {s / base:.1f}x Ostrel" for n, s in seconds.items() if s > MOST_TIMES_OSTREL * base]
    for line in failed:
        print("FAILED " + line)
    sys.exit(1 if failed or base is None else 0)


if __name__ == "__main__":
    main()
