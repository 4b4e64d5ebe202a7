"""Checks that two builds of quillex give the six functions' output byte for byte the same.

    .venv/bin/python -P benchmarks/compare_builds.py OLD_DIR NEW_DIR [DATA_DIR] [--quick]

OLD_DIR and NEW_DIR each hold an installed `quillex` package (a copy of site-packages/quillex
of a build); DATA_DIR (by default the repository's datasets/, unpacked once into the benchmarks' cache)
holds the benchmark databases decompressed (`bms1.txt`, ...). Every
function runs on every database at its hard-plan support, with and without `preproc`, with
`verbose` and an `out_file`, and on the worked examples of the tests as lists and with
`use_dic`; each run is reduced to a digest of its returned dict (less the time), of what it
printed on standard output and error (times masked) and of the file it wrote. The two builds
run alternately, each call in a fresh process per build and database. Exits with 1 on any
difference, naming the runs that differ.
"""

from __future__ import annotations

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import common  # noqa: E402

FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]
# The hard plan's supports (benchmarks/suite.py); --quick multiplies them by 4.
SUPPORTS = {
    "kosarak10k": 15, "fifa": 3068, "bms1": 36, "bms2": 39, "bible": 728, "snake": 100,
    "sign": 37, "msnbc_full": 9899, "leviathan": 117, "msnbc": 318,
    "quest_c10t5n1k_d20k": 196, "quest_c8t1s5i8n5m_d100k": 100,
}

# Runs in the child: one database, every function and setting; prints one JSON line.
CHILD = r'''
import hashlib, json, os, re, sys, tempfile
import quillex._quillex as q
path, minsup, lists = sys.argv[1], float(sys.argv[2]), sys.argv[3]
times = re.compile(rb"\d+(\.\d+)?(e[-+]?\d+)?")
out = {}

def captured(fn):
    """Calls fn with fds 1 and 2 sent to files; returns its result and their masked digest."""
    saved = [os.dup(1), os.dup(2)]
    files = [tempfile.TemporaryFile(), tempfile.TemporaryFile()]
    sys.stdout.flush(); sys.stderr.flush()
    os.dup2(files[0].fileno(), 1); os.dup2(files[1].fileno(), 2)
    try:
        try:
            res = fn()
        except Exception as e:
            res = {"error": f"{type(e).__name__}: {e}"}
        finally:
            import ctypes
            ctypes.CDLL(None).fflush(None)
    finally:
        os.dup2(saved[0], 1); os.dup2(saved[1], 2)
        for s in saved: os.close(s)
    h = hashlib.sha256()
    for f in files:
        f.seek(0)
        for line in f:
            h.update(times.sub(b"#", line) if b"second" in line or b"time" in line.lower() else line)
        h.update(b"\0")
    return res, h.hexdigest()

def digest(name, call):
    d = tempfile.mkdtemp()
    target = os.path.join(d, "out.txt")
    res, printed = captured(lambda: call(target))
    res = dict(res)
    res.pop("time", None)
    written = hashlib.sha256(open(target, "rb").read()).hexdigest() if os.path.exists(target) else None
    out[name] = [hashlib.sha256(repr(sorted(res.items())).encode()).hexdigest(), printed, written,
                 len(res.get("patterns", []))]

for fn in %(functions)r:
    f = getattr(q, fn)
    for pre in (False, True):
        digest(f"{fn} preproc={pre}", lambda t: f(path, minsup, preproc=pre, verbose=True, out_file=t))
if lists:
    cases = json.load(open(lists))
    for i, (db, ms) in enumerate(cases):
        for fn in %(functions)r:
            f = getattr(q, fn)
            for pre in (False, True):
                for dic in (False, True):
                    digest(f"list {i} {fn} preproc={pre} use_dic={dic}",
                           lambda t: f(db, ms, preproc=pre, use_dic=dic, verbose=True, out_file=t))
print(json.dumps(out))
''' % {"functions": FUNCTIONS}


def worked_examples() -> list:
    """The test suite's worked examples and a few odd lists, as (database, minsup)."""
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
    import cases  # noqa: E402

    found = []
    for table in (cases.MINING_CASES, cases.TRIE_CASES, cases.HYBRID_CASES):
        found += [(row.db, row.minsup) for row in table]
    found += [([[-1, 2, -3], [], [-1, -3, 2], [-1, 2, -2, 3]], 0.5),
              ([[1, 2, -3], [-3, 1, 2], [2, -1, 3]], 2), ([[-5, -5, 5], [-5, 5, -5]], 1)]
    return found


def run(pkg_dir: str, db: Path, minsup: float, lists: str) -> dict:
    env = dict(os.environ, PYTHONPATH=pkg_dir)
    proc = subprocess.run([sys.executable, "-P", "-c", CHILD, str(db), repr(minsup), lists],
                          env=env, capture_output=True, text=True, check=False)
    if proc.returncode != 0:
        raise SystemExit(f"{pkg_dir} on {db.name}: exit {proc.returncode}\n{proc.stderr[-2000:]}")
    return json.loads(proc.stdout.splitlines()[-1])


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("data", type=Path, nargs="?", help="folder of the unpacked datasets (default: the repository's datasets/, unpacked into the benchmarks' cache)")
    ap.add_argument("--quick", action="store_true", help="supports 4x the hard plan's")
    ap.add_argument("--datasets", nargs="+", default=list(SUPPORTS))
    a = ap.parse_args()
    if a.data is None:
        a.data = common.unpacked_dir()
    lists = Path(os.environ.get("TMPDIR", "/tmp")) / "quillex-compare-lists.json"
    lists.write_text(json.dumps(worked_examples()))
    differ = 0
    compared = 0
    for i, ds in enumerate(a.datasets):
        db = Path(a.data) / f"{ds}.txt"
        minsup = SUPPORTS[ds] * (4 if a.quick else 1)
        extra = str(lists) if i == 0 else ""
        order = [a.old, a.new] if i % 2 == 0 else [a.new, a.old]
        got = {d: run(d, db, minsup, extra) for d in order}
        old, new = got[a.old], got[a.new]
        for key in old:
            compared += 1
            if old[key] != new.get(key):
                differ += 1
                print(f"DIFFERS {ds} {key}: old {old[key]} new {new.get(key)}")
        n = sum(v[3] for k, v in old.items() if not k.startswith("list"))
        print(f"{ds} at {minsup}: {len(old)} runs compared, {n} patterns in all", flush=True)
    print(f"{compared} runs compared, {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
