"""quillex.mine() on a file against the low-level function it runs, called on the same file.

    .venv/bin/python -P benchmarks/mine_vs_function.py [DATA_DIR] [--repeat 3]
        [--cases msnbc_full synthetic] [--families prefix trie hybrid]

DATA_DIR (by default the repository's datasets/, unpacked once into the benchmarks' cache) holds the benchmark databases decompressed (`synthetic.txt` as compare_mine.py
writes it; `synthetic4m.txt` the same with 4,000,000 sequences: `gen_db.py OUT --sequences
4000000 --length 10 --itemset-size 1.5 --seed 7`, run only when it is there or named). Per case and family, each run is a fresh process: `mine(path, minsup,
algorithm=family)`, or the function that family runs on the case (LargeOstrel, Corvane,
Zentak) called as `function(path, minsup, preproc=True)`, which loads as mine() does (items
below the threshold dropped in a first pass). Both are timed in processor seconds and their
peak resident memory (VmHWM) is taken less the peak before the call; the process has
imported numpy and made one tiny mine() call beforehand, so that neither figure counts what
mine() imports on first use. Prints the medians and the ratios mine / function.

Also prints the speed of the strict file reader alone (`_engine.read_file`, the only pass
mine() makes over the text) in MB of text per processor second, against the text that the
same process inflates from a `.gz` copy with zlib, for the cases that have one.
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
import common  # noqa: E402

CASES = {"msnbc_full": 0.01, "synthetic": 0.1, "synthetic4m": 0.1}
FUNCTION = {"prefix": "LargeOstrel", "trie": "Corvane", "hybrid": "Zentak"}

CHILD = r'''
import json, sys, time
import numpy, quillex, quillex._quillex as q
quillex.mine([[1]], 1)

def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
mode, family, function, path, minsup = sys.argv[1:6]
before = hwm()
t = time.process_time()
if mode == "mine":
    n = len(quillex.mine(path, float(minsup), algorithm=family))
else:
    n = len(getattr(q, function)(path, float(minsup), preproc=True)["patterns"])
cpu = time.process_time() - t
print(json.dumps({"cpu": cpu, "memory": hwm() - before, "patterns": n}))
'''

READ = r'''
import json, os, sys, time, zlib
from quillex import _engine
path, gz = sys.argv[1], sys.argv[2]
size = os.path.getsize(path)
def best(fn):
    times = []
    for _ in range(3):
        t = time.process_time(); fn(); times.append(time.process_time() - t)
    return min(times)
read = best(lambda: _engine.read_file(path, _engine.Control()))
out = {"read_mb_s": size / read / 1e6}
if gz:
    packed = open(gz, "rb").read()
    out["inflate_mb_s"] = size / best(lambda: zlib.decompress(packed, 31)) / 1e6
    out["read_gz_mb_s"] = size / best(lambda: _engine.read_file(gz, _engine.Control())) / 1e6
print(json.dumps(out))
'''


def child(*args: str) -> dict:
    out = subprocess.run([sys.executable, "-P", "-c", *args], capture_output=True, text=True,
                         check=True).stdout
    return json.loads(out.splitlines()[-1])


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("data", type=Path, nargs="?", help="folder of the unpacked datasets (default: the repository's datasets/, unpacked into the benchmarks' cache)")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--cases", nargs="+", default=None)
    ap.add_argument("--families", nargs="+", default=list(FUNCTION))
    a = ap.parse_args()
    if a.data is None:
        a.data = common.unpacked_dir()
    if a.cases is None:
        a.cases = [c for c in CASES if (a.data / f"{c}.txt").exists()]
    print(f"{'case':11} {'family':7} {'function':12} {'mine s':>7} {'func s':>7} {'ratio':>6} "
          f"{'mine MB':>8} {'func MB':>8} {'ratio':>6}")
    for case in a.cases:
        path = a.data / f"{case}.txt"
        for family in a.families:
            function = FUNCTION[family]
            runs: dict[str, list[dict]] = {"mine": [], "function": []}
            for r in range(a.repeat):
                for mode in (["mine", "function"] if r % 2 == 0 else ["function", "mine"]):
                    runs[mode].append(child(CHILD, mode, family, function, str(path),
                                            repr(CASES[case])))
            cpu = {k: statistics.median(x["cpu"] for x in v) for k, v in runs.items()}
            mem = {k: statistics.median(x["memory"] for x in v) / 2**20 for k, v in runs.items()}
            print(f"{case:11} {family:7} {function:12} {cpu['mine']:7.3f} {cpu['function']:7.3f} "
                  f"{cpu['mine'] / cpu['function']:6.3f} {mem['mine']:8.1f} {mem['function']:8.1f} "
                  f"{mem['mine'] / mem['function']:6.3f}", flush=True)
    print()
    for case in a.cases:
        path = a.data / f"{case}.txt"
        gz = path.with_suffix(".txt.gz")
        r = child(READ, str(path), str(gz) if gz.exists() else "")
        line = f"{case:11} read_file {r['read_mb_s']:6.0f} MB/s of text per processor second"
        if "inflate_mb_s" in r:
            both = 1 / (1 / r["inflate_mb_s"] + 1 / r["read_mb_s"])
            line += (f"; .gz {r['read_gz_mb_s']:6.0f} MB/s against zlib's inflate alone "
                     f"{r['inflate_mb_s']:6.0f} (inflate plus plain reading: {both:.0f})")
        print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
