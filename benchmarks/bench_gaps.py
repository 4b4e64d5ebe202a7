"""Mining under a maximum gap: quillex against pycspade's `maxgap` and CM-SPAM's max gap.

    .venv/bin/python -P benchmarks/bench_gaps.py --cspade-python PY310 [--gaps 1 2 5]
        [--datasets bms2 ...] [--repeat 3] [--check 60] [--out FILE.md]

On the hard plan's datasets whose itemsets hold one item, at the hard plan's supports, every
side mines the patterns whose consecutive itemsets are at most `gap` positions apart (1:
adjacent). Sides, each run in a fresh process, the sides alternating within a repetition:

- quillex: `quillex.mine(file, support, max_gap=gap)` (`algorithm="auto"`), and the same call
  without the constraint (the unconstrained run at the same threshold);
- pycspade: `spade(..., maxgap=gap)` on its own input format, event ids set to position + 1
  so that its gap is quillex's. pycspade does not build on Python 3.12: give the Python of a
  virtual environment where it is installed (3.10 builds it) as `--cspade-python`;
- CM-SPAM from the peers' jar (`java -jar spmf.jar run CM-SPAM`), minsup (support - 0.5)/N.

The figure is processor seconds (user + system): of the mining call for the two Python sides,
of the whole Java process for CM-SPAM (beside it, the algorithm's own reported time, which
is wall time inside the JVM and leaves out its start). Medians over `--repeat` runs. Every
side's pattern set is hashed in one canonical form and compared with quillex's.

`--check N` first compares pycspade with quillex on N small random databases (single items,
gaps 1 to 4), pattern by pattern, and stops at the first difference.
"""

from __future__ import annotations

import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import common  # noqa: E402
from suite import HARD_PLAN, MALLOC_PAD  # noqa: E402
from worker import canonical, digest, read_itemsets  # noqa: E402

JAR = common.REPO_DIR.parent / "shared" / "peers" / "spmf.jar"
# The hard plan's datasets whose itemsets hold one item each.
SINGLE_ITEM = ["kosarak10k", "fifa", "bms1", "bms2", "bible", "snake", "sign", "msnbc_full",
               "leviathan", "msnbc"]
TIMEOUT = 600.0


def _cpu() -> float:
    own, kids = resource.getrusage(resource.RUSAGE_SELF), resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + kids.ru_utime + kids.ru_stime


# -- the sides, each in its own process ------------------------------------------------------

def child_quillex(data: str, support: int, gap: int | None) -> dict:
    import quillex

    mine = quillex.mine  # the package's modules load on first use: not part of the call
    start = _cpu()
    result = mine(data, support, max_gap=gap)
    cpu = _cpu() - start
    canon = (canonical(p) for p, _ in result)
    return {"cpu": cpu, "patterns": len(result), "digest": digest(canon), "algorithm": result.algorithm}


def spade_file(data: str, out: str) -> None:
    """`sid eid n items...` rows: event ids are positions + 1, so eid gaps are position gaps."""
    with open(out, "w") as w:
        for sid, seq in enumerate(read_itemsets(data), 1):
            for eid, its in enumerate(seq, 1):
                w.write(f"{sid} {eid} {len(its)} {' '.join(map(str, sorted(its)))}\n")


def spade_patterns(stream: str):
    for line in stream.split("\n"):
        if " -- " in line:
            body, sup = line.split(" -- ", 1)
            yield [list(map(int, el.split())) for el in body.split(" -> ")], int(sup.split()[0])


def child_pycspade(data: str, support: int, gap: int, n_sequences: int) -> dict:
    from pycspade.helpers import spade

    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "db.spade")
        spade_file(data, path)
        start = _cpu()
        # A fraction, rounded up to a count: (s - 0.5) / N lands on s.
        res = spade(filename=path, support=(support - 0.5) / n_sequences, maxgap=gap, parse=False)
        cpu = _cpu() - start
    found = list(spade_patterns(res["seqstrm"]))
    return {"cpu": cpu, "patterns": len(found), "digest": digest(canonical(p) for p, _ in found),
            "supports": [[canonical(p), s] for p, s in found] if n_sequences < 1000 else None}


def spmf_file(data: str, out: str) -> None:
    with open(out, "w") as w:
        for seq in read_itemsets(data):
            w.write(" ".join(" ".join(map(str, sorted(set(s)))) + " -1" for s in seq) + " -2\n")


def run_cmspam(spmf_input: str, support: int, gap: int, n_sequences: int) -> dict:
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.txt")
        cmd = ["java", "-Xmx8g", "-jar", str(JAR), "run", "CM-SPAM", spmf_input, out,
               repr((support - 0.5) / n_sequences), "", "", "", str(gap)]
        start = _cpu()
        try:
            proc = subprocess.run(cmd, capture_output=True, text=True, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return {"status": "timeout"}
        cpu = _cpu() - start
        if proc.returncode != 0 or not os.path.exists(out):
            return {"status": "error", "error": (proc.stderr or proc.stdout)[-300:]}
        own = next((int(line.split("~")[1].split()[0]) / 1000 for line in proc.stdout.splitlines()
                    if "Total time" in line), None)
        canon = []
        with open(out) as f:
            for line in f:
                body = line.split("#SUP:")[0].split("-1")[:-1]
                canon.append(canonical([list(map(int, s.split())) for s in body]))
    return {"cpu": cpu, "own_seconds": own, "patterns": len(canon), "digest": digest(canon)}


# -- the parent ------------------------------------------------------------------------------

def in_child(python: str, args: list[str], env: dict | None = None) -> dict:
    try:
        proc = subprocess.run([python, __file__, "--child", *args], capture_output=True,
                              text=True, timeout=TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return {"status": "timeout"}
    lines = [ln for ln in proc.stdout.splitlines() if ln.startswith(common.RESULT_TAG)]
    if not lines:
        return {"status": "error", "error": (proc.stderr.strip().splitlines() or ["no output"])[-1][:300]}
    return json.loads(lines[-1][len(common.RESULT_TAG):])


def check_pycspade(cspade_python: str, n: int, seed: int = 7) -> None:
    """pycspade's maxgap against quillex's max_gap on small random databases."""
    import quillex

    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as tmp:
        for k in range(n):
            db = [[-rng.randint(1, 6) for _ in range(rng.randint(1, 9))] for _ in range(rng.randint(5, 40))]
            gap, support = rng.randint(1, 4), rng.randint(1, 4)
            path = os.path.join(tmp, f"db{k}.txt")
            with open(path, "w") as f:
                f.write("\n".join(" ".join(map(str, s)) for s in db) + "\n")
            theirs = in_child(cspade_python, ["pycspade", path, str(support), str(gap), str(len(db))],
                              dict(os.environ, **MALLOC_PAD))
            ours = {canonical(p): s for p, s in quillex.mine(path, support, max_gap=gap)}
            got = dict(theirs.get("supports") or [])
            if got != ours:
                diff = sorted(set(got.items()) ^ set(ours.items()))[:5]
                raise SystemExit(f"random database {k} (gap {gap}, support {support}) differs: {diff}")
    print(f"pycspade's maxgap agrees with quillex's max_gap on {n} random databases", flush=True)


def median(xs: list[float]) -> float | None:
    return common.median(xs) if xs else None


def fmt(x: float | None) -> str:
    return "-" if x is None else f"{x:.3f}"


def main() -> None:
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        side, data, support = sys.argv[2], sys.argv[3], int(sys.argv[4])
        gap = None if sys.argv[5] == "none" else int(sys.argv[5])
        rep = (child_quillex(data, support, gap) if side == "quillex"
               else child_pycspade(data, support, gap, int(sys.argv[6])))
        print(common.RESULT_TAG + json.dumps(rep), flush=True)
        return
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cspade-python", required=True)
    ap.add_argument("--datasets", nargs="+", default=SINGLE_ITEM)
    ap.add_argument("--gaps", nargs="+", type=int, default=[1, 2, 5])
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--check", type=int, default=60)
    ap.add_argument("--out", type=Path)
    a = ap.parse_args()
    if a.check:
        check_pycspade(a.cspade_python, a.check)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in a.datasets:
            data = str(common.dataset_path(name))
            n = common.count_sequences(Path(data))
            support = HARD_PLAN[name][0]
            spmf_input = os.path.join(tmp, f"{name}.spmf")
            spmf_file(data, spmf_input)
            free = [in_child(sys.executable, ["quillex", data, str(support), "none"]) for _ in range(a.repeat)]
            for gap in a.gaps:
                runs: dict[str, list[dict]] = {"quillex": [], "pycspade": [], "cmspam": []}
                for _ in range(a.repeat):
                    runs["quillex"].append(in_child(sys.executable, ["quillex", data, str(support), str(gap)]))
                    if not runs["pycspade"] or runs["pycspade"][-1].get("cpu") is not None:
                        runs["pycspade"].append(in_child(a.cspade_python, ["pycspade", data, str(support), str(gap), str(n)],
                                                         dict(os.environ, **MALLOC_PAD)))
                    if not runs["cmspam"] or runs["cmspam"][-1].get("cpu") is not None:
                        runs["cmspam"].append(run_cmspam(spmf_input, support, gap, n))
                q = runs["quillex"][0]
                row = {"dataset": name, "support": support, "gap": gap, "patterns": q.get("patterns"),
                       "algorithm": q.get("algorithm"),
                       "quillex": median([r["cpu"] for r in runs["quillex"] if "cpu" in r]),
                       "unconstrained": median([r["cpu"] for r in free if "cpu" in r])}
                for side in ("pycspade", "cmspam"):
                    ok = [r for r in runs[side] if "cpu" in r]
                    row[side] = median([r["cpu"] for r in ok])
                    row[side + "_agrees"] = (ok[0]["digest"] == q.get("digest")) if ok else None
                    row[side + "_patterns"] = ok[0]["patterns"] if ok else runs[side][0].get("status")
                row["cmspam_own"] = median([r["own_seconds"] for r in runs["cmspam"] if r.get("own_seconds")])
                rows.append(row)
                print(json.dumps(row), flush=True)
    lines = ["| dataset | support | max gap | patterns | quillex CPU s | unconstrained CPU s | "
             "constrained / unconstrained | pycspade CPU s | × | agrees | CM-SPAM CPU s (own s) | × | agrees |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---|"]
    for r in rows:
        def x(side: str) -> str:
            return "-" if r[side] is None or not r["quillex"] else f"{r[side] / r['quillex']:.1f}"
        ratio = "-" if not r["unconstrained"] else f"{r['quillex'] / r['unconstrained']:.2f}"
        lines.append(f"| {r['dataset']} | {r['support']} | {r['gap']} | {r['patterns']:,} | {fmt(r['quillex'])} | "
                     f"{fmt(r['unconstrained'])} | {ratio} | {fmt(r['pycspade'])} | {x('pycspade')} | "
                     f"{r['pycspade_agrees']} | {fmt(r['cmspam'])} ({fmt(r['cmspam_own'])}) | {x('cmspam')} | "
                     f"{r['cmspam_agrees']} |")
    table = "\n".join(lines)
    print(table)
    if a.out:
        a.out.write_text(f"Measured at commit {common.git_commit()}, {common.timestamp()}.\n\n{table}\n")


if __name__ == "__main__":
    main()
