"""mine(top_k=k): the k patterns of highest support and every pattern tied with the k-th,
checked against a brute-force count, with the errors and the command line."""

from __future__ import annotations

import pickle
import random
import subprocess
import sys

import numpy as np
import pytest

import quillex
from conftest import constrained_reference, random_db, to_itemsets


def reference(seqs, floor=1, max_len=None, gaps=(None, None, None)):
    return constrained_reference(seqs, [None] * len(seqs), floor, gaps, max_len=max_len)


def expected_top_k(seqs, k, floor, min_len=1, max_len=None, gaps=(None, None, None)):
    """(patterns kept, min_count) by the definition: of the selected patterns, those at or
    above the k-th highest support; the floor when fewer than k exist. Counted at thresholds
    falling from the top until k are selected (all patterns at the floor would take long)."""
    for t in range(len(seqs), floor - 1, -1):
        found = reference(seqs, t, max_len, gaps)
        selected = {p: n for p, n in found.items() if sum(map(len, p)) >= min_len}
        if len(selected) >= k:
            kth = sorted(selected.values(), reverse=True)[k - 1]
            return {p: n for p, n in selected.items() if n >= kth}, kth
    return selected, floor


WORDS = [["home", "search", "product", "cart"], ["home", "product", "cart"],
         ["search", "product"], ["home", "search", "cart"], ["product", "home", "cart"]]
RNG = random.Random(7)
ITEMSETS = [[sorted(s) for s in to_itemsets(codes)]
            for codes in random_db(RNG, 30, 7, 6, 3)]

# (data, top_k, options): strings and ints, itemsets, floors, lengths, gaps and threads.
CASES = [
    (WORDS, 1, {}),
    (WORDS, 3, {}),  # ties at the k-th support
    (WORDS, 8, {"min_len": 2}),
    (WORDS, 1000, {}),  # fewer than k exist
    (WORDS, 4, {"min_support": 3}),
    (ITEMSETS, 1, {}),
    (ITEMSETS, 10, {}),
    (ITEMSETS, 50, {"min_len": 2}),
    (ITEMSETS, 40, {"min_len": 3, "max_len": 4}),
    (ITEMSETS, 30, {"min_support": 0.5}),
    (ITEMSETS, 25, {"max_gap": 1}),
    (ITEMSETS, 25, {"min_gap": 2, "max_span": 4}),
    (ITEMSETS, 60, {"n_jobs": 2}),
    (ITEMSETS, 60, {"n_jobs": 2, "min_len": 2, "algorithm": "prefix"}),
]


@pytest.mark.parametrize("data, k, options", CASES)
def test_matches_the_brute_force(data, k, options):
    result = quillex.mine(data, top_k=k, **options)
    min_support = options.get("min_support")
    floor = (1 if min_support is None else
             min_support if isinstance(min_support, int) else -(-len(data) // 2))
    gaps = tuple(options.get(g) for g in ("min_gap", "max_gap", "max_span"))
    seqs = [[(x,) if not isinstance(x, list) else tuple(x) for x in s] for s in data]
    want, kth = expected_top_k(seqs, k, floor, options.get("min_len", 1),
                               options.get("max_len"), gaps)
    assert dict(result) == want
    assert (result.top_k, result.min_count, result.complete) == (k, kth, True)
    assert result.algorithm == "TopKPrefix"
    # The documented order: that of mining at the threshold top-k found.
    at_threshold = dict(options, min_support=kth)
    assert list(result) == list(quillex.mine(data, **at_threshold))


def test_ties_are_all_kept():
    # Six items in every sequence: every 1-item pattern has support 4, so k = 2 keeps the
    # six 1-item patterns and every longer one of support 4.
    data = [["a", "b", "c", "d", "e", "f"]] * 4
    result = quillex.mine(data, top_k=2)
    assert result.min_count == 4
    assert len(result) == 2**6 - 1  # every subsequence
    assert {n for _, n in result} == {4}
    assert len(quillex.mine(data, top_k=2, max_len=1)) == 6


def test_short_patterns_are_grown_but_not_selected():
    # With min_len 2 the frequent single items must not raise the threshold: here they would
    # lift it to 3, above every pair.
    data = [["a", "b"], ["c", "d"], ["a", "b"], ["c"], ["a"], ["d"]]
    result = quillex.mine(data, top_k=1, min_len=2)
    assert dict(result) == {(("a",), ("b",)): 2}
    assert result.min_count == 2


def test_numpy_k_pickling_and_empty_input():
    result = quillex.mine(WORDS, top_k=np.int64(2))
    assert result.top_k == 2 and type(result.top_k) is int
    copy = pickle.loads(pickle.dumps(result))
    assert (list(copy), copy.top_k, copy.min_count) == (list(result), 2, result.min_count)
    assert quillex.mine(WORDS, 2).top_k is None
    empty = quillex.mine([], top_k=5)
    assert (len(empty), empty.min_count, empty.top_k) == (0, 1, 5)


def test_reads_files_and_integer_codes(tmp_path):
    path = tmp_path / "db.txt"
    path.write_text("-1 2 -3\n-1 -3 2\n-1 2 -2 3\n")
    result = quillex.mine(str(path), top_k=4)
    assert dict(result) == {((1,),): 3, ((2,),): 3, ((3,),): 3, ((1,), (3,)): 3}
    assert result.min_count == 3
    assert len(quillex.mine(str(path), top_k=4, max_gap=1)) >= 4


@pytest.mark.parametrize("kwargs, error, match", [
    ({"top_k": 0}, ValueError, "top_k must be at least 1"),
    ({"top_k": -3}, ValueError, "top_k must be at least 1"),
    ({"top_k": 2**63}, ValueError, "top_k must be at least 1 and at most"),
    ({"top_k": True}, TypeError, "top_k must be an int or None, not bool"),
    ({"top_k": 2.0}, TypeError, "top_k must be an int or None, not float"),
    ({"top_k": "5"}, TypeError, "top_k must be an int or None, not str"),
    ({}, TypeError, "^min_support is required unless top_k is given$"),
    ({"top_k": 5, "algorithm": "trie"}, ValueError, "top_k is supported by algorithm 'prefix'"),
    ({"top_k": 5, "algorithm": "hybrid"}, ValueError, "not 'hybrid'"),
    ({"top_k": 5, "min_support": 0}, ValueError, "min_support must be at least 1"),
    ({"top_k": 5, "min_support": 1.5}, ValueError, "min_support must be in"),
    ({"top_k": 5, "min_support": "2"}, TypeError, "min_support must be an int"),
    ({"top_k": 5, "kind": "closed"}, ValueError, "kind='all' only, not 'closed'"),
    ({"top_k": 5, "sequence_ids": True}, ValueError, "sequence_ids=True"),
])
def test_errors(kwargs, error, match):
    with pytest.raises(error, match=match):
        quillex.mine(WORDS, **kwargs)


def test_a_stopped_search_is_flagged_and_its_supports_exact():
    encoded = quillex._encoding.encode(WORDS * 20)
    control = quillex._engine.Control()
    db = quillex._engine.load_arrays("TopKPrefix", encoded.codes, encoded.offsets, 1, control)
    control.cancel()
    assert db.mine(control, top_k=quillex._engine.TopK(5, 1))["complete"] is False
    # Whatever a time limit leaves is flagged and counted exactly.
    seqs = [[(x,) for x in s] for s in WORDS * 20]
    exact = reference(seqs[:5])
    result = quillex.mine(WORDS * 20, top_k=10_000, time_limit=1e-6)
    assert result.complete is False
    assert all(exact[p] * 20 == n for p, n in result)


def test_command_line(tmp_path):
    path = tmp_path / "db.txt"
    path.write_text("-1 -2 -3\n-1 -3\n-2 -3\n")

    def run(*args):
        return subprocess.run([sys.executable, "-P", "-m", "quillex", str(path), *args],
                              capture_output=True, text=True)

    done = run("--top-k", "1")
    assert (done.returncode, done.stdout) == (0, "(3)\t3\n")
    assert run("--top-k", "2", "--minsup", "3").stdout == "(3)\t3\n"  # fewer than k above the floor
    assert '"top_k": 1' in run("--top-k", "1", "--format", "json").stdout
    for args in (["--top-k", "0"], ["--top-k", "x"], ["--top-k", "1", "--function", "Ostrel"]):
        failed = run(*args)
        assert failed.returncode == 2, args
        assert "top-k" in failed.stderr


def test_progress_reaches_every_first_item(capsys):
    quillex.mine(ITEMSETS, top_k=3, progress=True)
    n_items = len({x for s in ITEMSETS for itemset in s for x in itemset})
    assert f"{n_items}/{n_items}" in capsys.readouterr().err


@pytest.mark.parametrize("itemset_size, options", [(1, {}), (3, {}), (3, {"min_len": 2}),
                                                    (1, {"max_span": 3}), (3, {"n_jobs": 2})])
def test_many_rare_items_against_mining_at_the_threshold(itemset_size, options):
    # A few frequent items among many rare ones: the search drops the rare ones from what it
    # reads as the threshold passes them, while patterns wait to be grown.
    rng = random.Random(itemset_size)
    data = [[sorted({rng.choice([1, 2, 3, 4, 5] if rng.random() < 0.6 else range(6, 400))
                     for _ in range(rng.randint(1, itemset_size))})
             for _ in range(rng.randint(3, 12))] for _ in range(300)]
    for k in (5, 60, 400):
        result = quillex.mine(data, top_k=k, **options)
        supports = [n for _, n in result]
        assert len(result) >= k and supports[k - 1] == result.min_count
        assert list(result) == list(quillex.mine(data, result.min_count, **options))
