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
