"""quillex.mine() against the fastest of the six low-level functions, in one run.

    .venv/bin/python -P benchmarks/bench_mine.py [--repeat 3] [--cases sign msnbc_full kosarak10k]

For each case (dataset, threshold) and each input form (the file's path, or the database as a
Python list built before the clock starts), every measurement is a fresh process:

- the six functions once each at the same absolute support, to find the fastest; then that
  function `--repeat` times: `r = F(data, minsup=count); len(r["patterns"])`;
- `mine()` `--repeat` times: `r = quillex.mine(data, count); len(r)`, then iterating every
  `(pattern, support)` once in the user's items.

Reported as ratios against the low-level call measured in the same run: wall time of the call,
peak resident memory of the process (the input list included in both), and the time of the
iteration over the call's time. Medians over the repeats. The low-level list is the signed codes
the six functions take; mine()'s list is the same sequences as lists of plain items.
"""

from __future__ import annotations

import argparse
import json
import math
import statistics
from fractions import Fraction
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import QUILLEX_FUNCTIONS, RESULT_TAG, count_sequences, dataset_path, run_isolated  # noqa: E402

CASES = {"sign": 0.05, "msnbc_full": 0.01, "kosarak10k": 0.0015}
TIMEOUT = 600


def child(argv: list[str]) -> None:
    """One measurement in this fresh process; prints the tagged report."""
    kind, data_path, form, count = argv[0], argv[1], argv[2], int(argv[3])
    import quillex

    data: object = data_path
    if form == "list":
        # Each list is built straight from the file, so that the process holds the one list
        # it passes: the peak memory is the call's, with the user's list included.
        with open(data_path) as f:
            lines = (line for line in f if line.strip())
            if kind == "mine":
                data = [_user_sequence([int(t) for t in line.split()]) for line in lines]
            else:
                data = [[int(t) for t in line.split()] for line in lines]
    report: dict = {}
    if kind == "mine":
        start = time.perf_counter()
        result = quillex.mine(data, count)
        n = len(result)
        report["call_s"] = time.perf_counter() - start
        start = time.perf_counter()
        for _pattern, _support in result:
            pass
        report["iterate_s"] = time.perf_counter() - start
        report["algorithm"] = result.algorithm
    else:
        fn = getattr(quillex, kind)
        start = time.perf_counter()
        result = fn(data, minsup=float(count))
        n = len(result["patterns"])
        report["call_s"] = time.perf_counter() - start
    report["patterns"] = n
    print(RESULT_TAG + json.dumps(report), flush=True)


def _user_sequence(codes: list[int]) -> list:
    """Signed codes -> a sequence of itemsets in the user's items: single items stay plain ints."""
    if all(c < 0 for c in codes):
        return [-c for c in codes]
    return _itemsets(codes)


def _itemsets(codes: list[int]) -> list[list[int]]:
    out: list[list[int]] = []
    for c in codes:
        if c < 0 or not out:
            out.append([])
        out[-1].append(abs(c))
    return out


def measure(kind: str, path: Path, form: str, count: int) -> dict:
    rep = run_isolated(["--child", kind, str(path), form, str(count)], TIMEOUT,
                       script=Path(__file__).resolve())
    if rep.get("status") != "ok":
        raise SystemExit(f"{kind} on {path.name} ({form}): {rep.get('error')}")
    return rep


def main() -> None:
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2:])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", nargs="+", default=list(CASES), choices=list(CASES))
    parser.add_argument("--forms", nargs="+", default=["file", "list"], choices=["file", "list"])
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    rows = []
    for name in args.cases:
        path = dataset_path(name)
        n = count_sequences(path)
        count = max(1, math.ceil(Fraction(repr(CASES[name])) * n))
        for form in args.forms:
            once = {f: measure(f, path, form, count) for f in QUILLEX_FUNCTIONS}
            fastest = min(once, key=lambda f: once[f]["call_s"])
            low = [once[fastest]] + [measure(fastest, path, form, count)
                                     for _ in range(args.repeat - 1)]
            high = [measure("mine", path, form, count) for _ in range(args.repeat)]
            med = lambda runs, key: statistics.median(r[key] for r in runs)  # noqa: E731
            row = dict(case=f"{name} {CASES[name]:g} ({count})", form=form, fastest=fastest,
                       low_patterns=low[0]["patterns"], mine_patterns=high[0]["patterns"],
                       algorithm=high[0]["algorithm"],
                       low_s=med(low, "call_s"), mine_s=med(high, "call_s"),
                       low_mb=med(low, "peak_rss_mb"), mine_mb=med(high, "peak_rss_mb"),
                       iterate_s=med(high, "iterate_s"),
                       all_low_s={f: round(once[f]["call_s"], 3) for f in once})
            rows.append(row)
            print(json.dumps(row), file=sys.stderr, flush=True)

    print("| case | input | fastest function | s | MB | mine() by | patterns | s | MB "
          "| time ratio | memory ratio | iteration / call |")
    print("|---|---|---|---:|---:|---|---:|---:|---:|---:|---:|---:|")
    for r in rows:
        print(f"| {r['case']} | {r['form']} | {r['fastest']} | {r['low_s']:.3f} | "
              f"{r['low_mb']:.0f} | {r['algorithm']} | {r['mine_patterns']:,} | "
              f"{r['mine_s']:.3f} | {r['mine_mb']:.0f} | {r['mine_s'] / r['low_s']:.2f} | "
              f"{r['mine_mb'] / r['low_mb']:.2f} | {r['iterate_s'] / r['low_s']:.2f} |")
    print("\nThe six functions once each (s): " + "; ".join(
        f"{r['case']} {r['form']}: {r['all_low_s']}" for r in rows))
    print("\nThe low-level functions report patterns of two or more items; mine() includes the "
          "1-item patterns.")


if __name__ == "__main__":
    main()
