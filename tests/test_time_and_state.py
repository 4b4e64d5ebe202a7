"""The time limit, thresholds at their extremes, and state kept between calls."""

from __future__ import annotations

import random
import struct

import pytest

import quillex
from conftest import flush_c_stdout, mine_with_supports, random_db

# What a function prints on standard output when the time limit stops its mining.
TIME_LIMIT_NOTICE = {"LargeZentak": "TIME LIMIT REACHED\n"}


def test_time_limit_zero_loads_nothing(variant, capfd):
    assert variant([[-1, -2]] * 3, 1, time_limit=0)["patterns"] == []
    # A limit used up before mining: no notice either.
    flush_c_stdout()
    assert capfd.readouterr() == ("", "")


def test_longest_time_limit_is_no_limit(variant):
    assert variant([[-1, -2]] * 3, 1, time_limit=4294967295)["patterns"] == [[-1, -2]]


@pytest.mark.parametrize("minsup", [2.0**31, 2.0**32, 2.0**64, 1e300])
def test_minsup_beyond_any_count_finds_nothing(variant, minsup):
    assert variant([[-1, -2]] * 3, minsup)["patterns"] == []


def test_minsup_zero_finds_every_pattern_that_occurs(variant):
    db = [[-1, -2, -3], [-3, -1]]
    assert sorted(variant(db, 0)["patterns"]) == sorted(variant(db, 1)["patterns"])


def increasing_items(pattern):
    """Occurs in a sequence -1 -2 -3 ...: its items increase, each its own itemset."""
    return all(c < 0 for c in pattern) and list(pattern) == sorted(set(pattern), reverse=True)


def endless_database(name):
    """A database, its minsup and a test that a pattern occurs in it, on which `name` finds
    far more patterns than one second allows, each step costing enough that the limit is met
    within a step or two."""
    if name in ("Ostrel", "LargeOstrel"):
        # Every ordered subset of 40 items is frequent, and each step scans all 20000
        # sequences. List input is loaded whatever the limit; the miner checks it.
        return [[-i for i in range(1, 41)]] * 20000, 1.0, increasing_items
    if name in ("Corvane", "LargeCorvane"):
        # The same 40 items, shared as one path of the trie, then 2000 items of their own
        # (each below the threshold), which every step walks.
        return [[-i for i in range(1, 41)] + [-(100 + k)] for k in range(2000)], 2, increasing_items
    # Long sequences over few items: endless frequent patterns, each costly to extend.
    rng = random.Random(7)
    db = [[-rng.randint(1, 10) for _ in range(100)] for _ in range(500)]
    return db, 0.9, lambda pattern: all(-10 <= c < 0 for c in pattern)


def test_time_limit_stops_mining_with_the_patterns_found(variant, capfd):
    db, minsup, occurs = endless_database(variant.__name__)
    result = variant(db, minsup, time_limit=1)
    assert 1.0 <= result["time"] < 10.0
    patterns = result["patterns"]
    assert patterns
    # Grown depth first: each pattern comes once, after the pattern it extends.
    seen = set()
    for pattern in map(tuple, patterns):
        assert len(pattern) >= 2 and occurs(pattern), pattern
        assert pattern not in seen and (len(pattern) == 2 or pattern[:-1] in seen), pattern
        seen.add(pattern)
    if "num_patterns" in result:
        assert result["num_patterns"] == len(patterns)
    flush_c_stdout()
    assert capfd.readouterr() == (TIME_LIMIT_NOTICE.get(variant.__name__, ""), "")


def test_state_does_not_leak_between_calls(variant, tmp_path):
    # Between two equal calls: larger items, itemsets and preprocessing; a call that stops
    # at its time limit; one that fails on a missing file.
    rng = random.Random(4)
    db = random_db(rng, n_seqs=30, n_items=8, max_itemsets=6, max_itemset_size=3)
    first = mine_with_supports(variant, db, 3, tmp_path)
    assert first
    variant([[-90, 91, -80], [-90, 91]] * 3, 1, preproc=True)
    variant([[-9, -8]] * 4, 1, time_limit=0)
    with pytest.raises(RuntimeError):
        variant(str(tmp_path / "missing.txt"))
    assert mine_with_supports(variant, db, 3, tmp_path) == first


def test_corvane_keeps_a_limit_beyond_31_bits():
    assert quillex.Corvane([[-1, -2]] * 3, 1, time_limit=2**31)["patterns"] == [[-1, -2]]


def test_corvane_time_is_single_precision_and_largecorvane_double():
    db = [[-i for i in range(1, 9)]] * 50
    single = quillex.Corvane(db, 2)["time"]
    assert struct.unpack("f", struct.pack("f", single))[0] == single
    # A double-precision time of a call lasting many clock ticks almost never survives the
    # round trip through single precision.
    doubles = [quillex.LargeCorvane(db, 2)["time"] for _ in range(5)]
    assert any(struct.unpack("f", struct.pack("f", t))[0] != t for t in doubles)
