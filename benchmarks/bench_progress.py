"""How well the progress bar tells the time left, and how closely `time_limit` holds.

    .venv/bin/python -P benchmarks/bench_progress.py [progress] [limits] [--datasets sign ...]
        [--limits 2 5 20] [--repeat 5] [--data DIR]

`progress`: on every row of the hard plan (`suite.py --plan hard`: one low absolute support
per dataset), `mine(path, support, progress=True)` in a fresh process, the bar writing to a
buffer. A thread reads the bar every 20 ms. After the run, the reading nearest half the run's
wall time gives the bar's estimate of the time left (what it displays: the work left over the
average rate since mining began) and the true time left (the run's end minus that moment);
their ratio is printed, with the same ratio for an estimate by the count of first items (the
bar before it weighed them). Within 2x means a ratio in [0.5, 2].

`limits`: `mine(path, support, time_limit=L)` in fresh processes, `--repeat` runs per limit,
on cases that run far longer than the largest limit (`LIMIT_CASES`, hard-plan datasets at
lower supports): the median and the largest wall time of the call against the limit. The aim
is a median at most 1.10 x L and no run over L + 0.5 s.

Datasets are read from the repository's `datasets/` (or `--data DIR`), gzip-compressed as
they are. Wall times depend on what else runs on the machine: the load average is printed
with each case.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH_DIR))
from suite import HARD_PLAN  # noqa: E402

# Hard-plan datasets at supports where mining runs for minutes or more.
LIMIT_CASES = {"sign": 15, "snake": 60, "kosarak10k": 6}

PROGRESS_CHILD = r"""
import io, json, re, sys, threading, time
import quillex, quillex.mining as M

bars = []
make_bar = M._progress_bar
def recording_bar():
    from tqdm.auto import tqdm
    bar = tqdm(total=0, desc="mining", file=io.StringIO(), smoothing=0, mininterval=0,
               bar_format="{desc}: {percentage:3.0f}%|{bar}| {postfix} [{elapsed}<{remaining}]")
    bars.append(bar)
    return bar
M._progress_bar = recording_bar

samples = []
stop = threading.Event()
def sample(start):
    while not stop.wait(0.02):
        if not bars:
            continue
        b = bars[0]
        d = b.format_dict
        m = re.match(r"(\d+)/(\d+)", b.postfix or "")
        samples.append((time.monotonic() - start, d["n"], d["total"], d["elapsed"],
                        int(m.group(1)) if m else 0, int(m.group(2)) if m else 0))

path, support = sys.argv[1], int(sys.argv[2])
start = time.monotonic()
t = threading.Thread(target=sample, args=(start,), daemon=True)
t.start()
r = quillex.mine(path, support, progress=True)
wall = time.monotonic() - start
stop.set()
t.join()
print(json.dumps({"wall": wall, "patterns": len(r), "complete": r.complete,
                  "algorithm": r.algorithm, "samples": samples}))
"""

LIMIT_CHILD = r"""
import json, sys, time
import quillex
path, support, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
start = time.monotonic()
r = quillex.mine(path, support, time_limit=limit)
print(json.dumps({"wall": time.monotonic() - start, "patterns": len(r), "complete": r.complete}))
"""


def child(code: str, *args: object) -> dict:
    out = subprocess.run([sys.executable, "-P", "-c", code, *map(str, args)],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def load() -> float:
    return os.getloadavg()[0]


def estimate(work_left: float, done: float, elapsed: float) -> float:
    return float("inf") if done <= 0 else work_left * elapsed / done


def progress(data: Path, datasets: list[str]) -> None:
    print("| dataset | support | patterns | wall s | at s | true left s | bar's estimate s | "
          "ratio | by count s | ratio | load |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in datasets:
        for support in HARD_PLAN[name]:
            before = load()
            r = child(PROGRESS_CHILD, data / f"{name}.txt.gz", support)
            half = r["wall"] / 2
            mining = [s for s in r["samples"] if s[2]]  # once the bar knows its total
            if not mining:
                print(f"| {name} | {support} | {r['patterns']:,} | {r['wall']:.2f} | - | - | - | "
                      f"- | - | - | {before:.1f} |")
                continue
            at, n, total, elapsed, done, items = min(mining, key=lambda s: abs(s[0] - half))
            left = r["wall"] - at
            by_work = estimate(total - n, n, elapsed)
            by_count = estimate(items - done, done, elapsed)
            print(f"| {name} | {support} | {r['patterns']:,} | {r['wall']:.2f} | {at:.2f} | "
                  f"{left:.2f} | {by_work:.2f} | {by_work / left:.2f} | {by_count:.2f} | "
                  f"{by_count / left:.2f} | {before:.1f} |", flush=True)


def limits(data: Path, datasets: list[str], values: list[float], repeat: int) -> None:
    print("| dataset | support | limit s | median s | median / limit | largest s | "
          "over limit + 0.5 s | patterns (median) | load |")
    print("|---|---:|---:|---:|---:|---:|---|---:|---:|")
    for name in datasets:
        support = LIMIT_CASES[name]
        for limit in values:
            before = load()
            runs = [child(LIMIT_CHILD, data / f"{name}.txt.gz", support, limit)
                    for _ in range(repeat)]
            walls = [r["wall"] for r in runs]
            if any(r["complete"] for r in runs):
                print(f"| {name} | {support} | {limit:g} | finished within the limit | | | | | |")
                continue
            med = statistics.median(walls)
            print(f"| {name} | {support} | {limit:g} | {med:.2f} | {med / limit:.3f} | "
                  f"{max(walls):.2f} | {'yes' if max(walls) > limit + 0.5 else 'no'} | "
                  f"{statistics.median(r['patterns'] for r in runs):,.0f} | {before:.1f} |",
                  flush=True)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("parts", nargs="*", choices=["progress", "limits"],
                    default=["progress", "limits"])
    ap.add_argument("--datasets", nargs="+", help="rows of the hard plan / LIMIT_CASES")
    ap.add_argument("--limits", nargs="+", type=float, default=[2.0, 5.0, 20.0])
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--data", type=Path, default=BENCH_DIR.parent / "datasets",
                    help="folder of the .txt.gz datasets (default: the repository's)")
    a = ap.parse_args()
    if "progress" in a.parts:
        progress(a.data, [d for d in (a.datasets or HARD_PLAN) if d in HARD_PLAN])
    if "limits" in a.parts:
        limits(a.data, [d for d in (a.datasets or LIMIT_CASES) if d in LIMIT_CASES],
               a.limits, a.repeat)


if __name__ == "__main__":
    main()
