"""Closed and maximal patterns: quillex's `kind=` against the Java closed and maximal miners.

    python3.12 benchmarks/bench_condensed.py                       # every hard-plan dataset
    python3.12 benchmarks/bench_condensed.py --datasets bms2 sign --runs 3

Per dataset of the hard plan (its threshold, or `--supports` for up to two of your own) and per
kind, every miner runs as a whole process, `--runs` times, the miners alternating within each
round: quillex's mine(kind="all"), mine(kind=...) and the peers of that kind (closed: CM-ClaSP,
ClaSP, CloSpan, BIDE+; maximal: VMSP, MaxSP), run as
`java -Xmx8g -jar ../shared/peers/spmf.jar run <Algorithm> <in> <out> <minsup> ...` and
given (support - 0.5) / N so that their rounding lands on the same count. Reported: the
pattern count (peers' lines of output; quillex's patterns, both with 1-item patterns), the
medians of processor seconds (user + sys of the process and its children) and wall seconds,
the peak resident memory, and the speed-up of quillex over the fastest peer in processor
seconds. A run past `--timeout` is killed and shown as such.

The peers are a benchmark only: they are never imported, installed or needed by quillex.
"""

from __future__ import annotations

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import dataset_path  # noqa: E402
from suite import HARD_PLAN  # noqa: E402

PEER_JAR = Path(__file__).resolve().parents[2] / "shared" / "peers" / "spmf.jar"
PEERS = {
    "closed": [("CM-ClaSP", []), ("ClaSP", []), ("CloSpan", []), ("BIDE+", [""])],
    "maximal": [("VMSP", ["", ""]), ("MaxSP", [])],
}
QUILLEX = """
import sys, quillex
r = quillex.mine(sys.argv[1], int(sys.argv[2]), kind=sys.argv[3])
print(len(r))
"""


def peer_input(path: Path, folder: Path) -> Path:
    """The database in the peers' format: itemsets sorted, -1 after each, -2 at the end."""
    out = folder / (path.stem + ".peer.txt")
    with open(path) as fin, open(out, "w") as fout:
        for line in fin:
            tokens = [int(t) for t in line.split()]
            if not tokens:
                continue
            sets: list[list[int]] = []
            for t in tokens:
                if t < 0 or not sets:
                    sets.append([abs(t)])
                else:
                    sets[-1].append(t)
            fout.write(" ".join(" ".join(map(str, sorted(set(s)))) + " -1" for s in sets) + " -2\n")
    return out


def measure(argv: list[str], timeout: float) -> dict:
    """Runs argv as a process of its own; its processor and wall seconds and peak memory."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            start_new_session=True, text=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return {"timeout": True}
    wall = time.monotonic() - start
    # The process has been reaped by communicate(): its usage is in the children's totals.
    return {"timeout": proc.returncode != 0, "wall": wall, "out": out}


def timed(argv: list[str], timeout: float) -> dict:
    # A wrapper process reports the miner's own rusage (wait4), so that the figures are the
    # miner's alone, whatever else this script has run.
    probe = ("import os, resource, subprocess, sys, time\n"
             "t = time.monotonic(); p = subprocess.Popen(sys.argv[1:])\n"
             "_, status, ru = os.wait4(p.pid, 0)\n"
             "print('@@', os.waitstatus_to_exitcode(status), ru.ru_utime + ru.ru_stime, "
             "time.monotonic() - t, ru.ru_maxrss, flush=True)\n")
    r = measure([sys.executable, "-c", probe, *argv], timeout)
    if r.get("timeout"):
        return {"timeout": True}
    lines = r["out"].splitlines()
    tag = next(line for line in lines if line.startswith("@@")).split()
    if int(tag[1]) != 0:
        return {"timeout": True}
    return {"cpu": float(tag[2]), "wall": float(tag[3]), "mb": int(tag[4]) / 1024,
            "out": [line for line in lines if not line.startswith("@@")]}


def count_lines(path: Path) -> int:
    with open(path, "rb") as f:
        return sum(1 for line in f if line.strip())


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--datasets", nargs="+", default=list(HARD_PLAN))
    ap.add_argument("--supports", nargs="+", type=int, default=None,
                    help="absolute supports (at most two) instead of the hard plan's")
    ap.add_argument("--kinds", nargs="+", default=["closed", "maximal"],
                    choices=["closed", "maximal"])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=600.0)
    ap.add_argument("--python", default=sys.executable, help="the interpreter with quillex")
    a = ap.parse_args()
    if not PEER_JAR.exists():
        raise SystemExit(f"no peer jar at {PEER_JAR}")
    rows = []
    with tempfile.TemporaryDirectory(prefix="quillex-condensed-") as tmp:
        folder = Path(tmp)
        for name in a.datasets:
            path = dataset_path(name)
            n = count_lines(path)
            peer_path = peer_input(path, folder)
            for support in (a.supports or HARD_PLAN[name])[:2]:
                fraction = f"{(support - 0.5) / n:.12f}"
                for kind in a.kinds:
                    miners = {f"quillex {k}": [a.python, "-P", "-c", QUILLEX, str(path),
                                               str(support), k] for k in ("all", kind)}
                    outs = {}
                    for peer, extra in PEERS[kind]:
                        outs[peer] = folder / f"{peer}.out"
                        miners[peer] = ["java", "-Xmx8g", "-jar", str(PEER_JAR), "run", peer,
                                        str(peer_path), str(outs[peer]), fraction, *extra]
                    runs: dict[str, list[dict]] = {m: [] for m in miners}
                    for _ in range(a.runs):  # alternating: each round runs every miner once
                        for m, argv in miners.items():
                            if runs[m] and runs[m][-1].get("timeout"):
                                continue
                            r = timed(argv, a.timeout)
                            if not r.get("timeout"):
                                r["patterns"] = (int(r["out"][-1]) if m.startswith("quillex")
                                                 else count_lines(outs[m]))
                            runs[m].append(r)
                            print(f"{name} {support} {kind} {m}: "
                                  + ("timeout" if r.get("timeout") else
                                     f"{r['patterns']} patterns, {r['cpu']:.2f} CPU s, "
                                     f"{r['wall']:.2f} s, {r['mb']:.0f} MB"), file=sys.stderr)
                    rows.append((name, support, kind, runs))
    print("| dataset | support | kind | miner | patterns | CPU s | wall s | peak MB | n |")
    print("|---|---:|---|---|---:|---:|---:|---:|---:|")
    for name, support, kind, runs in rows:
        best_peer = None
        for m, rs in runs.items():
            ok = [r for r in rs if not r.get("timeout")]
            if not ok:
                print(f"| {name} | {support} | {kind} | {m} | timeout | | | | {len(rs)} |")
                continue
            cpu = statistics.median(r["cpu"] for r in ok)
            if not m.startswith("quillex") and (best_peer is None or cpu < best_peer):
                best_peer = cpu
            print(f"| {name} | {support} | {kind} | {m} | {ok[0]['patterns']:,} | {cpu:.2f} | "
                  f"{statistics.median(r['wall'] for r in ok):.2f} | "
                  f"{max(r['mb'] for r in ok):.0f} | {len(ok)} |")
        mine = [r for r in runs[f"quillex {kind}"] if not r.get("timeout")]
        if best_peer is not None and mine:
            print(f"| {name} | {support} | {kind} | speed-up over the fastest peer | | "
                  f"{best_peer / statistics.median(r['cpu'] for r in mine):.1f}x | | | |")


if __name__ == "__main__":
    main()
