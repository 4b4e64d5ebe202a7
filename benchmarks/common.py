"""Shared plumbing for the benchmark scripts: dataset cache, one-run-per-process timing, metadata."""

from __future__ import annotations

import datetime as _dt
import gzip
import json
import os
import platform
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent
REPO_DIR = BENCH_DIR.parent
# The benchmark databases are the repository's datasets/ (another folder of `.txt.gz` files
# through $QUILLEX_DATASETS).
DATASETS_DIR = Path(os.environ.get("QUILLEX_DATASETS", REPO_DIR / "datasets"))
DEFAULT_CACHE = Path(os.environ.get("QUILLEX_BENCH_CACHE", Path.home() / ".cache" / "quillex-bench"))
WORKER = BENCH_DIR / "worker.py"
RESULT_TAG = "@@quillex-bench "  # marks the worker's report among whatever a miner prints

# The functions quillex may export, baseline first.
QUILLEX_FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]


def available_datasets() -> list[str]:
    return sorted(p.name[: -len(".txt.gz")] for p in DATASETS_DIR.glob("*.txt.gz"))


def dataset_path(name: str, cache: Path = DEFAULT_CACHE) -> Path:
    """The unpacked dataset, gunzipped into `cache` once (mine() reads the `.gz` as it is; the
    functions want a plain file)."""
    src = DATASETS_DIR / f"{name}.txt.gz"
    if not DATASETS_DIR.is_dir():
        raise SystemExit(f"no datasets folder at {DATASETS_DIR}; set QUILLEX_DATASETS to it")
    if not src.exists():
        raise SystemExit(f"unknown dataset {name!r}; have: {', '.join(available_datasets())}")
    cache.mkdir(parents=True, exist_ok=True)
    dst = cache / f"{name}.txt"
    if not dst.exists() or dst.stat().st_mtime < src.stat().st_mtime:
        tmp = dst.with_suffix(".txt.part")
        with gzip.open(src, "rb") as fin, open(tmp, "wb") as fout:
            shutil.copyfileobj(fin, fout, 1 << 20)
        tmp.replace(dst)
    return dst


def unpacked_dir(cache: Path = DEFAULT_CACHE) -> Path:
    """A folder holding every dataset unpacked (`NAME.txt`), for the scripts that take one:
    `cache`, with the repository's datasets gunzipped into it once."""
    for name in available_datasets():
        dataset_path(name, cache)
    return cache


def count_sequences(path: Path) -> int:
    with open(path, "rb") as f:
        return sum(1 for line in f if line.strip())


def absolute_support(minsup: float, n_sequences: int) -> int:
    """The absolute threshold quillex derives from `minsup` (a fraction below 1, else a count)."""
    import math

    if minsup < 1:
        return max(1, math.ceil(n_sequences * minsup))
    return int(minsup)


def run_isolated(args: list[str], timeout: float, python: str = sys.executable,
                 env: dict | None = None, script: Path = WORKER) -> dict:
    """Run `script args` (default worker.py) in a fresh process; returns its JSON report plus
    the child's peak RSS.

    The child is reaped with os.wait4, which gives the rusage of exactly this child, so each
    run's peak memory is its own (RUSAGE_CHILDREN would be the maximum over all children so far).
    A run past `timeout` seconds is killed with its whole process group.
    """
    cmd = [python, str(script), *args]  # the script directory holds no quillex sources
    with tempfile.TemporaryFile() as out_f, tempfile.TemporaryFile() as err_f:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=out_f, stderr=err_f, stdin=subprocess.DEVNULL,
                                start_new_session=True, env=env)
        reaped: list = []
        waiter = threading.Thread(target=lambda: reaped.append(os.wait4(proc.pid, 0)), daemon=True)
        waiter.start()
        waiter.join(timeout)
        timed_out = waiter.is_alive()
        if timed_out:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            waiter.join()
        elapsed = time.perf_counter() - start
        _, status, rusage = reaped[0]
        proc.returncode = os.waitstatus_to_exitcode(status)  # already reaped: keep Popen quiet
        out_f.seek(0)
        err_f.seek(0)
        stdout = out_f.read().decode(errors="replace")
        stderr = err_f.read().decode(errors="replace")
    report: dict = {"process_seconds": elapsed, "returncode": proc.returncode,
                    "peak_rss_mb": rusage.ru_maxrss / 1024.0}
    if timed_out:
        report.update(status="timeout", error=f"exceeded {timeout:g} s")
        return report
    lines = [ln for ln in stdout.splitlines() if ln.startswith(RESULT_TAG)]
    try:
        report.update(json.loads(lines[-1][len(RESULT_TAG):]))
    except (IndexError, json.JSONDecodeError):
        if proc.returncode < 0:
            why = f"killed by {signal.Signals(-proc.returncode).name}"
        else:
            why = f"exit {proc.returncode}: " + (stderr.strip().splitlines() or ["no output"])[-1][:300]
        report.update(status="crash" if proc.returncode < 0 else "error", error=why)
        return report
    report.setdefault("status", "ok")
    return report


def git_commit() -> str:
    try:
        out = subprocess.run(["git", "-C", str(REPO_DIR), "rev-parse", "--short", "HEAD"],
                             capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(REPO_DIR), "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return out + ("-dirty" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def machine_info() -> dict:
    cpu = platform.processor() or ""
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem_gib = None
    try:
        for line in Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemTotal:"):
                mem_gib = round(int(line.split()[1]) / 1024 / 1024, 1)
    except OSError:
        pass
    try:
        load = os.getloadavg()[0]
    except OSError:
        load = None
    return {
        "cpu": cpu,
        "cores": os.cpu_count(),
        "memory_gib": mem_gib,
        "python": platform.python_version(),
        "platform": platform.platform(),
        "load_avg_1min_at_start": load,
    }


def timestamp() -> str:
    return _dt.datetime.now().strftime("%Y-%m-%d")


def median(xs: list[float]) -> float:
    s = sorted(xs)
    n = len(s)
    return s[n // 2] if n % 2 else (s[n // 2 - 1] + s[n // 2]) / 2
