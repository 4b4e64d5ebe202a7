"""Run one miner once, in this fresh process, and print one tagged JSON report line.

    python -P worker.py --miner Ostrel --data FILE --minsup 0.05 [--time-limit S]

`--miner` names a quillex function. Seconds are the wall time of the mining call alone
(interpreter start-up and imports excluded); the parent reads peak RSS from the rusage.
"""

from __future__ import annotations

import argparse
import json
import sys
import time

RESULT_TAG = "@@quillex-bench "


def run_quillex(name: str, data: str, minsup: float, time_limit: int) -> dict:
    import quillex

    fn = getattr(quillex, name, None)
    if fn is None:
        return {"status": "error", "error": f"quillex has no function {name}"}
    t0 = time.perf_counter()
    res = fn(data, minsup=minsup, time_limit=time_limit)
    wall = time.perf_counter() - t0
    pats = res["patterns"]
    return {
        "status": "ok",
        "seconds": wall,
        "reported_time": res.get("time"),
        "patterns": sum(1 for p in pats if len(p) >= 2),
        "patterns_returned": len(pats),
    }


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--miner", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--minsup", type=float, required=True)
    ap.add_argument("--time-limit", type=int, default=36000)
    a = ap.parse_args()
    try:
        rep = run_quillex(a.miner, a.data, a.minsup, a.time_limit)
    except Exception as e:  # reported, not raised: the parent records the failure
        rep = {"status": "error", "error": f"{type(e).__name__}: {e}"[:300]}
    sys.stdout.flush()
    print(RESULT_TAG + json.dumps(rep), flush=True)


if __name__ == "__main__":
    main()
