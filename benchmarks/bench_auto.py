"""The figures behind mine(algorithm="auto"): every function through mine() on the datasets.

    .venv/bin/python -P benchmarks/bench_auto.py [--datasets sign msnbc] [--repeat 1]

Each run is a fresh process calling `quillex.mine(path, count)` with the function forced, at
the absolute supports of the comparison suite (`suite.PLAN`); the figure is the processor time
of the call (all threads), which is what the wall time is on an idle machine. Prints a table
per dataset with the shape that "auto" can see before loading (sequences, items per sequence,
support as a fraction) and the family and width that won.
"""

from __future__ import annotations

import argparse
import json
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import QUILLEX_FUNCTIONS, RESULT_TAG, dataset_path, run_isolated  # noqa: E402
from suite import PLAN  # noqa: E402

FAMILY = {"Ostrel": "prefix", "LargeOstrel": "prefix", "Corvane": "trie",
          "LargeCorvane": "trie", "Zentak": "hybrid", "LargeZentak": "hybrid"}


def child(function: str, path: str, count: int) -> None:
    import quillex
    import quillex.mining

    if function != "auto":
        quillex.mining.choose_function = lambda algorithm, shape: function
    cpu, wall = time.process_time(), time.perf_counter()
    result = quillex.mine(path, count)
    report = dict(cpu_s=time.process_time() - cpu, wall_s=time.perf_counter() - wall,
                  patterns=len(result), algorithm=result.algorithm,
                  n_sequences=result.n_sequences)
    print(RESULT_TAG + json.dumps(report), flush=True)


def shape(path: Path) -> tuple[int, float, int]:
    n = items = 0
    distinct: set[str] = set()
    with open(path) as f:
        for line in f:
            tokens = line.split()
            if tokens:
                n += 1
                items += len(tokens)
                distinct.update(t.lstrip("-") for t in tokens)
    return n, items / n, len(distinct)


def main() -> None:
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--datasets", nargs="+", default=list(PLAN), choices=list(PLAN))
    parser.add_argument("--functions", nargs="+", default=QUILLEX_FUNCTIONS + ["auto"])
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    records = []
    for name in args.datasets:
        path = dataset_path(name)
        n, avg_len, n_items = shape(path)
        print(f"\n{name}: {n:,} sequences, {avg_len:.1f} items per sequence, "
              f"{n_items:,} distinct items", flush=True)
        for count in PLAN[name]:
            times = {}
            for function in args.functions:
                runs = [run_isolated(["--child", function, str(path), str(count)], 300,
                                     script=Path(__file__).resolve())
                        for _ in range(args.repeat)]
                if any(r.get("status") != "ok" for r in runs):
                    times[function] = None
                    continue
                times[function] = statistics.median(r["cpu_s"] for r in runs)
                if function == "auto":
                    times["auto"] = (times["auto"], runs[0]["algorithm"])
            fixed = {f: t for f, t in times.items() if f != "auto" and t is not None}
            best = min(fixed, key=fixed.get)
            line = "  ".join(f"{f} {t:.3f}" for f, t in fixed.items())
            auto = times.get("auto")
            auto_text = f"  auto -> {auto[1]} {auto[0]:.3f}" if auto else ""
            print(f"  support {count} ({count / n:.3%}): {line}  best {best}{auto_text}",
                  flush=True)
            records.append(dict(dataset=name, count=count, n_sequences=n, avg_len=avg_len,
                                n_items=n_items, times=fixed, best=best,
                                auto=auto))
    print("\n" + json.dumps(records))


if __name__ == "__main__":
    main()
