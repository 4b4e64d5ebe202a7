"""Loaded databases mined from several threads at once: every search gives what it gives
alone, whether the threads search one database or load and search several."""

from __future__ import annotations

import random
import threading

import pytest

import quillex._engine as engine
from conftest import random_db, write_db

FUNCTIONS = ["Ostrel", "LargeOstrel", "Corvane", "LargeCorvane", "Zentak", "LargeZentak"]


def in_threads(calls):
    """Runs each call in a thread of its own, all released at once; their results in order."""
    barrier = threading.Barrier(len(calls))
    results = [None] * len(calls)
    errors = []

    def run(k):
        barrier.wait()
        try:
            results[k] = calls[k]()
        except BaseException as e:  # noqa: BLE001 - re-raised in the calling thread
            errors.append(e)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]
    return results


@pytest.fixture(scope="module")
def paths(tmp_path_factory):
    # Itemsets of up to 3 and 4 items, with repeats: both scans and all extension kinds run,
    # and each search takes long enough for the threads to overlap.
    rng = random.Random(5)
    d = tmp_path_factory.mktemp("concurrent")
    return [write_db(d / "a.txt", random_db(rng, 600, 25, 30, 3)),
            write_db(d / "b.txt", random_db(rng, 300, 12, 20, 4))]


@pytest.mark.parametrize("function", FUNCTIONS)
def test_searches_of_one_database_at_once(function, paths):
    control = engine.Control()
    db = engine.load(function, paths[0], 100, control)
    whole = db.mine(control)
    bounded = db.mine(control, min_len=2, max_len=3)
    assert whole["complete"] and len(whole["supports"]) // 8 > 1000
    items, _ = db.frequent_items()
    parts = in_threads([lambda g=items[k::4]: db.mine(control, first_items=g) for k in range(4)])
    assert all(len(p["supports"]) > 0 for p in parts)
    assert engine.merge_sorted(parts) == whole
    again = in_threads([lambda: db.mine(control), lambda: db.mine(control, min_len=2, max_len=3)] * 2)
    assert again == [whole, bounded] * 2


@pytest.mark.parametrize("function", FUNCTIONS)
def test_databases_loaded_and_mined_at_once(function, paths):
    control = engine.Control()
    alone = [engine.load(function, p, 60, control).mine(control) for p in paths]
    loaded = in_threads([lambda p=p: engine.load(function, p, 60, control) for p in paths])
    assert [d.n_sequences for d in loaded] == [600, 300]
    assert in_threads([lambda d=d: d.mine(control) for d in loaded]) == alone
