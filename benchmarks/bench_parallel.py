"""mine(..., n_jobs=2) against n_jobs=1 on the hard thresholds, in one run.

    .venv/bin/python -P benchmarks/bench_parallel.py [--repeat 1] [--cases sign msnbc]

Every measurement is a fresh process running `quillex.mine(path, minsup, n_jobs=k)` on the
dataset's file (algorithm "auto"); it reports the call's wall time. Meanwhile this process
samples, every 20 ms, the proportional set size of the measured process and of its children
(/proc/PID/smaps_rollup; pages shared after the fork count once) and keeps the largest sum.
The loading time is that of `mine(path, minsup, max_len=1)` (reading and loading, then only
the single items). Speed-up = one-job time / two-job time; medians over the repeats.

The machine is shared, so the wall times depend on what else runs. Beside them: the
processor time of each run (all its processes), and the "critical path" of the two-job run,
the parent's processor time plus that of its busiest worker, which is what the wall time
would be on two otherwise idle cores; "cpu speed-up" = one-job processor time / that.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import dataset_path  # noqa: E402

CASES = {"sign": 0.05, "bms1": 0.0006, "kosarak10k": 0.0015, "fifa": 0.15,
         "quest_c8t1s5i8n5m_d100k": 0.001, "msnbc": 0.01}
CHILD = """
import json, os, resource, sys, time
import quillex, quillex._parallel as P

def cpu(who):
    u = resource.getrusage(who)
    return u.ru_utime + u.ru_stime

worker_main = P._worker_main
def timed_worker(*args):  # each worker reports the processor time it used
    try:
        worker_main(*args)
    finally:
        os.write(1, f"worker_cpu {cpu(resource.RUSAGE_SELF)}\\n".encode())
P._worker_main = timed_worker

path, minsup, n_jobs, max_len = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
cpu_start = cpu(resource.RUSAGE_SELF)
start = time.perf_counter()
r = quillex.mine(path, minsup, n_jobs=n_jobs, max_len=max_len or None)
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "patterns": len(r), "algorithm": r.algorithm,
                  "complete": r.complete, "parent_cpu": cpu(resource.RUSAGE_SELF) - cpu_start,
                  "children_cpu": cpu(resource.RUSAGE_CHILDREN)}))
"""


def _pss_kb(pid: int) -> int:
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _children(pid: int) -> list[int]:
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def measure(path: Path, minsup: float, n_jobs: int, max_len: int = 0) -> dict:
    proc = subprocess.Popen([sys.executable, "-P", "-c", CHILD, str(path), str(minsup),
                             str(n_jobs), str(max_len)], stdout=subprocess.PIPE, text=True)
    peak = 0
    while proc.poll() is None:
        peak = max(peak, _pss_kb(proc.pid) + sum(map(_pss_kb, _children(proc.pid))))
        time.sleep(0.02)
    out = proc.stdout.read()
    if proc.returncode != 0:
        raise SystemExit(f"{path.name} n_jobs={n_jobs} failed ({proc.returncode})")
    lines = out.strip().splitlines()
    report = json.loads(lines[-1])
    report["pss_mb"] = peak / 1024
    # What the parent did plus the busiest worker: the wall time on otherwise idle cores.
    workers = [float(ln.split()[1]) for ln in lines if ln.startswith("worker_cpu ")]
    report["critical_cpu"] = report["parent_cpu"] + max(workers, default=0.0)
    return report


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", nargs="*", default=list(CASES))
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    print(f"{'case':<30} {'load s':>6} {'1 job s':>7} {'2 jobs s':>8} {'speed-up':>8} "
          f"{'cpu 1':>6} {'cpu 2':>6} {'crit 2':>6} {'cpu speed-up':>12} "
          f"{'PSS 1 MB':>8} {'PSS 2 MB':>8} {'ratio':>5}  patterns")
    rows = []
    for name in args.cases:
        minsup = CASES[name]
        path = dataset_path(name)
        load = statistics.median(measure(path, minsup, 1, max_len=1)["seconds"]
                                 for _ in range(args.repeat))
        runs = {k: [measure(path, minsup, k) for _ in range(args.repeat)] for k in (1, 2)}
        assert runs[1][0]["patterns"] == runs[2][0]["patterns"]
        t1, t2 = (statistics.median(r["seconds"] for r in runs[k]) for k in (1, 2))
        m1, m2 = (statistics.median(r["pss_mb"] for r in runs[k]) for k in (1, 2))
        c1, c2 = (statistics.median(r["parent_cpu"] + r["children_cpu"] for r in runs[k])
                  for k in (1, 2))
        crit = statistics.median(r["critical_cpu"] for r in runs[2])
        row = {"case": f"{name} {minsup:g}", "load_s": load, "one_s": t1, "two_s": t2,
               "speedup": t1 / t2, "cpu_one_s": c1, "cpu_two_s": c2, "critical_two_s": crit,
               "cpu_speedup": c1 / crit, "pss_one_mb": m1, "pss_two_mb": m2,
               "patterns": runs[1][0]["patterns"], "algorithm": runs[1][0]["algorithm"]}
        rows.append(row)
        print(f"{row['case']:<30} {load:6.2f} {t1:7.2f} {t2:8.2f} {t1 / t2:8.2f} "
              f"{c1:6.2f} {c2:6.2f} {crit:6.2f} {c1 / crit:12.2f} "
              f"{m1:8.1f} {m2:8.1f} {m2 / m1:5.2f}  {row['patterns']} ({row['algorithm']})",
              flush=True)
    print(json.dumps(rows))


if __name__ == "__main__":
    main()
