"""What a run reports while it works (progress weighed by the first items' supports, the
patterns found so far) and how it stops: a stopped load of one huge sequence stops inside it."""

from __future__ import annotations

import threading

import numpy as np
import pytest

import quillex
import quillex._engine as engine
from quillex._encoding import encode

from conftest import FUNCTIONS, SANITIZED


def test_progress_weighs_first_items_by_support(capsys):
    db = [["a", "b", "c"], ["a", "c"], ["a", "b", "d"], ["b", "d"]]
    encoded = encode(db)
    control = engine.Control()
    loaded = engine.load_arrays("LargeOstrel", encoded.codes, encoded.offsets, 2, control)
    items, supports = loaded.frequent_items()
    assert sorted(supports) == [2, 2, 3, 3]  # d, c, b, a
    part = loaded.mine(control, first_items=[items[supports.index(3)]])
    assert part["complete"]
    assert control.progress() == (1, 1) and control.work() == (3, 3)
    loaded.mine(control)
    assert control.progress() == (5, 5) and control.work() == (3 + 10, 3 + 10)
    # The bar shows the share of the support weight done and the first items as its postfix.
    quillex.mine(db, 2, progress=True)
    err = capsys.readouterr().err
    assert "100%" in err and "4/4 first items" in err


def test_found_counts_collected_patterns_in_steps():
    # Every subset of 14 items in one itemset, in 2 sequences: 2**14 - 1 patterns.
    db = [[tuple(range(14))]] * 2
    encoded = encode(db)
    control = engine.Control()
    loaded = engine.load_arrays("LargeOstrel", encoded.codes, encoded.offsets, 2, control)
    assert control.found == 0
    result = loaded.mine(control)
    n = len(np.frombuffer(result["supports"], dtype=np.uint64))
    assert n == 2**14 - 1
    assert control.found == n // 4096 * 4096


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's runtime makes the passes many times slower")
@pytest.mark.parametrize("function", FUNCTIONS)
def test_stopped_load_of_one_huge_sequence(function):
    # One sequence of 40M codes (160 MB) over few items, stopped while it loads: the load
    # reports itself incomplete and the next call runs as usual. (How soon the passes see the
    # stop inside a sequence is checked on the reader itself, in the C++ tests.)
    n = 40_000_000
    codes = -((np.arange(n, dtype=np.int32) * 7919) % 50 + 1).astype(np.int32)
    offsets = np.array([0, n], dtype=np.int64)
    control = engine.Control()
    timer = threading.Timer(0.05, control.cancel)
    timer.start()
    try:
        loaded = engine.load_arrays(function, codes, offsets, 1, control)
    finally:
        timer.cancel()
    assert loaded.complete is False
    del loaded
    assert quillex.mine([[1, 2], [1, 2]], 2, algorithm="auto").complete
