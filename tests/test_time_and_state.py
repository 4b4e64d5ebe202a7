"""The time limit, thresholds at their extremes, and state kept between calls."""

from __future__ import annotations

import random
import struct

import pytest

import quillex
from conftest import flush_c_stdout, mine_with_supports, random_db


def test_time_limit_zero_loads_nothing(variant):
    assert variant([[-1, -2]] * 3, 1, time_limit=0)["patterns"] == []


def test_longest_time_limit_is_no_limit(variant):
    assert variant([[-1, -2]] * 3, 1, time_limit=4294967295)["patterns"] == [[-1, -2]]


@pytest.mark.parametrize("minsup", [2.0**31, 2.0**32, 2.0**64, 1e300])
def test_minsup_beyond_any_count_finds_nothing(variant, minsup):
    assert variant([[-1, -2]] * 3, minsup)["patterns"] == []


def test_minsup_zero_finds_every_pattern_that_occurs(variant):
    db = [[-1, -2, -3], [-3, -1]]
    assert sorted(variant(db, 0)["patterns"]) == sorted(variant(db, 1)["patterns"])


def test_time_limit_stops_mining_with_the_patterns_found():
    # Every ordered subset of 40 items is frequent, far more than one second allows, and
    # each step scans all 20000 sequences.
    db = [[-i for i in range(1, 41)]] * 20000
    result = quillex.Ostrel(db, 1.0, time_limit=1)
    assert 1.0 <= result["time"] < 10.0
    assert 0 < len(result["patterns"]) < 2**40
    for pattern in result["patterns"][:: max(1, len(result["patterns"]) // 100)]:
        assert len(pattern) >= 2 and pattern == sorted(pattern, reverse=True)


def test_repeated_calls_give_equal_results(tmp_path):
    rng = random.Random(3)
    db = random_db(rng, n_seqs=30, n_items=8, max_itemsets=6, max_itemset_size=3)
    first = mine_with_supports(quillex.Ostrel, db, 3, tmp_path)
    quillex.Ostrel([[-9, -8]] * 4, 1, time_limit=0)
    assert mine_with_supports(quillex.Ostrel, db, 3, tmp_path) == first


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


@pytest.mark.parametrize("name", ["Corvane", "LargeCorvane"])
def test_trie_time_limit_stops_mining_with_the_patterns_found(name):
    # Every ordered subset of 40 items is frequent; the sequences share them as one path
    # and then end in 2000 items of their own, which every step walks.
    db = [[-i for i in range(1, 41)] + [-(100 + k)] for k in range(2000)]
    result = getattr(quillex, name)(db, 2, time_limit=1)
    assert 1.0 <= result["time"] < 10.0
    assert 0 < len(result["patterns"]) < 2**40
    for pattern in result["patterns"][:: max(1, len(result["patterns"]) // 100)]:
        assert len(pattern) >= 2 and pattern == sorted(pattern, reverse=True)
    if name == "Corvane":
        assert result["num_patterns"] == len(result["patterns"])


@pytest.mark.parametrize("name", ["Corvane", "LargeCorvane"])
def test_trie_state_does_not_leak_between_calls(name, tmp_path):
    # A call with larger items, itemsets and preprocessing between two equal calls.
    fn = getattr(quillex, name)
    rng = random.Random(4)
    db = random_db(rng, n_seqs=30, n_items=8, max_itemsets=6, max_itemset_size=3)
    first = mine_with_supports(fn, db, 3, tmp_path)
    fn([[-90, 91, -80], [-90, 91]] * 3, 1, preproc=True)
    fn([[-9, -8]] * 4, 1, time_limit=0)
    assert mine_with_supports(fn, db, 3, tmp_path) == first


@pytest.mark.parametrize("name", ["Zentak", "LargeZentak"])
def test_hybrid_time_limit_notice(name, capfd):
    fn = getattr(quillex, name)
    notice = "TIME LIMIT REACHED\n" if name == "LargeZentak" else ""
    # Long sequences over few items: endless frequent patterns, each costly to extend.
    rng = random.Random(7)
    db = [[-rng.randint(1, 10) for _ in range(100)] for _ in range(500)]
    result = fn(db, 0.9, time_limit=1)
    assert 1.0 <= result["time"] < 10.0 and result["patterns"]
    flush_c_stdout()
    assert capfd.readouterr().out == notice
    # A limit used up before mining: no mining, no notice.
    assert fn(db, 0.9, time_limit=0)["patterns"] == []
    flush_c_stdout()
    assert capfd.readouterr().out == ""


def test_largeostrel_time_limit_stops_mining_of_a_list():
    # List input is loaded whatever the limit; the miner checks it before each step.
    db = [[-i for i in range(1, 41)]] * 20000
    result = quillex.LargeOstrel(db, 1.0, time_limit=1)
    assert 1.0 <= result["time"] < 10.0
    assert 0 < len(result["patterns"]) < 2**40
    for pattern in result["patterns"][:: max(1, len(result["patterns"]) // 100)]:
        assert len(pattern) >= 2 and pattern == sorted(pattern, reverse=True)
