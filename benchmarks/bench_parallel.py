"""mine(..., n_jobs=2) against n_jobs=1 on the hard thresholds, in one run.

    .venv/bin/python -P benchmarks/bench_parallel.py [--repeat 5] [--cases sign msnbc]

Every measurement is a fresh process running `quillex.mine(path, minsup, n_jobs=k)` on the
dataset's file (algorithm "auto"); it reports the call's wall time, the processor time of each
of its threads (the loading thread and every mining thread, read as each ends) and the
process's peak resident memory (VmHWM) after the call. The one-job and two-job runs alternate,
`repeat` pairs per case; the figures are medians. Speed-up = one-job wall time / two-job wall
time.

The machine may be shared, so wall times depend on what else runs. Beside them: the
"busiest thread" of the two-job run, the largest processor time of its mining threads plus
that of its loading thread, which is what the wall time would be on two otherwise idle cores;
its ratio to the one-job run's processor time (loading and mining threads) is the speed-up
the threads give whatever the load. The load average is printed before each case.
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

CASES = {"sign": 0.05, "bms1": 0.0006, "kosarak10k": 0.0015, "fifa": 0.15,
         "quest_c8t1s5i8n5m_d100k": 0.001, "msnbc": 0.01}
CHILD = """
import json, sys, threading, time
import quillex, quillex._run as R

thread_cpu = []  # (thread name, processor seconds) of every core thread, as it ends
base_run = R._Thread.run
def timed_run(self):
    try:
        base_run(self)
    finally:
        thread_cpu.append(time.thread_time())
R._Thread.run = timed_run

path, minsup, n_jobs = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
start = time.perf_counter()
r = quillex.mine(path, minsup, n_jobs=n_jobs)
seconds = time.perf_counter() - start
with open("/proc/self/status") as f:
    hwm = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
print(json.dumps({"seconds": seconds, "patterns": len(r), "algorithm": r.algorithm,
                  "complete": r.complete, "threads_cpu": thread_cpu, "hwm_mb": hwm / 1024}))
"""


def measure(path: Path, minsup: float, n_jobs: int) -> dict:
    out = subprocess.run([sys.executable, "-P", "-c", CHILD, str(path), str(minsup), str(n_jobs)],
                         capture_output=True, text=True, check=True).stdout
    report = json.loads(out.strip().splitlines()[-1])
    load_cpu, *mining = report["threads_cpu"]  # the loading thread ends first
    report["cpu"] = load_cpu + sum(mining)
    report["busiest"] = load_cpu + max(mining, default=0.0)
    return report


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", nargs="*", default=list(CASES))
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    print(f"{'case':<30} {'load':>5} {'1 job s':>7} {'2 jobs s':>8} {'2/1':>5} "
          f"{'cpu 1':>6} {'busiest 2':>9} {'2/1':>5} {'HWM 1 MB':>8} {'HWM 2 MB':>8} {'2/1':>5}"
          f"  patterns")
    rows = []
    for name in args.cases:
        minsup = CASES[name]
        path = dataset_path(name)
        load = os.getloadavg()[0]
        runs: dict[int, list[dict]] = {1: [], 2: []}
        for r in range(args.repeat):
            for k in ((1, 2) if r % 2 == 0 else (2, 1)):
                runs[k].append(measure(path, minsup, k))
        assert len({run["patterns"] for k in (1, 2) for run in runs[k]}) == 1
        med = {k: {f: statistics.median(run[f] for run in runs[k])
                   for f in ("seconds", "cpu", "busiest", "hwm_mb")} for k in (1, 2)}
        one, two = med[1], med[2]
        row = {"case": f"{name} {minsup:g}", "load_average": load, "one_s": one["seconds"],
               "two_s": two["seconds"], "wall_ratio": two["seconds"] / one["seconds"],
               "cpu_one_s": one["cpu"], "busiest_two_s": two["busiest"],
               "cpu_ratio": two["busiest"] / one["cpu"], "hwm_one_mb": one["hwm_mb"],
               "hwm_two_mb": two["hwm_mb"], "hwm_ratio": two["hwm_mb"] / one["hwm_mb"],
               "patterns": runs[1][0]["patterns"], "algorithm": runs[1][0]["algorithm"]}
        rows.append(row)
        print(f"{row['case']:<30} {load:5.2f} {row['one_s']:7.2f} {row['two_s']:8.2f} "
              f"{row['wall_ratio']:5.2f} {row['cpu_one_s']:6.2f} {row['busiest_two_s']:9.2f} "
              f"{row['cpu_ratio']:5.2f} {row['hwm_one_mb']:8.1f} {row['hwm_two_mb']:8.1f} "
              f"{row['hwm_ratio']:5.2f}  {row['patterns']} ({row['algorithm']})", flush=True)
    print(json.dumps(rows))


if __name__ == "__main__":
    main()
