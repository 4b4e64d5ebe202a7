"""Time quillex's functions on the benchmark databases (datasets/), one fresh process per run.

    python -P benchmarks/bench_miners.py                       # defaults: every landed function
    python -P benchmarks/bench_miners.py --functions Ostrel Zentak --datasets sign \\
        --minsup 0.1 0.05 --repeat 3

Each run prints: function, dataset, minsup, patterns (2+ items), wall seconds of the call, the
call's own "time", peak RSS of the run's process, and ratios to the baseline function measured
in the same invocation. Results go to benchmarks/results/<date>T<time>-<commit>.{json,md}.
"""

from __future__ import annotations

import argparse
import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import common  # noqa: E402

# Thresholds where Ostrel takes roughly 0.1 s to 10 s on a 2-core machine.
DEFAULT_MINSUPS = {
    "sign": [0.2, 0.1, 0.05],
    "msnbc": [0.05, 0.02, 0.01],
    "bms2": [0.002, 0.001, 0.0005],
    "kosarak10k": [0.005, 0.003, 0.002],
    "bms1": [0.002, 0.001, 0.0007],
    "leviathan": [0.1, 0.05, 0.02],
    "bible": [0.1, 0.05, 0.02],
    "fifa": [0.3, 0.25, 0.2],
    "snake": [0.9, 0.8, 0.7],
    "msnbc_full": [0.05, 0.02, 0.01],
    "quest_c10t5n1k_d20k": [0.03, 0.02, 0.015],
    "quest_c10t2.5s4i1.25n10k_d100k": [0.005, 0.003, 0.002],
    "quest_c8t1s5i8n5m_d100k": [0.003, 0.002, 0.0015],
}
DEFAULT_DATASETS = ["sign", "msnbc", "bms2"]


def landed_functions(python: str) -> list[str]:
    import subprocess

    code = ("import json, quillex; print(json.dumps([n for n in %r if hasattr(quillex, n)]))"
            % (common.QUILLEX_FUNCTIONS,))
    out = subprocess.run([python, "-P", "-c", code], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def fmt_ratio(x: float | None) -> str:
    return "-" if x is None else f"{x:.2f}"


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--functions", nargs="+", help="quillex functions (default: every one that has landed)")
    ap.add_argument("--baseline", default="Ostrel", help="function the ratios are taken against")
    ap.add_argument("--datasets", nargs="+", default=DEFAULT_DATASETS,
                    help=f"dataset names (default: {' '.join(DEFAULT_DATASETS)})")
    ap.add_argument("--minsup", nargs="+", type=float,
                    help="minsup values for every chosen dataset (default: three per dataset)")
    ap.add_argument("--repeat", type=int, default=1, help="runs per case; the summary takes the median")
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds before one run is killed")
    ap.add_argument("--cache", type=Path, default=common.DEFAULT_CACHE, help="where datasets are unpacked")
    ap.add_argument("--out-dir", type=Path, default=common.BENCH_DIR / "results")
    ap.add_argument("--python", default=sys.executable, help="interpreter that imports quillex")
    ap.add_argument("--no-save", action="store_true", help="print only, write no result files")
    a = ap.parse_args()

    landed = landed_functions(a.python)
    functions = a.functions or landed
    missing = [f for f in functions if f not in landed]
    if missing:
        ap.error(f"not in this quillex build: {', '.join(missing)} (have: {', '.join(landed)})")
    if a.baseline in functions:  # the baseline runs first in every case
        functions = [a.baseline] + [f for f in functions if f != a.baseline]

    cases = []
    for ds in a.datasets:
        if a.minsup is None and ds not in DEFAULT_MINSUPS:
            ap.error(f"no default minsup for {ds}; pass --minsup")
        cases.append((ds, a.minsup or DEFAULT_MINSUPS[ds]))

    meta = {"commit": common.git_commit(), "date": time.strftime("%Y-%m-%dT%H:%M:%S"),
            "machine": common.machine_info(), "repeat": a.repeat, "timeout": a.timeout,
            "baseline": a.baseline}
    print(f"# quillex {meta['commit']} on {meta['machine']['cpu']} ({meta['machine']['cores']} cores), "
          f"load {meta['machine']['load_avg_1min_at_start']}", flush=True)
    header = (f"{'function':<13} {'dataset':<14} {'minsup':>8} {'abs':>6} {'patterns':>9} "
              f"{'wall s':>8} {'time s':>8} {'peak MB':>8} {'x time':>7} {'x mem':>6}")
    print(header, flush=True)

    rows = []
    for ds, minsups in cases:
        path = common.dataset_path(ds, a.cache)
        n_seq = common.count_sequences(path)
        for ms in minsups:
            base = None
            for fn in functions:
                runs = []
                for _ in range(a.repeat):
                    r = common.run_isolated(["--miner", fn, "--data", str(path), "--minsup", repr(ms)],
                                            a.timeout, a.python)
                    runs.append(r)
                    ok = r["status"] == "ok"
                    print(f"{fn:<13} {ds:<14} {ms:>8g} {common.absolute_support(ms, n_seq):>6} "
                          f"{r.get('patterns', '-') if ok else r['status']:>9} "
                          f"{r['seconds'] if ok else float('nan'):>8.3f} "
                          f"{(r.get('reported_time') or float('nan')) if ok else float('nan'):>8.3f} "
                          f"{r['peak_rss_mb']:>8.1f}" + ("" if ok else f"  {r.get('error', '')}"),
                          flush=True)
                good = [r for r in runs if r["status"] == "ok"]
                row = {"function": fn, "dataset": ds, "minsup": ms,
                       "abs_support": common.absolute_support(ms, n_seq), "sequences": n_seq,
                       "runs": runs, "status": "ok" if len(good) == len(runs) else runs[-1]["status"]}
                if good:
                    row.update(patterns=good[0]["patterns"],
                               seconds=common.median([r["seconds"] for r in good]),
                               reported_time=common.median([r["reported_time"] or 0.0 for r in good]),
                               peak_rss_mb=common.median([r["peak_rss_mb"] for r in good]))
                if fn == a.baseline:
                    base = row
                if base is not None and base.get("seconds") and row.get("seconds") is not None:
                    row["time_ratio"] = row["seconds"] / base["seconds"]
                    row["mem_ratio"] = row["peak_rss_mb"] / base["peak_rss_mb"]
                    row["agrees_with_baseline"] = row["patterns"] == base["patterns"]
                rows.append(row)
                if a.repeat > 1 or fn != a.baseline:
                    agree = row.get("agrees_with_baseline")
                    note = "" if agree in (None, True) else f"  PATTERN COUNT DIFFERS from {a.baseline}"
                    print(f"{'':<13} {'median':<14} {'':>8} {'':>6} {row.get('patterns', '-'):>9} "
                          f"{row.get('seconds', float('nan')):>8.3f} {row.get('reported_time', float('nan')):>8.3f} "
                          f"{row.get('peak_rss_mb', float('nan')):>8.1f} {fmt_ratio(row.get('time_ratio')):>7} "
                          f"{fmt_ratio(row.get('mem_ratio')):>6}{note}", flush=True)

    if a.no_save:
        return
    a.out_dir.mkdir(parents=True, exist_ok=True)
    stem = a.out_dir / f"{time.strftime('%Y-%m-%dT%H%M')}-{meta['commit']}"
    Path(f"{stem}.json").write_text(json.dumps({"meta": meta, "rows": rows}, indent=1) + "\n")
    md = [f"# quillex benchmark, {meta['date']}, commit {meta['commit']}", "",
          f"Machine: {meta['machine']['cpu']}, {meta['machine']['cores']} cores, "
          f"{meta['machine']['memory_gib']} GiB, Python {meta['machine']['python']}; "
          f"1-minute load at start {meta['machine']['load_avg_1min_at_start']}. "
          f"Median of {a.repeat} run(s), each in its own process. Ratios are to {a.baseline} "
          "in the same invocation (below 1 is faster / smaller).", "",
          "| function | dataset | minsup | abs. support | patterns | wall s | returned time s | peak MB "
          "| time ratio | memory ratio | agrees |",
          "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        if r.get("seconds") is None:
            md.append(f"| {r['function']} | {r['dataset']} | {r['minsup']:g} | {r['abs_support']} | "
                      f"{r['status']} | - | - | - | - | - | - |")
            continue
        agree = {None: "-", True: "yes", False: "**no**"}[r.get("agrees_with_baseline")]
        md.append(f"| {r['function']} | {r['dataset']} | {r['minsup']:g} | {r['abs_support']} | "
                  f"{r['patterns']} | {r['seconds']:.3f} | {r['reported_time']:.3f} | "
                  f"{r['peak_rss_mb']:.1f} | {fmt_ratio(r.get('time_ratio'))} | "
                  f"{fmt_ratio(r.get('mem_ratio'))} | {agree} |")
    Path(f"{stem}.md").write_text("\n".join(md) + "\n")
    print(f"wrote {stem}.json and {stem}.md")


if __name__ == "__main__":
    main()
