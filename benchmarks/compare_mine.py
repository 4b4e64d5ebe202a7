"""Times quillex.mine() of two builds against each other, on lists and on files.

    .venv/bin/python -P benchmarks/compare_mine.py OLD_DIR NEW_DIR [DATA_DIR] [--repeat 5]
        [--cases msnbc_full kosarak10k synthetic] [--forms list file gz]

OLD_DIR and NEW_DIR each hold an installed `quillex` package; DATA_DIR (by default the repository's datasets/, unpacked once into the benchmarks' cache) the benchmark databases
decompressed. The `synthetic` case is a database of 1,000,000 sequences made by gen_db.py
(fixed seed, 10 itemsets of 1.5 items on average), written to DATA_DIR once. Forms: `list`, the sequences as Python lists of string
items built before the clock starts; `file`, the path of the plain text file; `gz`, the same
gzip-compressed (written beside it once).

Each run is a fresh process, the builds alternating; a run's figures are the wall time of the
`mine()` call and the process's peak resident memory (VmHWM) less its peak before the call
(the list, when there is one, is built before that reading). Prints per row the medians and
the ratios new over old.
"""

from __future__ import annotations

import argparse
import gzip
import json
import os
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import common  # noqa: E402

# Threshold of each case, as a share of sequences.
CASES = {"msnbc_full": 0.01, "kosarak10k": 0.0015, "synthetic": 0.1}

CHILD = r'''
import json, sys, time
import quillex

def hwm():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
form, path, minsup = sys.argv[1], sys.argv[2], float(sys.argv[3])
if form == "list":
    data = []
    with open(path) as f:
        for line in f:
            seq = []
            for t in line.split():
                v = int(t)
                if v < 0 or not seq:  # a negative code opens an itemset
                    seq.append([str(abs(v))])
                else:
                    seq[-1].append(str(v))
            data.append(seq)
else:
    data = path
before = hwm()
t = time.perf_counter()
res = quillex.mine(data, minsup)
wall = time.perf_counter() - t
print(json.dumps({"wall": wall, "memory": hwm() - before, "patterns": len(res)}))
'''


def synthetic(data_dir: Path) -> Path:
    path = data_dir / "synthetic.txt"
    if not path.exists():
        gen = Path(__file__).resolve().parent / "gen_db.py"
        subprocess.run([sys.executable, str(gen), str(path), "--sequences", "1000000",
                        "--length", "10", "--itemset-size", "1.5", "--seed", "7"], check=True)
    return path


def input_path(data_dir: Path, case: str, form: str) -> Path:
    plain = synthetic(data_dir) if case == "synthetic" else data_dir / f"{case}.txt"
    if form != "gz":
        return plain
    gz = plain.with_suffix(".txt.gz")
    if not gz.exists():
        with open(plain, "rb") as src, gzip.open(gz, "wb", compresslevel=6) as dst:
            shutil.copyfileobj(src, dst)
    return gz


def one(pkg: str, form: str, path: Path, minsup: float) -> dict:
    env = dict(os.environ, PYTHONPATH=pkg)
    out = subprocess.run([sys.executable, "-P", "-c", CHILD, form, str(path), repr(minsup)],
                         env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out.splitlines()[-1])


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("data", type=Path, nargs="?", help="folder of the unpacked datasets (default: the repository's datasets/, unpacked into the benchmarks' cache)")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--cases", nargs="+", default=list(CASES))
    ap.add_argument("--forms", nargs="+", default=["list", "file", "gz"])
    a = ap.parse_args()
    if a.data is None:
        a.data = common.unpacked_dir()
    print(f"{'case':12} {'form':5} {'old s':>7} {'new s':>7} {'new/old':>7} "
          f"{'old MB':>7} {'new MB':>7} {'new/old':>7}")
    for case in a.cases:
        for form in a.forms:
            path = input_path(a.data, case, form)
            runs: dict[str, list[dict]] = {a.old: [], a.new: []}
            for r in range(a.repeat):
                for pkg in ([a.old, a.new] if r % 2 == 0 else [a.new, a.old]):
                    runs[pkg].append(one(pkg, form, path, CASES[case]))
            if len({x["patterns"] for x in runs[a.old] + runs[a.new]}) != 1:
                print(f"{case:12} {form:5} PATTERN COUNTS DIFFER")
                continue
            wall = {k: statistics.median(x["wall"] for x in v) for k, v in runs.items()}
            mem = {k: statistics.median(x["memory"] for x in v) / 2**20 for k, v in runs.items()}
            print(f"{case:12} {form:5} {wall[a.old]:7.3f} {wall[a.new]:7.3f} "
                  f"{wall[a.new] / wall[a.old]:7.3f} {mem[a.old]:7.1f} {mem[a.new]:7.1f} "
                  f"{mem[a.new] / max(mem[a.old], 1e-9):7.3f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
