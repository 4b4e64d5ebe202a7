"""mine(..., n_jobs=k): threads over one load, split by first item, give exactly the one-job
result; they start no process."""

from __future__ import annotations

import os
import random
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

import quillex
from quillex import _parallel

ALGORITHMS = ["prefix", "trie", "hybrid", "auto"]


def random_db(seed: int, *, strings: bool, itemsets: bool, n: int = 60) -> list[list]:
    rng = random.Random(seed)
    pool = [f"i{k}" for k in range(12)] if strings else list(range(12))
    db = []
    for _ in range(n):
        seq = []
        for _ in range(rng.randint(0, 7)):
            if itemsets and rng.random() < 0.4:
                seq.append(tuple(rng.sample(pool, rng.randint(1, 3))))
            else:
                seq.append(rng.choice(pool))
        db.append(seq)
    return db


def dominant_db() -> list[list]:
    # Item 0 opens nearly every sequence, so nearly every pattern begins with it.
    rng = random.Random(7)
    return [[0] + [rng.randrange(1, 8) for _ in range(rng.randint(2, 8))] for _ in range(50)]


class FileText(str):
    """A sequence file's text: the test mines the file it writes it to."""


def large_items_file(seed: int, n: int = 120) -> FileText:
    """Many distinct item numbers, up to beyond four million, the later sequences naming
    items the earlier ones do not, and blank lines among them: a load split by sequences
    meets items new to its later parts."""
    rng = random.Random(seed)
    lines = []
    for k in range(n):
        pool = range(1 + k, 40 + 2 * k)
        itemsets = [sorted(rng.sample(pool, rng.randint(1, 3))) for _ in range(rng.randint(0, 6))]
        lines.append(" ".join(f"{'-' if j == 0 else ''}{4_000_000 + 3_001 * item}"
                              for s in itemsets for j, item in enumerate(s)))
    return FileText("\n".join(lines) + "\n")


def children() -> list[int]:
    """Processes whose parent is this one."""
    with open(f"/proc/self/task/{threading.get_native_id()}/children") as f:
        return [int(p) for p in f.read().split()]


CASES = [
    pytest.param(random_db(1, strings=True, itemsets=False), 4, {}, id="strings"),
    pytest.param(random_db(2, strings=False, itemsets=True), 5, {}, id="itemsets"),
    pytest.param(random_db(3, strings=True, itemsets=True), 0.1, {"max_len": 2}, id="max_len"),
    pytest.param(random_db(4, strings=False, itemsets=True), 3, {"min_len": 2}, id="min_len"),
    pytest.param(dominant_db(), 5, {}, id="one-dominant-item"),
    pytest.param([["a", "b"], ["a", "b"], ["c"]], 2, {}, id="fewer-items-than-jobs"),
    pytest.param([["a"], ["b"]], 2, {}, id="nothing-frequent"),
    pytest.param(large_items_file(8), 3, {}, id="file-many-large-items"),
    pytest.param(large_items_file(9), 0.015, {"min_len": 2}, id="file-many-large-items-min_len"),
]


@pytest.mark.parametrize("algorithm", ALGORITHMS)
@pytest.mark.parametrize("db, min_support, options", CASES)
def test_jobs_give_the_one_job_result(db, min_support, options, algorithm, tmp_path):
    if isinstance(db, FileText):
        (tmp_path / "db.txt").write_text(db)
        db = str(tmp_path / "db.txt")
    one = quillex.mine(db, min_support, algorithm=algorithm, **options)
    assert one.complete
    for n_jobs in (2, 3):
        several = quillex.mine(db, min_support, algorithm=algorithm, n_jobs=n_jobs, **options)
        assert list(several) == list(one), n_jobs
        assert (several.complete, several.algorithm, several.n_sequences) == \
            (True, one.algorithm, one.n_sequences)
    assert children() == []


def test_file_input_with_jobs(tmp_path):
    db = tmp_path / "db.txt"
    db.write_text("-1 -2 3 -4\n-2 -1 -4\n-1 -4 -2 3\n-3 -4\n")
    assert list(quillex.mine(str(db), 2, n_jobs=2)) == list(quillex.mine(str(db), 2))


@pytest.mark.parametrize(
    "n_jobs, error",
    [(0, ValueError), (1.5, TypeError), ("2", TypeError), (True, TypeError)],
    ids=["zero", "float", "str", "bool"],
)
def test_bad_n_jobs(n_jobs, error):
    with pytest.raises(error, match="n_jobs"):
        quillex.mine([["a"]], 1, n_jobs=n_jobs)


def test_negative_n_jobs_count_usable_cores(monkeypatch):
    monkeypatch.setattr(_parallel, "usable_cpus", lambda: 4)
    assert [_parallel.resolve_jobs(k) for k in (None, 1, 3, -1, -2, -4, -9)] == \
        [1, 1, 3, 4, 3, 1, 1]


@pytest.mark.parametrize("cpu_max, cap", [("max 100000", None), ("150000 100000", 2),
                                          ("50000 100000", 1)],
                         ids=["no-quota", "one-and-a-half", "half"])
def test_usable_cores_follow_the_cgroup_quota(cpu_max, cap, tmp_path, monkeypatch):
    (tmp_path / "cpu.max").write_text(cpu_max + "\n")
    monkeypatch.setattr(_parallel, "_CPU_MAX", str(tmp_path / "cpu.max"))
    affinity = len(os.sched_getaffinity(0))
    assert _parallel.usable_cpus() == min(affinity, cap or affinity)


# Every subsequence of 40 items is frequent: 2**40 patterns.
EXPLOSIVE = [list(range(40))] * 3


@pytest.mark.parametrize("algorithm", ["prefix", "trie", "hybrid"])
def test_time_limit_stops_every_job(algorithm):
    result = quillex.mine(EXPLOSIVE, 3, algorithm=algorithm, time_limit=0.5, n_jobs=2)
    assert not result.complete
    assert len(result) > 0 and all(support == 3 for _, support in result)
    patterns = [p for p, _ in result]
    assert len(set(patterns)) == len(patterns)
    assert children() == []
    # The next call starts afresh.
    assert quillex.mine(EXPLOSIVE, 3, max_len=1, n_jobs=2).complete


def test_progress_bar_with_jobs(capsys):
    result = quillex.mine(random_db(5, strings=True, itemsets=False), 3, progress=True,
                          n_jobs=2)
    assert result.complete
    err = capsys.readouterr().err
    assert "12/12" in err and "mining" in err


# Mines for many minutes with two jobs; says "mining" once both threads are under way.
INTERRUPTED = textwrap.dedent("""
    import signal, threading, time
    import quillex

    # As at a terminal, whatever the test runner's own handling of SIGINT passed down.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def miners():
        return [t for t in threading.enumerate() if t.name == "quillex-mine"]

    def announce():
        while len(miners()) < 2:
            time.sleep(0.01)
        time.sleep(0.2)
        print("mining", flush=True)

    threading.Thread(target=announce, daemon=True).start()
    try:
        quillex.mine([list(range(40))] * 3, 3, algorithm="prefix", n_jobs=2)
        print("finished", flush=True)
    except KeyboardInterrupt:
        for t in miners():
            t.join(2)
        print("interrupted, threads left:", len(miners()), flush=True)
    print(list(quillex.mine([["a", "b"]] * 2, 2, n_jobs=2)), flush=True)
""")


def test_ctrl_c_stops_every_job(tmp_path):
    env = dict(os.environ, TMPDIR=str(tmp_path))
    child = subprocess.Popen([sys.executable, "-P", "-c", INTERRUPTED], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=env)
    try:
        assert child.stdout.readline() == "mining\n"
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert out.splitlines() == [
        "interrupted, threads left: 0", "[((('a',),), 2), ((('b',),), 2), ((('a',), ('b',)), 2)]"], err
    assert child.returncode == 0, err
    assert os.listdir(tmp_path) == []
