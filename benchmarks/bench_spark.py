"""quillex.spark.PrefixSpan against MLlib's PrefixSpan on one local Spark session.

    .venv/bin/python -P benchmarks/bench_spark.py [--datasets msnbc bms2] [--master local[2]]

Needs pyspark (and numpy, for MLlib's Python side) in the interpreter that runs it, and the
datasets beside the repository (see README.md). Both sides mine the same cached DataFrame at
the same absolute support s: each gets minSupport = (s - 0.5) / N, whose ceil(minSupport * N) is
s, and MLlib gets a maxPatternLength high enough to keep every pattern (its default of 10 drops
longer ones). Timed: the call plus .count() of its result. Memory: the peak resident size of the
JVM (reset before each run through /proc/PID/clear_refs) and the largest sum of the resident
sizes of the Python workers, sampled every 50 ms. The rows are compared afterwards (each itemset
sorted), outside the timing.
"""

from __future__ import annotations

import argparse
import json
import os
from pathlib import Path
import random
import sys
import threading
import time

sys.path.insert(0, str(Path(__file__).resolve().parent))
from common import (BENCH_DIR, absolute_support, count_sequences, dataset_path,  # noqa: E402
                    git_commit, machine_info, timestamp)

CASES = [("msnbc", 0.01), ("kosarak10k", 0.0015), ("bms2", 0.0005),
         ("quest_c10t5n1k_d20k", 0.01), ("msnbc_full", 0.01)]
MLLIB_MAX_PATTERN_LENGTH = 100_000


def session(master: str, driver_memory: str):
    os.environ["SPARK_LOCAL_IP"] = "127.0.0.1"
    os.environ["PYSPARK_PYTHON"] = sys.executable
    os.environ["PYTHONSAFEPATH"] = "1"  # workers must import the installed quillex
    from pyspark.sql import SparkSession
    spark = (SparkSession.builder.master(master).appName("quillex-bench-spark")
             .config("spark.driver.bindAddress", "127.0.0.1")
             .config("spark.driver.host", "127.0.0.1")
             .config("spark.driver.memory", driver_memory)
             .config("spark.ui.enabled", "false")
             .config("spark.ui.showConsoleProgress", "false")
             .getOrCreate())
    spark.sparkContext.setLogLevel("ERROR")
    return spark


def load(spark, path: Path):
    """The signed-format file as a cached DataFrame of array<array<int>> (parsed by Spark)."""
    from pyspark.sql import functions as F
    itemsets = F.split(F.expr("substring(value, 2)"), " -")
    seq = F.transform(itemsets, lambda s: F.split(s, " ").cast("array<int>"))
    df = spark.read.text(str(path)).where(F.length("value") > 0).select(seq.alias("sequence"))
    df = df.cache()
    df.count()
    return df


def rss_kb(pid: int, field: str = "VmRSS") -> int:
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid: int) -> list[int]:
    children: dict[int, list[int]] = {}
    for d in Path("/proc").iterdir():
        if d.name.isdigit():
            try:
                ppid = int((d / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(d.name))
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


class PeakSampler:
    """Largest sum of the resident sizes of the JVM's descendant processes (Python workers)."""

    def __init__(self, jvm_pid: int):
        self.jvm_pid = jvm_pid
        self.base_kb = sum(rss_kb(p) for p in descendants(jvm_pid))  # idle workers left over
        self.peak_kb = self.base_kb
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            self.peak_kb = max(self.peak_kb, sum(rss_kb(p) for p in descendants(self.jvm_pid)))
            self._stop.wait(0.05)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def timed(spark, jvm_pid: int, miner, df) -> dict:
    try:
        Path(f"/proc/{jvm_pid}/clear_refs").write_text("5")  # resets the JVM's peak RSS
    except OSError:
        pass
    with PeakSampler(jvm_pid) as sampler:
        start = time.perf_counter()
        result = miner.findFrequentSequentialPatterns(df)
        n = result.count()
        seconds = time.perf_counter() - start
    return {"seconds": round(seconds, 2), "patterns": n, "result": result,
            "jvm_peak_mb": round(rss_kb(jvm_pid, "VmHWM") / 1024),
            "python_peak_mb": round(sampler.peak_kb / 1024),
            "python_before_mb": round(sampler.base_kb / 1024)}


def canonical(df):
    from pyspark.sql import functions as F
    return df.select(F.transform("sequence", lambda s: F.array_sort(s)).alias("sequence"), "freq")


def same_rows(a, b) -> bool:
    a, b = canonical(a), canonical(b)
    return a.exceptAll(b).isEmpty() and b.exceptAll(a).isEmpty()


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--datasets", nargs="*", help="subset of: " + " ".join(n for n, _ in CASES))
    ap.add_argument("--master", default="local[2]")
    ap.add_argument("--driver-memory", default="8g")
    ap.add_argument("--no-write", action="store_true")
    args = ap.parse_args()

    from pyspark.ml.fpm import PrefixSpan as MLlibPrefixSpan
    from quillex.spark import PrefixSpan

    spark = session(args.master, args.driver_memory)
    jvm_pid = spark.sparkContext._jvm.java.lang.ProcessHandle.current().pid()
    cases = [c for c in CASES if not args.datasets or c[0] in args.datasets]

    # Warm both sides up (JIT, Python workers on every core) on a small input.
    rng = random.Random(0)
    warm = spark.createDataFrame(
        [([[rng.randint(1, 20)] for _ in range(rng.randint(1, 10))],) for _ in range(2000)],
        "sequence array<array<int>>").repartition(4)
    for _ in range(2):
        PrefixSpan(minSupport=0.05).findFrequentSequentialPatterns(warm).count()
        MLlibPrefixSpan(minSupport=0.05).findFrequentSequentialPatterns(warm).count()

    records = []
    for name, minsup in cases:
        path = dataset_path(name)
        n = count_sequences(path)
        s = absolute_support(minsup, n)
        df = load(spark, path)
        fraction = (s - 0.5) / n
        ours = timed(spark, jvm_pid, PrefixSpan(minSupport=fraction, maxPatternLength=MLLIB_MAX_PATTERN_LENGTH), df)
        theirs = timed(spark, jvm_pid, MLlibPrefixSpan(minSupport=fraction, maxPatternLength=MLLIB_MAX_PATTERN_LENGTH), df)
        rec = {"dataset": name, "minsup": minsup, "support": s, "sequences": n,
               "same_rows": same_rows(ours.pop("result"), theirs.pop("result")),
               "quillex": ours, "mllib": theirs,
               "speedup": round(theirs["seconds"] / ours["seconds"], 1)}
        df.unpersist()
        records.append(rec)
        print(json.dumps(rec), flush=True)

    lines = [f"# quillex.spark against MLlib's PrefixSpan, {args.master}", "",
             f"commit {git_commit()}, {timestamp()}, Spark {spark.version}, "
             f"{machine_info()['cpu']}, {machine_info()['cores']} cores", "",
             "| dataset | minsup | support | patterns | same rows | quillex s | MLlib s | speed-up "
             "| quillex JVM / Python peak MB | MLlib JVM / Python peak MB |",
             "|---|---:|---:|---:|---|---:|---:|---:|---:|---:|"]
    notes = ["", "Python peak: the largest sum of the workers' resident sizes during the run "
             "(in brackets: before it, idle workers left by earlier runs). JVM peak: its peak "
             "resident size during the run.",
             f"Load average (1 min) at the start: {machine_info()['load_avg_1min_at_start']}."]
    for r in records:
        q, m = r["quillex"], r["mllib"]
        lines.append(f"| {r['dataset']} | {r['minsup']} | {r['support']} | {q['patterns']} | "
                     f"{'yes' if r['same_rows'] else 'NO'} | {q['seconds']} | {m['seconds']} | "
                     f"{r['speedup']}x | {q['jvm_peak_mb']} / {q['python_peak_mb']} "
                     f"({q['python_before_mb']}) | {m['jvm_peak_mb']} / {m['python_peak_mb']} "
                     f"({m['python_before_mb']}) |")
    table = "\n".join(lines + notes)
    print(table)
    if not args.no_write:
        out = BENCH_DIR / "results" / f"spark-{timestamp()}-{git_commit()}"
        out.with_suffix(".md").write_text(table + "\n")
        out.with_suffix(".json").write_text(json.dumps(
            {"machine": machine_info(), "spark": spark.version, "records": records}, indent=1))
    spark.stop()


if __name__ == "__main__":
    main()
