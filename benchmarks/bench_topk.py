"""mine(top_k=k) against the TKS top-k miner (SPMF's jar, a peer for benchmarks only) and
against mine() at the threshold that top-k found, on the hard plan's datasets.

    python3.12 benchmarks/bench_topk.py                      # every dataset, k = 100, 1000, 10000
    python3.12 benchmarks/bench_topk.py --datasets bms2 --k 1000 --runs 1

Every run is a whole process, timed by its processor seconds (user + system, from wait4, so a
multi-threaded JVM counts every thread): quillex's include the interpreter, its import and
reading the file; TKS's the JVM and its reading. The three sides alternate within each of
`--runs` rounds and the medians are reported. The pattern sets are checked: TKS's must be
contained in ours with the same supports, and ours must add exactly the patterns tied at the
k-th support that TKS cut; mine() at the found threshold must give our set exactly.
The jar is read from QUILLEX_PEERS (default: ../shared/peers beside the repository).
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import DEFAULT_CACHE, REPO_DIR, dataset_path, git_commit, machine_info, timestamp  # noqa: E402
from suite import HARD_PLAN  # noqa: E402

PEERS = Path(os.environ.get("QUILLEX_PEERS", REPO_DIR.parent / "shared" / "peers"))
JAR = PEERS / "spmf.jar"

# Runs mine() and writes each pattern as "items of itemsets joined by '|'<TAB>support".
QUILLEX_RUN = r"""
import sys, quillex
path, k, t, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
r = quillex.mine(path, top_k=k) if k else quillex.mine(path, t)
with open(out, "w") as f:
    f.write(f"#min_count {r.min_count}\n")
    for p, n in r:
        f.write("|".join(" ".join(map(str, s)) for s in p) + f"\t{n}\n")
"""


def spmf_input(name: str, source: Path, cache: Path) -> Path:
    """The dataset in SPMF's format: items of an itemset sorted, -1 after each, -2 at the end."""
    dst = cache / f"{name}.spmf.txt"
    if dst.exists() and dst.stat().st_mtime >= source.stat().st_mtime:
        return dst
    tmp = dst.with_suffix(".part")
    with open(source) as fin, open(tmp, "w") as fout:
        for line in fin:
            sets: list[set[int]] = []
            for tok in line.split():
                c = int(tok)
                if c < 0 or not sets:
                    sets.append(set())
                sets[-1].add(abs(c))
            if sets:
                fout.write(" ".join(" ".join(map(str, sorted(s))) + " -1" for s in sets) + " -2\n")
    tmp.replace(dst)
    return dst


def run_process(cmd: list[str], timeout: float) -> tuple[float, float, int]:
    """(processor seconds, wall seconds, exit status) of `cmd`, reaped with wait4."""
    import resource

    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return float("nan"), float("nan"), -9
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, wall, proc.returncode


def read_ours(path: Path) -> tuple[dict[tuple, int], int]:
    found, min_count = {}, 0
    with open(path) as f:
        for line in f:
            if line.startswith("#min_count"):
                min_count = int(line.split()[1])
                continue
            pattern, n = line.rstrip("\n").split("\t")
            found[tuple(tuple(int(x) for x in s.split()) for s in pattern.split("|"))] = int(n)
    return found, min_count


def read_tks(path: Path) -> dict[tuple, int]:
    found = {}
    with open(path) as f:
        for line in f:
            if "#SUP:" not in line:
                continue
            body, sup = line.split("#SUP:")
            sets, cur = [], []
            for tok in body.split():
                if tok == "-1":
                    sets.append(tuple(sorted(cur)))
                    cur = []
                elif tok != "-2":
                    cur.append(int(tok))
            found[tuple(sets)] = int(sup.split()[0])
    return found


def check(ours: dict, min_count: int, tks: dict, at_threshold: dict) -> str:
    """'' when the sets agree as they must, else what is wrong."""
    problems = []
    if at_threshold != ours:
        problems.append(f"mine() at {min_count} gives {len(at_threshold)} patterns, top-k {len(ours)}")
    missing = [p for p in tks if ours.get(p) != tks[p]]
    if missing:
        problems.append(f"{len(missing)} of TKS's patterns missing or counted differently")
    cut = [p for p in ours if p not in tks]
    if any(ours[p] != min_count for p in cut):
        problems.append("ours holds patterns TKS lacks above the k-th support")
    if tks and min(tks.values()) != min_count:
        problems.append(f"TKS's last support {min(tks.values())} is not ours {min_count}")
    return "; ".join(problems)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--datasets", nargs="*", default=list(HARD_PLAN))
    ap.add_argument("--k", nargs="*", type=int, default=[100, 1000, 10000])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600.0)
    ap.add_argument("--python", default=sys.executable, help="the interpreter with quillex")
    ap.add_argument("--out", type=Path, default=None, help="write the JSON record here")
    a = ap.parse_args()
    if not JAR.exists():
        raise SystemExit(f"no {JAR}; set QUILLEX_PEERS to the folder holding spmf.jar")
    cache = DEFAULT_CACHE
    rows = []
    print("| dataset | k | patterns (ties) | support | TKS CPU s | top-k CPU s | x TKS | "
          "mine() at support CPU s | top-k / mine() | check |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    with tempfile.TemporaryDirectory(prefix="bench-topk-") as tmp_dir:
        tmp = Path(tmp_dir)
        for name in a.datasets:
            source = dataset_path(name, cache)
            spmf = spmf_input(name, source, cache)
            for k in a.k:
                times: dict[str, list[float]] = {"tks": [], "topk": [], "mine": []}
                threshold = 0
                for _ in range(a.runs):
                    cpu, _, rc = run_process([a.python, "-P", "-c", QUILLEX_RUN, str(source), str(k),
                                              "0", str(tmp / "ours.txt")], a.timeout)
                    times["topk"].append(cpu if rc == 0 else float("nan"))
                    ours, threshold = read_ours(tmp / "ours.txt")
                    cpu, _, rc = run_process(["java", "-Xmx8g", "-jar", str(JAR), "run", "TKS",
                                              str(spmf), str(tmp / "tks.txt"), str(k)], a.timeout)
                    times["tks"].append(cpu if rc == 0 else float("nan"))
                    cpu, _, rc = run_process([a.python, "-P", "-c", QUILLEX_RUN, str(source), "0",
                                              str(threshold), str(tmp / "mine.txt")], a.timeout)
                    times["mine"].append(cpu if rc == 0 else float("nan"))
                tks = read_tks(tmp / "tks.txt")
                at_threshold, _ = read_ours(tmp / "mine.txt")
                problem = check(ours, threshold, tks, at_threshold)
                med = {side: statistics.median(v) for side, v in times.items()}
                row = {"dataset": name, "k": k, "patterns": len(ours), "ties_cut": len(ours) - len(tks),
                       "support": threshold, "cpu": med, "runs": times, "check": problem or "ok"}
                rows.append(row)
                print(f"| {name} | {k:,} | {len(ours):,} ({len(ours) - len(tks):+,}) | {threshold} | "
                      f"{med['tks']:.2f} | {med['topk']:.2f} | {med['tks'] / med['topk']:.1f}x | "
                      f"{med['mine']:.2f} | {med['topk'] / med['mine']:.2f} | {problem or 'ok'} |",
                      flush=True)
    if a.out is not None:
        record = {"when": timestamp(), "commit": git_commit(), "machine": machine_info(), "rows": rows}
        a.out.write_text(json.dumps(record, indent=1))


if __name__ == "__main__":
    main()
