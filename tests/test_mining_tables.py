"""Patterns and supports mined by the hybrid-trie functions: worked examples, a brute-force
reference, and random databases against Ostrel."""

import random
from collections import Counter

import pytest

import quillex
from cases import HYBRID_CASES
from oracle import brute_force, cut_depth, remainder_layout, threshold


@pytest.mark.parametrize("case", HYBRID_CASES, ids=lambda c: c.id)
def test_worked_examples(hybrid, mine, case):
    listing = mine(hybrid, case.db, case.minsup)
    if case.expected is not None:
        assert listing == case.expected
    assert dict(listing) == brute_force(case.db, threshold(len(case.db), case.minsup))
    assert len(dict(listing)) == len(listing)


@pytest.mark.parametrize("case", [c for c in HYBRID_CASES if c.cut], ids=lambda c: c.id)
def test_cut_examples_store_remainders(case):
    """The cut examples really store remainders, at the depths the first pass chooses."""
    for large, mlim in enumerate(case.cut):
        cut = cut_depth(case.db, case.minsup, bool(large))
        assert cut.mlim == mlim
        if mlim < cut.longest:
            assert remainder_layout(case.db, case.minsup, bool(large))[0] > 0


def test_remainder_chain_layout():
    # 5 remainders, 4 of them below the arcs -1 -2, each holding items of its own.
    chain = next(c for c in HYBRID_CASES if c.id == "remainder-chain")
    assert remainder_layout(chain.db, 1) == remainder_layout(chain.db, 1, True) == (5, 4, 5)


def random_db(rng, n_seqs, n_items, max_len, p_itemset):
    """Sequences with sorted, duplicate-free itemsets."""
    db = []
    for _ in range(n_seqs):
        seq = []
        length = rng.randint(1, max_len)
        while len(seq) < length:
            size = rng.randint(1, 3) if rng.random() < p_itemset else 1
            items = sorted(rng.sample(range(1, n_items + 1), min(size, n_items)))
            seq += [-items[0]] + items[1:]
        db.append(seq)
    return db


def random_cases(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        db = random_db(rng, rng.randint(1, 14), rng.randint(1, 7), rng.randint(1, 16),
                       rng.choice([0, 0.3, 0.7]))
        yield db, rng.choice([1, 2, 3, 0.3])


@pytest.mark.parametrize("seed", range(4))
def test_random_databases_match_ostrel(hybrid, mine, seed):
    large = hybrid is quillex.LargeZentak
    reached = Counter()
    for db, minsup in random_cases(seed, 60):
        expected = mine(quillex.Ostrel, db, minsup, preproc=True)
        assert Counter(mine(hybrid, db, minsup)) == Counter(expected), (db, minsup)
        cut = cut_depth(db, minsup, large)
        remainders, chain, own_items = remainder_layout(db, minsup, large)
        reached["remainders"] += remainders > 0
        reached["chains"] += chain >= 2
        reached["remainder matches"] += own_items > 0
        reached["sparse at depth 0"] += cut.sparse == 0 and cut.mlim < cut.longest
    # The batch exercises remainders, their chains and matches inside them.
    assert min(reached[k] for k in ("remainders", "chains", "remainder matches")) >= 10, reached
    if not large:
        assert reached["sparse at depth 0"] >= 3, reached


@pytest.mark.parametrize("seed", range(2))
def test_large_emits_like_zentak(mine, seed):
    """Same patterns, supports and order, although the two choose their cut differently."""
    differing_cuts = 0
    for db, minsup in random_cases(100 + seed, 60):
        assert mine(quillex.LargeZentak, db, minsup) == mine(quillex.Zentak, db, minsup)
        differing_cuts += cut_depth(db, minsup).mlim != cut_depth(db, minsup, True).mlim
    assert differing_cuts >= 5
