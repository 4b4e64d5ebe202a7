"""Robustness: bounded fuzzing of every function, memory across calls, calls from threads."""

from __future__ import annotations

import random
import sys
import threading
from pathlib import Path

import pytest

import quillex
from conftest import FUNCTIONS, SANITIZED, mine_with_supports, random_db

sys.path.insert(0, str(Path(__file__).parent / "fuzz"))
import fuzz_miners  # noqa: E402


@pytest.mark.parametrize("seed", range(8))
def test_bounded_fuzzing(seed):
    # Random inputs through the fuzzing harness; a longer coverage-guided run is documented
    # in docs/development.md.
    rng = random.Random(seed)
    for _ in range(60):
        fuzz_miners.TestOneInput(rng.randbytes(rng.randint(0, 48)))


def resident_kib() -> int:
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer keeps freed memory in quarantine")
def test_repeated_calls_do_not_grow_memory(variant, tmp_path):
    rng = random.Random(11)
    db = random_db(rng, n_seqs=300, n_items=30, max_itemsets=8, max_itemset_size=3)
    path = str(tmp_path / "db.txt")
    with open(path, "w") as f:
        f.write("".join(" ".join(map(str, s)) + "\n" for s in db))
    for _ in range(5):  # reach the capacity a variant keeps on purpose
        variant(path, 0.05)
        variant(db, 0.05)
    before = resident_kib()
    for _ in range(40):
        variant(path, 0.05)
        variant(db, 0.05)
    assert resident_kib() - before < 2048


def test_calls_from_threads_match_sequential_calls(tmp_path):
    rng = random.Random(5)
    dbs = [random_db(rng, n_seqs=40, n_items=7, max_itemsets=5, max_itemset_size=3)
           for _ in range(4)]
    jobs = [(name, i) for name in FUNCTIONS for i in range(len(dbs))]
    expected = {job: mine_with_supports(getattr(quillex, job[0]), dbs[job[1]], 3, tmp_path)
                for job in jobs}
    got: dict = {}
    errors: list = []

    def worker(my_jobs, k):
        try:
            for job in my_jobs * 3:
                got[job] = mine_with_supports(getattr(quillex, job[0]), dbs[job[1]], 3,
                                              tmp_path / f"t{k}")
        except Exception as exc:  # reported below, with the thread's job
            errors.append((my_jobs, exc))

    for k in range(4):
        (tmp_path / f"t{k}").mkdir()
    threads = [threading.Thread(target=worker, args=(jobs[k::4], k)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert got == expected
