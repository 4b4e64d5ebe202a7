"""quillex against the established sequential pattern miners on PyPI: set up, run, report.

    python3.12 benchmarks/suite.py                 # set up (first time), run, write RESULTS.md
    python3.12 benchmarks/suite.py --quick         # one threshold per dataset, one run each
    python3.12 benchmarks/suite.py --datasets sign msnbc --repeat 5 --timeout 60
    python3.12 benchmarks/suite.py --plan hard     # one hard support per dataset, RESULTS-hard.md

Setup makes benchmarks/.venv (Python 3.12) with the peers, matplotlib and quillex built from
this checkout; a peer that does not build on 3.12 gets a venv of its own with an older Python
found on the machine. Each run is a fresh process (worker.py) with a time bound; every miner
gets the same absolute support; pattern sets (2+ items) are compared with Ostrel's.
Writes benchmarks/RESULTS.md, benchmarks/plots/<dataset>.png and a JSON record in
benchmarks/results/. The hard plan writes benchmarks/RESULTS-hard.md and its own JSON record.
"""

from __future__ import annotations

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import common  # noqa: E402

VENV = common.BENCH_DIR / ".venv"
VENV_PY = VENV / "bin" / "python"
PEERS_FILE = VENV / "peers.json"
PLOTS_DIR = common.BENCH_DIR / "plots"
RESULTS_MD = common.BENCH_DIR / "RESULTS.md"
HARD_PAGE = "RESULTS-hard.md"

# PyPI name -> what the peer can read. "flat": sequences of single items only.
PEERS = {
    "prefixspan": "flat",
    "pycspade": "itemsets",
    "seq2pat": "flat",
    "gsppy": "flat",
}
PEER_NOTES = {
    "prefixspan": "pure Python; sequences of single items.",
    "pycspade": "C++ (vertical id-lists); itemsets; takes a fraction, given (support - 0.5) / N so that "
                "its rounding lands on the same count. Run with glibc `MALLOC_MMAP_THRESHOLD_` / "
                "`MALLOC_TOP_PAD_` raised: its index loader reads four times past its buffer "
                "(it sizes the buffer in bytes and reads that many ints), and without the padding "
                "it dies with SIGSEGV on bible, bms1, bms2, kosarak10k and leviathan. On databases with "
                "multi-item itemsets it misses patterns: on quest_c10t2.5s4i1.25n10k_d100k at support "
                "500 it finds 602 of 1,112, missing for instance the itemset (8 2197), which a "
                "brute-force count puts in 702 sequences.",
    "seq2pat": "C++ via Cython; sequences of single items; run with `max_span=None` (the default "
               "caps patterns at 10 positions) and without its sampled batch mode.",
    "gsppy": "pure Python GSP; sequences of single items; counts candidates in a pool of one "
             "process per core (both cores here); its CPU seconds add up all of them. It never "
             "finds a pattern with the same item twice in a row, such as (7)(7) or (16)(3)(3): on "
             "snake at support 155 it returns 568 of the 1,023 patterns, exactly those without "
             "such a repeat, with correct supports.",
}
EXTRA_PIP = ["matplotlib"]

# Absolute supports per dataset, easiest first, so that the fastest miner takes from about
# 0.1 s to a few seconds here. The first DEFAULT_DATASETS run by default; the rest on request.
PLAN = {
    "sign": [146, 110, 73],
    "msnbc": [3179, 1590, 636],
    "kosarak10k": [20, 17, 15],
    "bms2": [156, 78, 39],
    "leviathan": [350, 234, 175],
    "quest_c10t5n1k_d20k": [600, 400, 250],
    "quest_c10t2.5s4i1.25n10k_d100k": [1000, 600, 400],
    "snake": [147, 130, 114],
    "bible": [3637, 1819, 728],
    "msnbc_full": [49491, 19796, 9898],
}
DEFAULT_DATASETS = list(PLAN)[:7]
# The hard plan: one low absolute support per dataset, where mining takes up to tens of
# seconds for the slower functions. On the datasets in HARD_QUILLEX_ONLY the peers are not
# run: pycspade's pattern sets there are wrong (it misses patterns with multi-item itemsets).
HARD_PLAN = {
    "kosarak10k": [15],
    "fifa": [3068],
    "bms1": [36],
    "bms2": [39],
    "bible": [728],
    "snake": [100],
    "sign": [37],
    "msnbc_full": [9899],
    "leviathan": [117],
    "msnbc": [318],
    "quest_c10t5n1k_d20k": [196],
    "quest_c8t1s5i8n5m_d100k": [100],
}
HARD_QUILLEX_ONLY = {"quest_c10t5n1k_d20k", "quest_c8t1s5i8n5m_d100k"}
# Per plan: supports per dataset, datasets run by default, timeout and budget defaults (s),
# and the page written.
PLANS = {
    "default": {"supports": PLAN, "datasets": DEFAULT_DATASETS, "timeout": 20.0, "budget": 20.0,
                "results": RESULTS_MD},
    "hard": {"supports": HARD_PLAN, "datasets": list(HARD_PLAN), "timeout": 90.0, "budget": 60.0,
             "results": common.BENCH_DIR / HARD_PAGE, "peers": ["pycspade"]},
}
MALLOC_PAD = {"MALLOC_MMAP_THRESHOLD_": str(1 << 30), "MALLOC_TOP_PAD_": str(1 << 28)}


# -- setup -----------------------------------------------------------------------------------

def sh(cmd: list[str], **kw) -> subprocess.CompletedProcess:
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def pip_install(python: Path, *args: str) -> tuple[bool, str]:
    r = sh([str(python), "-m", "pip", "install", "-q", *args])
    lines = [ln for ln in (r.stderr + r.stdout).splitlines()
             if ln.strip() and "is ignored" not in ln and "WARNING" not in ln]
    err = next((ln.strip() for ln in lines if "fatal error" in ln or ln.startswith("ERROR")), "")
    return r.returncode == 0, err or (lines[-1].strip() if lines else "")


def older_pythons() -> list[Path]:
    """Interpreters older than 3.12 on this machine (pyenv installs included), newest first."""
    found: dict[tuple[int, int], Path] = {}
    cands = [Path(p) for p in glob.glob(str(Path.home() / ".pyenv/versions/3.*/bin/python3.*"))
             if re.fullmatch(r"python3\.\d+", Path(p).name)]
    for minor in (11, 10, 9, 8):
        w = subprocess.run(["which", f"python3.{minor}"], capture_output=True, text=True).stdout.strip()
        if w:
            cands.append(Path(w))
    for exe in cands:
        r = sh([str(exe), "-c", "import sys, venv; print(*sys.version_info[:2])"])
        if r.returncode == 0:
            ver = tuple(map(int, r.stdout.split()))
            if (3, 8) <= ver < (3, 12):
                found.setdefault(ver, exe)
    return [found[v] for v in sorted(found, reverse=True)]


def setup(reinstall: bool) -> None:
    if not VENV_PY.exists():
        print(f"creating {VENV}", flush=True)
        subprocess.run([sys.executable, "-m", "venv", str(VENV)], check=True)
    peers = json.loads(PEERS_FILE.read_text()) if PEERS_FILE.exists() and not reinstall else {}
    for pkg in EXTRA_PIP:
        ok, err = pip_install(VENV_PY, pkg)
        if not ok:
            raise SystemExit(f"cannot install {pkg}: {err}")
    for peer in PEERS:
        if peers.get(peer, {}).get("status") == "ok" and Path(peers[peer]["python"]).exists():
            continue
        print(f"installing {peer} (Python 3.12)", flush=True)
        ok, err = pip_install(VENV_PY, peer)
        entry = {"status": "ok", "python": str(VENV_PY)} if ok else {
            "status": "not installable", "error": f"Python 3.12: {err}"}
        if not ok:
            for py in older_pythons():
                ver = sh([str(py), "-c", "import sys; print('%d.%d' % sys.version_info[:2])"]).stdout.strip()
                venv = common.BENCH_DIR / f".venv-{peer}-py{ver}"
                print(f"installing {peer} (Python {ver}, {venv.name})", flush=True)
                if not (venv / "bin" / "python").exists():
                    sh([str(py), "-m", "venv", str(venv)])
                ok, err2 = pip_install(venv / "bin" / "python", peer)
                if ok:
                    entry = {"status": "ok", "python": str(venv / "bin" / "python"),
                             "note": f"built on Python {ver}; on 3.12: {err}"}
                    break
                entry["error"] += f"; Python {ver}: {err2}"
                shutil.rmtree(venv, ignore_errors=True)
        peers[peer] = entry
        if entry["status"] != "ok":
            print(f"  {peer}: not installable: {entry['error']}", flush=True)
    PEERS_FILE.write_text(json.dumps(peers, indent=1) + "\n")
    print("building quillex from this checkout into the bench venv", flush=True)
    ok, err = pip_install(VENV_PY, "--force-reinstall", "--no-deps",
                          f"-Cbuild-dir={common.REPO_DIR / 'build' / 'bench'}", str(common.REPO_DIR))
    if not ok:
        raise SystemExit(f"cannot build quillex: {err}")


# -- running ---------------------------------------------------------------------------------

def dataset_shape(path: Path) -> dict:
    """Sequences, and whether any itemset holds more than one item (cached beside the file)."""
    meta = path.with_suffix(".shape.json")
    if meta.exists() and meta.stat().st_mtime >= path.stat().st_mtime:
        return json.loads(meta.read_text())
    n = 0
    multi = False
    with open(path) as f:
        for line in f:
            toks = line.split()
            if toks:
                n += 1
                multi = multi or any(not t.startswith("-") for t in toks)
    shape = {"sequences": n, "itemsets": multi}
    meta.write_text(json.dumps(shape))
    return shape


def landed_functions() -> list[str]:
    code = ("import json, quillex; print(json.dumps([n for n in %r if hasattr(quillex, n)]))"
            % (common.QUILLEX_FUNCTIONS,))
    return json.loads(sh([str(VENV_PY), "-P", "-c", code], check=True, cwd=common.BENCH_DIR).stdout)


def run_case(miner: str, python: str, env: dict | None, path: Path, support: int, n_seq: int,
             repeat: int, timeout: float, budget: float) -> dict:
    """Up to `repeat` runs (the first also digests the pattern set), fewer once `budget` s are spent."""
    runs = []
    spent = 0.0
    while len(runs) < repeat:
        args = ["--miner", miner, "--data", str(path), "--minsup", str(support), "--sequences", str(n_seq)]
        if not runs:
            args.append("--digest")
        r = common.run_isolated(args, timeout, python, env)
        runs.append(r)
        if r["status"] != "ok":
            break
        spent += r["process_seconds"]
        if spent + r["process_seconds"] > budget:
            break
    row = {"runs": runs, "status": runs[-1]["status"] if runs[-1]["status"] != "ok" else "ok"}
    good = [r for r in runs if r["status"] == "ok"]
    if row["status"] != "ok":
        row["error"] = runs[-1].get("error", "")
    if good:
        row.update(patterns=good[0]["patterns"], digest=good[0].get("digest"),
                   digest_items=good[0].get("digest_items"), n_runs=len(good),
                   seconds=common.median([r["seconds"] for r in good]),
                   cpu_seconds=common.median([r["cpu_seconds"] for r in good]),
                   peak_rss_mb=common.median([r["peak_rss_mb"] for r in good]))
    return row


def run_suite(a) -> dict:
    peers = json.loads(PEERS_FILE.read_text())
    functions = landed_functions()
    if a.functions:
        functions = [f for f in functions if f in a.functions]
    reference = "Ostrel" if "Ostrel" in functions else functions[0]
    venv_env = dict(os.environ)
    miners = [(f, "quillex", str(VENV_PY), venv_env) for f in functions]
    for p in PEERS:
        if a.peers is not None and p not in a.peers:
            continue
        if peers.get(p, {}).get("status") == "ok":
            env = dict(os.environ, **MALLOC_PAD) if p == "pycspade" else venv_env
            miners.append((p, "peer", peers[p]["python"], env))
    plan = PLANS[a.plan]
    datasets = a.datasets or plan["datasets"]
    record = {"meta": {"plan": a.plan, "commit": common.git_commit(), "date": time.strftime("%Y-%m-%d %H:%M"),
                       "machine": common.machine_info(), "repeat": a.repeat, "timeout": a.timeout,
                       "budget": a.budget, "reference": reference, "functions": functions,
                       "peers": peers, "command": " ".join(["python3.12", "benchmarks/suite.py",
                                               *[x for x in sys.argv[1:] if x != "--skip-setup"]])},
              "datasets": {}}
    t_start = time.perf_counter()
    for ds in datasets:
        path = common.dataset_path(ds, a.cache)
        shape = dataset_shape(path)
        n_seq = shape["sequences"]
        supports = plan["supports"][ds][:1] if a.quick else plan["supports"][ds]
        quillex_only = a.plan == "hard" and ds in HARD_QUILLEX_ONLY
        print(f"\n== {ds}: {n_seq} sequences{', multi-item itemsets' if shape['itemsets'] else ''}; "
              f"supports {supports}", flush=True)
        rows = []
        dead: dict[str, str] = {}  # miner -> why it is not run at lower supports
        for sup in supports:
            for name, kind, python, env in miners:
                row = {"miner": name, "kind": kind, "support": sup, "minsup": sup / n_seq}
                if kind == "peer" and PEERS[name] == "flat" and shape["itemsets"]:
                    row.update(status="n/a", error="reads sequences of single items only")
                elif kind == "peer" and quillex_only:
                    row.update(status="n/a", error="not run: its pattern set here is wrong")
                elif name in dead:
                    row.update(status="skipped", error=dead[name])
                else:
                    row.update(run_case(name, python, env, path, sup, n_seq, 1 if a.quick else a.repeat,
                                        a.timeout, a.budget))
                    if row["status"] != "ok":
                        dead[name] = f"{row['status']} at support {sup}"
                rows.append(row)
                if row["status"] in ("ok", "timeout", "crash", "error"):
                    what = (f"{row['patterns']:>8} patterns {row['seconds']:8.3f} s "
                            f"{row['peak_rss_mb']:7.1f} MB (n={row['n_runs']})" if row["status"] == "ok"
                            else f"{row['status']}: {row.get('error', '')}")
                    if row["status"] == "ok":
                        what += f" cpu {row['cpu_seconds']:.3f} s"
                    print(f"  {sup:>6} {name:<13} {what}", flush=True)
        # Agreement with the reference pattern set, and ratio to the fastest agreeing miner.
        for sup in supports:
            case = [r for r in rows if r["support"] == sup]
            ref = next((r for r in case if r["miner"] == reference and r["status"] == "ok"), None)
            for r in case:
                if r["status"] == "ok" and ref is not None:
                    # The reference keeps item numbers; a function that renumbers the frequent
                    # items (the Zentak family always does) is compared after mapping codes back.
                    r["agrees"] = r["patterns"] == ref["patterns"] and (
                        ref["digest"] in (r["digest"], r.get("digest_items")))
            ok = [r for r in case if r["status"] == "ok" and r.get("agrees", True)]
            if ok:
                fastest = min(r["cpu_seconds"] for r in ok)
                for r in case:
                    if r["status"] == "ok":
                        r["ratio"] = r["cpu_seconds"] / fastest
        record["datasets"][ds] = {"sequences": n_seq, "itemsets": shape["itemsets"], "rows": rows}
    record["meta"]["wall_seconds"] = time.perf_counter() - t_start
    try:
        record["meta"]["load_avg_1min_at_end"] = os.getloadavg()[0]
    except OSError:
        pass
    return record


# -- reporting -------------------------------------------------------------------------------

# Fixed colours, so that a miner looks the same in every plot.
COLOURS = {"Ostrel": "#1f77b4", "Corvane": "#17becf", "Zentak": "#9467bd", "LargeOstrel": "#0b3d91",
           "LargeCorvane": "#0e8a8a", "LargeZentak": "#5b2a86", "prefixspan": "#ff7f0e",
           "pycspade": "#2ca02c", "seq2pat": "#d62728", "gsppy": "#8c564b"}
MARKERS = {"prefixspan": "s", "pycspade": "^", "seq2pat": "D", "gsppy": "v"}


def plot(ds: str, info: dict, out: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter, LogLocator

    fig, ax = plt.subplots(figsize=(9, 4.6), dpi=110)
    missing = []
    for m in dict.fromkeys(r["miner"] for r in info["rows"]):
        rows = [r for r in info["rows"] if r["miner"] == m]
        done = [r for r in rows if r["status"] == "ok"]
        failed = next((r for r in rows if r["status"] in ("timeout", "crash", "error")), None)
        if failed:
            missing.append(f"{m}: {failed['status']} at {100 * failed['minsup']:.3g}%")
        if not done:
            continue
        is_peer = done[0]["kind"] == "peer"
        xs = [100.0 * r["minsup"] for r in done]
        ys = [r["cpu_seconds"] for r in done]
        colour = COLOURS.get(m)
        ax.plot(xs, ys, label=m + ("" if is_peer else " (quillex)"), color=colour,
                marker=MARKERS.get(m, "o"), linestyle="--" if is_peer else "-", linewidth=1.6,
                markersize=5)
        bad = [(x, y) for x, y, r in zip(xs, ys, done) if r.get("agrees") is False]
        if bad:
            ax.plot(*zip(*bad), linestyle="none", marker="x", markersize=12, color=colour,
                    markeredgewidth=2)
    ax.set_yscale("log")
    ax.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    ax.yaxis.set_minor_formatter(FuncFormatter(lambda v, _: ""))
    ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}%"))
    ax.invert_xaxis()
    ax.set_xlabel("minimum support (share of sequences; lower is harder)")
    ax.set_ylabel("seconds (median CPU time of the call, log)")
    kind = "itemsets" if info["itemsets"] else "one item per itemset"
    ax.set_title(f"{ds}: {info['sequences']:,} sequences, {kind}")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False)
    notes = ["x: pattern set differs from Ostrel's"] + missing
    ax.text(0.99, 0.01, "\n".join(notes), transform=ax.transAxes, ha="right", va="bottom",
            fontsize=7, color="0.35")
    fig.tight_layout()
    out.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out)
    plt.close(fig)


def fmt_s(x: float) -> str:
    return f"{x:.3f}" if x < 10 else f"{x:.1f}"


def best(rows: list[dict], kind: str, need_agree: bool) -> dict | None:
    cands = [r for r in rows if r["kind"] == kind and r["status"] == "ok"
             and (r.get("agrees") is True or (not need_agree and r.get("agrees") is None))]
    return min(cands, key=lambda r: r["cpu_seconds"], default=None)


def page_header(record: dict, title: str) -> list[str]:
    """Title, what was run on which machine, how it is measured, and the peers."""
    meta = record["meta"]
    m = meta["machine"]
    out = [f"# {title}", "",
           f"Measured {meta['date']} at commit `{meta['commit']}` with `{meta['command']}` "
           f"({meta['wall_seconds'] / 60:.1f} minutes for the runs). quillex functions measured: "
           f"{', '.join(meta['functions'])}.", "",
           f"Machine: {m['cpu']}, {m['cores']} cores, {m['memory_gib']} GiB, Linux, Python {m['python']}, "
           f"shared with other jobs: the 1-minute load average was {m['load_avg_1min_at_start']:.1f} at "
           f"the start and {meta.get('load_avg_1min_at_end', float('nan')):.1f} at the end. Wall times "
           "under such contention swing by tens of percent, so the comparison uses the processor "
           "time of the call (CPU s), which for these single-threaded miners is what the wall time "
           "is on an idle machine; wall seconds are listed too.", "",
           "How it is measured:", "",
           "- Every miner gets the same **absolute** support; the % is that count over the sequences.",
           "- **patterns** counts patterns of two or more items (the 1-item patterns that some peers "
           "report are left out). Each miner's pattern set is hashed in a canonical form and compared "
           f"with {meta['reference']}'s: **agrees** is `yes` only when the two sets are identical "
           "(for functions that return the renumbered codes of the frequent items, as the Zentak "
           "family does, after mapping the codes back to item numbers).",
           f"- **CPU s** and **wall s** are medians over up to {meta['repeat']} runs of the mining call "
           f"(*n* runs; a miner stops repeating a case once its runs pass {meta['budget']:g} s). "
           "quillex reads and parses its file inside the call; the peers get their input already "
           "parsed into Python lists (pycspade: a file in its own format), which favours the peers.",
           "- **peak MB** is the peak resident memory of the run's own process (`wait4` rusage): the "
           "interpreter (about 11 MB with quillex imported), the input as the miner holds it and the "
           "mining itself.",
           f"- Each run is a fresh process, killed after {meta['timeout']:g} s; a miner that times out, "
           "crashes or fails at one support is not run at the lower ones of that dataset.",
           "- **ratio** is CPU seconds over those of the fastest miner whose pattern set agrees.",
           "", "Peers (PyPI):", ""]
    for p, note in PEER_NOTES.items():
        st = meta["peers"].get(p, {})
        extra = "" if st.get("status") == "ok" else f" **Not installable**: {st.get('error', 'not set up')}"
        if st.get("note"):
            extra += f" Installed in a venv of its own ({st['note']})."
        out.append(f"- `{p}`: {note}{extra}")
    return out


def dataset_tables(record: dict, with_plots: bool) -> list[str]:
    """One section per dataset: every miner's row at every support."""
    out = []
    for ds, info in record["datasets"].items():
        kind = "multi-item itemsets" if info["itemsets"] else "one item per itemset"
        out += ["", f"## {ds}", "", f"{info['sequences']:,} sequences, {kind}.", ""]
        if with_plots:
            out += [f"![CPU seconds against minimum support on {ds}](plots/{ds}.png)", ""]
        out += ["| miner | support | patterns | agrees | CPU s | wall s | n | peak MB | ratio |",
                "|---|---:|---:|---|---:|---:|---:|---:|---:|"]
        for r in info["rows"]:
            pct = f"{r['support']} ({100 * r['minsup']:.3g}%)"
            name = r["miner"] if r["kind"] == "quillex" else f"*{r['miner']}*"
            if r["status"] != "ok":
                what = {"n/a": "n/a", "skipped": "skipped", "timeout": "**timeout**",
                        "crash": "**crash**", "error": "**error**"}[r["status"]]
                out.append(f"| {name} | {pct} | {what} | | | | | | {r.get('error', '')} |")
                continue
            agree = {True: "yes", False: "**no**", None: "-"}[r.get("agrees")]
            ratio = f"{r['ratio']:.2f}" if "ratio" in r else "-"
            out.append(f"| {name} | {pct} | {r['patterns']:,} | {agree} | {fmt_s(r['cpu_seconds'])} | "
                       f"{fmt_s(r['seconds'])} | {r['n_runs']} | {r['peak_rss_mb']:.0f} | {ratio} |")
    out += ["", "Peers in *italics*. n/a: the peer is not run on the dataset (it reads sequences "
            "of single items only, or, in the hard plan, its pattern set there is known to be wrong). "
            "skipped: it timed out, crashed or failed at a higher support of the same dataset.", ""]
    return out


def write_results(record: dict, path: Path) -> None:
    out = page_header(record, "quillex against other sequential pattern miners")
    out += ["", f"The hard-threshold plan (`--plan hard`) is on [its own page]({HARD_PAGE})."]
    out += ["", "## Summary", "",
            "Per dataset and support: the fastest quillex function, the fastest peer whose pattern set "
            "agrees, and how many times faster quillex is (below 1: the peer is faster). MB is the "
            "peak memory of that run.", "",
            "| dataset | support | best quillex | CPU s | MB | fastest agreeing peer | CPU s | MB | quillex speed-up |",
            "|---|---:|---|---:|---:|---|---:|---:|---:|"]
    behind = []
    for ds, info in record["datasets"].items():
        for sup in dict.fromkeys(r["support"] for r in info["rows"]):
            case = [r for r in info["rows"] if r["support"] == sup]
            q = best(case, "quillex", need_agree=False)
            p = best(case, "peer", need_agree=True)
            pct = f"{sup} ({100 * sup / info['sequences']:.3g}%)"
            qs = (f"{q['miner']} | {fmt_s(q['cpu_seconds'])} | {q['peak_rss_mb']:.0f}" if q
                  else "none finished | - | -")
            if p is None:
                wrong = [f"{r['miner']} disagrees ({r['patterns']:,} patterns)" for r in case
                         if r["kind"] == "peer" and r["status"] == "ok"]
                out.append(f"| {ds} | {pct} | {qs} | {'; '.join(wrong) or 'none finishes'} | - | - | - |")
                continue
            if q is None:
                out.append(f"| {ds} | {pct} | {qs} | {p['miner']} | {fmt_s(p['cpu_seconds'])} | "
                           f"{p['peak_rss_mb']:.0f} | - |")
                behind.append(f"{ds}, support {sup}: no quillex function finished")
                continue
            sp = p["cpu_seconds"] / q["cpu_seconds"]
            out.append(f"| {ds} | {pct} | {qs} | {p['miner']} | {fmt_s(p['cpu_seconds'])} | "
                       f"{p['peak_rss_mb']:.0f} | {sp:.2f}x |")
            if sp < 1:
                behind.append(f"{ds}, support {sup}: time, {p['miner']} {fmt_s(p['cpu_seconds'])} s "
                              f"against {q['miner']} {fmt_s(q['cpu_seconds'])} s ({sp:.2f}x)")
            # Memory: the leanest quillex function against the leanest agreeing peer; differences
            # within 5% (or 1 MB) are noise of the interpreter and the allocator.
            qm = min(r["peak_rss_mb"] for r in case if r["kind"] == "quillex" and r["status"] == "ok")
            pm = min(r["peak_rss_mb"] for r in case if r["kind"] == "peer" and r.get("agrees"))
            if pm < qm - max(1.0, 0.05 * qm):
                behind.append(f"{ds}, support {sup}: memory, a peer peaks at {pm:.0f} MB against "
                              f"quillex's leanest {qm:.0f} MB")
    out += ["", "Where quillex is not ahead:", ""]
    out += [f"- {b}" for b in behind] or ["- nowhere in this run."]
    out += ["", "Where a peer's pattern set differs from quillex's, it is listed in the dataset's "
            "table with agrees = **no**."]
    out += dataset_tables(record, with_plots=True)
    path.write_text("\n".join(out))


def write_hard_results(record: dict, path: Path) -> None:
    """The hard plan's page: per row, every quillex function against pycspade."""
    meta = record["meta"]
    out = page_header(record, "quillex against pycspade at hard thresholds")
    funcs = meta["functions"]
    out += ["", "One low support per dataset (`--plan hard`); the default plan is on "
            "[RESULTS.md](RESULTS.md). On " + ", ".join(sorted(HARD_QUILLEX_ONLY)) + " the quillex "
            "functions run alone: pycspade's pattern sets there are wrong.", "",
            "## Summary", "",
            "Per row: pycspade, the fastest quillex function, how many times faster it is, and the "
            "CPU seconds of every quillex function (in **bold** where it is slower than pycspade). "
            "MB is the peak memory of the run's process.", "",
            "| dataset | support | patterns | pycspade CPU s | MB | best quillex | CPU s | MB | speed-up | "
            + " | ".join(funcs) + " |",
            "|---|---:|---:|---:|---:|---|---:|---:|---:|" + "---:|" * len(funcs)]
    behind = []
    for ds, info in record["datasets"].items():
        for sup in dict.fromkeys(r["support"] for r in info["rows"]):
            case = {r["miner"]: r for r in info["rows"] if r["support"] == sup}
            q = best(list(case.values()), "quillex", need_agree=False)
            pc = case.get("pycspade")
            pc = pc if pc and pc["status"] == "ok" else None
            where = f"{ds}, support {sup}"
            if pc is not None and pc.get("agrees") is False:
                behind.append(f"{where}: pycspade disagrees ({pc['patterns']:,} patterns)")
            cells = []
            for f in funcs:
                r = case.get(f)
                if r is None or r["status"] != "ok":
                    cells.append(r["status"] if r else "-")
                    behind.append(f"{where}: {f} {r['status'] if r else 'not run'}")
                    continue
                slow = pc is not None and r["cpu_seconds"] > pc["cpu_seconds"]
                cells.append(f"**{fmt_s(r['cpu_seconds'])}**" if slow else fmt_s(r["cpu_seconds"]))
                if slow:
                    behind.append(f"{where}: {f} {fmt_s(r['cpu_seconds'])} s, slower than pycspade "
                                  f"{fmt_s(pc['cpu_seconds'])} s")
                if r.get("agrees") is False:
                    behind.append(f"{where}: {f}'s pattern set differs from {meta['reference']}'s")
            pcs = f"{fmt_s(pc['cpu_seconds'])} | {pc['peak_rss_mb']:.0f}" if pc else "- | -"
            qs = f"{q['miner']} | {fmt_s(q['cpu_seconds'])} | {q['peak_rss_mb']:.0f}" if q else "- | - | -"
            sp = "-"
            if pc is not None and q is not None:
                x = pc["cpu_seconds"] / q["cpu_seconds"]
                sp = f"{x:.2f}x"
                if x < 2:
                    behind.append(f"{where}: best quillex {q['miner']} is {x:.2f}x pycspade")
                if q["peak_rss_mb"] > pc["peak_rss_mb"]:
                    behind.append(f"{where}: memory, {q['miner']} peaks at {q['peak_rss_mb']:.0f} MB "
                                  f"against pycspade's {pc['peak_rss_mb']:.0f} MB")
            n = q["patterns"] if q else None
            out.append(f"| {ds} | {sup} ({100 * sup / info['sequences']:.3g}%) | "
                       f"{f'{n:,}' if n is not None else '-'} | {pcs} | {qs} | {sp} | " + " | ".join(cells) + " |")
    out += ["", "Where the aim (the best quillex function at least 2x pycspade with no more memory, "
            "every function at least as fast as pycspade, one pattern set) is missed in this run:", ""]
    out += [f"- {b}" for b in behind] or ["- nowhere."]
    out += dataset_tables(record, with_plots=False)
    path.write_text("\n".join(out))


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--plan", choices=list(PLANS), default="default",
                    help="default: three supports per dataset, RESULTS.md with plots; hard: one low "
                         f"support per dataset against pycspade, {HARD_PAGE}")
    ap.add_argument("--datasets", nargs="+", choices=sorted(set(PLAN) | set(HARD_PLAN)),
                    help=f"default: the plan's (default plan: {' '.join(DEFAULT_DATASETS)})")
    ap.add_argument("--functions", nargs="+", help="quillex functions (default: every landed one)")
    ap.add_argument("--peers", nargs="*", choices=list(PEERS),
                    help="default: every installed peer (hard plan: pycspade)")
    ap.add_argument("--repeat", type=int, default=3, help="runs per case; figures are medians")
    ap.add_argument("--timeout", type=float,
                    help="seconds before a run is killed (default plan 20, hard plan 90)")
    ap.add_argument("--budget", type=float,
                    help="a miner stops repeating a case once its runs add up past this many seconds "
                         "(default plan 20, hard plan 60)")
    ap.add_argument("--quick", action="store_true", help="first support of each dataset, one run")
    ap.add_argument("--cache", type=Path, default=common.DEFAULT_CACHE)
    ap.add_argument("--skip-setup", action="store_true", help="use the venv as it is")
    ap.add_argument("--reinstall", action="store_true", help="retry every peer's install")
    ap.add_argument("--no-write", action="store_true", help="print only")
    a = ap.parse_args()
    plan = PLANS[a.plan]
    if a.datasets:
        unknown = [d for d in a.datasets if d not in plan["supports"]]
        if unknown:
            ap.error(f"not in the {a.plan} plan: {' '.join(unknown)}")
    a.timeout = plan["timeout"] if a.timeout is None else a.timeout
    a.budget = plan["budget"] if a.budget is None else a.budget
    if a.peers is None:
        a.peers = plan.get("peers")

    if not a.skip_setup:
        setup(a.reinstall)
    record = run_suite(a)
    if a.no_write:
        return
    stamp = time.strftime("%Y-%m-%dT%H%M")
    (common.BENCH_DIR / "results").mkdir(exist_ok=True)
    tag = "suite" if a.plan == "default" else f"suite-{a.plan}"
    js = common.BENCH_DIR / "results" / f"{tag}-{stamp}-{record['meta']['commit']}.json"
    js.write_text(json.dumps(record, indent=1) + "\n")
    page = plan["results"]
    if a.plan == "hard":
        write_hard_results(record, page)
        print(f"\nwrote {page.relative_to(common.REPO_DIR)}, {js.relative_to(common.REPO_DIR)}")
        return
    for ds, info in record["datasets"].items():
        plot(ds, info, PLOTS_DIR / f"{ds}.png")
    write_results(record, page)
    print(f"\nwrote {page.relative_to(common.REPO_DIR)}, plots in "
          f"{PLOTS_DIR.relative_to(common.REPO_DIR)}/, {js.relative_to(common.REPO_DIR)}")


if __name__ == "__main__":
    # Mining and plotting need the bench venv; setup runs under any Python 3.12.
    if Path(sys.prefix).resolve() != VENV.resolve() and "--help" not in sys.argv and "-h" not in sys.argv:
        if "--skip-setup" not in sys.argv:
            setup("--reinstall" in sys.argv)
        os.execv(str(VENV_PY), [str(VENV_PY), __file__, "--skip-setup",
                                *[x for x in sys.argv[1:] if x not in ("--skip-setup", "--reinstall")]])
    main()
