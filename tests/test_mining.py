"""Mining results: worked examples and a randomized check against a brute-force counter."""

from __future__ import annotations

import random

import pytest

import quillex
from cases import MINING_CASES
from conftest import brute_force, mine_with_supports, random_db, write_db


@pytest.mark.parametrize("case", MINING_CASES, ids=lambda c: c.id)
@pytest.mark.parametrize("source", ["list", "file"])
def test_ostrel_worked_examples(case, source, tmp_path):
    data = case.db if source == "list" else write_db(tmp_path / "db.txt", case.db)
    got = mine_with_supports(quillex.Ostrel, data, case.minsup, tmp_path)
    assert got == [(tuple(p), n) for p, n in case.expected]


@pytest.mark.parametrize("seed", range(40))
@pytest.mark.parametrize("preproc", [False, True])
def test_ostrel_matches_brute_force(seed, preproc, tmp_path):
    rng = random.Random(seed)
    db = random_db(rng, n_seqs=rng.randint(1, 12), n_items=rng.randint(1, 6),
                   max_itemsets=rng.randint(1, 5), max_itemset_size=rng.randint(1, 3))
    theta = rng.randint(1, 4)
    got = mine_with_supports(quillex.Ostrel, db, theta, tmp_path, preproc=preproc)
    assert len({p for p, _ in got}) == len(got), "a pattern was reported twice"
    expected = brute_force(db, theta)
    if preproc:
        # Preprocessing renumbers the kept items densely in increasing order.
        kept = sorted({abs(c) for s in db for c in s
                       if sum(any(abs(x) == abs(c) for x in t) for t in db) >= theta})
        code = {item: i + 1 for i, item in enumerate(kept)}
        expected = {tuple(code[abs(c)] * (1 if c > 0 else -1) for c in p): n
                    for p, n in expected.items()}
    assert dict(got) == expected


def test_dictionary_codes_follow_first_appearance(tmp_path):
    path = write_db(tmp_path / "words.txt", ["apple pear", "pear plum", "apple pear plum"])
    got = mine_with_supports(quillex.Ostrel, path, 2, tmp_path, use_dic=True)
    # apple=1, pear=2, plum=3, and every line is one itemset.
    assert got == [((-2, 3), 2), ((-1, 2), 2)]


def test_preprocessing_renumbers_and_moves_itemset_openers(tmp_path):
    # Supports 1:2 2:1 3:3 4:1 5:2; with 2 required, 1, 3, 5 become 1, 2, 3. In the last
    # line the dropped -4 opened an itemset, so the kept 3 opens it instead.
    path = write_db(tmp_path / "db.txt", ["-1 2 -3 -5", "-1 -3 5", "-4 3 -5"])
    got = mine_with_supports(quillex.Ostrel, path, 2, tmp_path, preproc=True)
    assert dict(got) == brute_force([[-1, -2, -3], [-1, -2, 3], [-2, -3]], 2)


@pytest.mark.parametrize("case", MINING_CASES, ids=lambda c: c.id)
@pytest.mark.parametrize("source", ["list", "file"])
def test_largeostrel_worked_examples(case, source, tmp_path):
    data = case.db if source == "list" else write_db(tmp_path / "db.txt", case.db)
    got = mine_with_supports(quillex.LargeOstrel, data, case.minsup, tmp_path)
    assert got == [(tuple(p), n) for p, n in case.expected]


@pytest.mark.parametrize("seed", range(60))
def test_largeostrel_matches_ostrel(seed, tmp_path):
    # Same patterns, supports and order as the reference miner, from a file (with or without
    # preprocessing) and from a list. Larger databases mix patterns far above the threshold
    # with patterns just above it.
    rng = random.Random(1000 + seed)
    big = seed % 4 == 0
    db = random_db(rng, n_seqs=rng.randint(60, 200) if big else rng.randint(1, 15),
                   n_items=rng.randint(3, 12) if big else rng.randint(1, 7),
                   max_itemsets=rng.randint(1, 8), max_itemset_size=rng.randint(1, 4))
    theta = rng.randint(2, 25) if big else rng.randint(1, 4)
    preproc = seed % 3 == 0
    path = write_db(tmp_path / "db.txt", db)
    expected = mine_with_supports(quillex.Ostrel, path, theta, tmp_path, preproc=preproc)
    assert mine_with_supports(quillex.LargeOstrel, path, theta, tmp_path, preproc=preproc) == expected
    if not preproc:
        assert mine_with_supports(quillex.LargeOstrel, db, theta, tmp_path) == expected


@pytest.mark.parametrize(
    "source, preproc, expected",
    [
        ("list", False, [([-1, -3], 3)]),
        ("file", False, [([-1, -3], 3)]),
        # Item 2 (support 2) is dropped; 1 and 3 become 1 and 2.
        ("file", True, [([-1, -2], 3)]),
    ],
)
def test_largeostrel_fractional_threshold_needs_the_next_count(source, preproc, expected, tmp_path):
    db = [[-1, -2]] * 2 + [[-1, -3]] * 3
    data = db if source == "list" else write_db(tmp_path / "db.txt", db)
    got = mine_with_supports(quillex.LargeOstrel, data, 2.5, tmp_path, preproc=preproc)
    assert got == [(tuple(p), n) for p, n in expected]
    # The reference miner truncates 2.5 to 2.
    assert len(quillex.Ostrel(db, 2.5)["patterns"]) == 2
