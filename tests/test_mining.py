"""Mining results: worked examples and a randomized check against a brute-force counter."""

from __future__ import annotations

import random
from collections import Counter

import pytest

import quillex
from cases import HYBRID_CASES, MINING_CASES, TRIE_CASES
from conftest import brute_force, mine_with_supports, random_db, write_db
from cut_model import cut_depth, remainder_layout, threshold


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


@pytest.mark.parametrize(
    "lines, expected",
    [
        # (x y) occurs in both lines, whatever order their tokens stand in.
        (["x y", "y x"], [((-1, 2), 2)]),
        # A token repeated in a line is one item of its itemset.
        (["x x", "x x"], []),
        (["y x y", "x y x"], [((-1, 2), 2)]),
    ],
    ids=["reversed", "repeated", "repeated-reversed"],
)
@pytest.mark.parametrize("name", ["Ostrel", "Corvane"])
@pytest.mark.parametrize("preproc", [False, True])
def test_dictionary_lines_are_itemsets(lines, expected, name, preproc, tmp_path):
    path = write_db(tmp_path / "words.txt", lines)
    got = mine_with_supports(getattr(quillex, name), path, 2, tmp_path, use_dic=True, preproc=preproc)
    assert got == expected


@pytest.mark.parametrize("seed", range(10))
@pytest.mark.parametrize("name", ["Ostrel", "Corvane"])
def test_dictionary_matches_brute_force(seed, name, tmp_path):
    rng = random.Random(seed)
    words = ["ant", "bee", "cat", "dog", "eel", "-1", "1"][: rng.randint(2, 7)]
    lines = [[rng.choice(words) for _ in range(rng.randint(1, 5))] for _ in range(rng.randint(1, 10))]
    theta = rng.randint(1, 3)
    path = write_db(tmp_path / "words.txt", [" ".join(line) for line in lines])
    got = mine_with_supports(getattr(quillex, name), path, theta, tmp_path, use_dic=True)
    code: dict[str, int] = {}
    for line in lines:
        for word in line:
            code.setdefault(word, len(code) + 1)
    db = [sorted({code[w] for w in line}) for line in lines]
    assert dict(got) == brute_force([[-s[0]] + s[1:] for s in db], theta)


def test_preprocessing_renumbers_and_moves_itemset_openers(tmp_path):
    # Supports 1:2 2:1 3:3 4:1 5:2; with 2 required, 1, 3, 5 become 1, 2, 3. In the last
    # line the dropped -4 opened an itemset, so the kept 3 opens it instead.
    path = write_db(tmp_path / "db.txt", ["-1 2 -3 -5", "-1 -3 5", "-4 3 -5"])
    got = mine_with_supports(quillex.Ostrel, path, 2, tmp_path, preproc=True)
    assert dict(got) == brute_force([[-1, -2, -3], [-1, -2, 3], [-2, -3]], 2)


# ---------------------------------------------------------------------------------------
# The trie miners (Corvane, LargeCorvane).

TRIE_FUNCTIONS = ["Corvane", "LargeCorvane"]


@pytest.mark.parametrize("case", TRIE_CASES, ids=lambda c: c.id)
@pytest.mark.parametrize("name", TRIE_FUNCTIONS)
@pytest.mark.parametrize("source", ["list", "file"])
def test_trie_worked_examples(case, name, source, tmp_path):
    data = case.db if source == "list" else write_db(tmp_path / "db.txt", case.db)
    got = mine_with_supports(getattr(quillex, name), data, case.minsup, tmp_path)
    assert got == [(tuple(p), n) for p, n in getattr(case, name.lower())]


@pytest.mark.parametrize("name", TRIE_FUNCTIONS)
def test_trie_itemset_extension_needs_the_whole_last_itemset_first(name):
    # In the later itemset (1 3 2), 3 stands before 2: (1 3 2) extends (1 3), and the
    # match of (1 2) there comes too late for 3.
    patterns = getattr(quillex, name)([[-1, 2, -1, 3, 2]], 1)["patterns"]
    assert [-1, 3, 2] in patterns and [-1, 2, -1, 3] in patterns
    assert [-1, 2, 3] not in patterns


@pytest.mark.parametrize("seed", range(40))
@pytest.mark.parametrize("preproc", [False, True])
def test_trie_miners_match_ostrel(seed, preproc, tmp_path):
    # Sorted itemsets of several items, items recurring across the itemsets of a sequence.
    rng = random.Random(1000 + seed)
    db = random_db(rng, n_seqs=rng.randint(1, 14), n_items=rng.randint(1, 7),
                   max_itemsets=rng.randint(1, 6), max_itemset_size=rng.randint(1, 4))
    minsup = rng.choice([1, 2, 3, 4, 0.3, 0.5])
    if minsup in (1, 0.3) and max(map(len, db)) > 12:
        minsup = 3  # keeps the number of patterns small
    expected = sorted(mine_with_supports(quillex.Ostrel, db, minsup, tmp_path, preproc=preproc))
    for name in TRIE_FUNCTIONS:
        got = mine_with_supports(getattr(quillex, name), db, minsup, tmp_path, preproc=preproc)
        assert sorted(got) == expected, name


@pytest.mark.parametrize("name", TRIE_FUNCTIONS)
def test_trie_miners_without_infrequent_items_keep_itemset_bounds(name, tmp_path):
    # 3 to 7 occur once each. In the second line the dropped 4 opened (4 2), so 2 stays
    # apart from 1: (1 2)(1 2) occurs in the first line only. The last two lines differ only
    # in such an item: without it, both read (1)(2), and both count.
    db = [[-1, 2, -3, -1, 2], [-1, -4, 2, -1, 2], [-5, -1, 2], [-1, -6, -2], [-1, -7, -2]]
    got = mine_with_supports(getattr(quillex, name), db, 2, tmp_path)
    assert len(got) == len(dict(got))
    expected = brute_force(db, 2)
    assert dict(got) == expected
    assert (-1, 2, -1, 2) not in expected and expected[(-1, -2)] == 4


@pytest.mark.parametrize("name", TRIE_FUNCTIONS)
def test_trie_miners_on_renumbered_and_dictionary_codes(name, tmp_path):
    path = write_db(tmp_path / "db.txt", ["-1 2 -3 -5", "-1 -3 5", "-4 3 -5"])
    got = mine_with_supports(getattr(quillex, name), path, 2, tmp_path, preproc=True)
    assert dict(got) == brute_force([[-1, -2, -3], [-1, -2, 3], [-2, -3]], 2)
    words = write_db(tmp_path / "words.txt", ["apple pear", "pear plum", "apple pear plum"])
    if name == "Corvane":
        # apple=1, pear=2, plum=3, every line one itemset.
        assert mine_with_supports(quillex.Corvane, words, 2, tmp_path, use_dic=True) == [
            ((-2, 3), 2), ((-1, 2), 2)]
    else:
        # No dictionary here: words are no item codes and are skipped.
        assert quillex.LargeCorvane(words, 1, use_dic=True)["patterns"] == []

@pytest.mark.parametrize("itemsets", [False, True], ids=["single-items", "itemsets"])
@pytest.mark.parametrize("name", TRIE_FUNCTIONS)
def test_trie_miners_find_extensions_far_below_a_start(name, itemsets, tmp_path):
    # Two lines share their first item 5, then run through a hundred items of their own
    # (each frequent through a one-item line) before 7: the walk below 5 reads two long
    # runs of arcs, and meets 7 at the end of each.
    opener = [-5, 6] if itemsets else [-5]
    closer = [-7, 8] if itemsets else [-7]
    db = [opener + [-(100 + i) for i in range(100)] + closer,
          opener + [-(300 + i) for i in range(100)] + closer]
    db += [[-(100 + i)] for i in range(100)] + [[-(300 + i)] for i in range(100)]
    expected = sorted(mine_with_supports(quillex.Ostrel, db, 2, tmp_path))
    assert ((-5, -7), 2) in expected
    assert sorted(mine_with_supports(getattr(quillex, name), db, 2, tmp_path)) == expected


# ---------------------------------------------------------------------------------------
# Hybrid-trie functions (Zentak, LargeZentak)


@pytest.mark.parametrize("case", HYBRID_CASES, ids=lambda c: c.id)
def test_hybrid_worked_examples(hybrid, case, tmp_path):
    got = mine_with_supports(hybrid, case.db, case.minsup, tmp_path)
    if case.expected is not None:
        assert got == case.expected
    assert len({p for p, _ in got}) == len(got), "a pattern was reported twice"
    # Every item of these examples is kept, so the codes are the input's.
    assert dict(got) == brute_force(case.db, threshold(len(case.db), case.minsup))


@pytest.mark.parametrize("case", [c for c in HYBRID_CASES if c.cut], ids=lambda c: c.id)
@pytest.mark.parametrize("large", [False, True], ids=["Zentak", "LargeZentak"])
def test_hybrid_cut_examples_store_remainders(case, large):
    # The model's cut; tests/cpp checks the library's own rule on these cases.
    cut = cut_depth(case.db, case.minsup, large)
    assert cut.mlim == case.cut[large]
    if cut.mlim < cut.longest:
        assert remainder_layout(case.db, case.minsup, large)[0] > 0


def test_hybrid_remainder_chain_layout():
    # 5 remainders, 4 of them below the arcs -1 -2, each holding items of its own.
    chain = next(c for c in HYBRID_CASES if c.id == "remainder-chain")
    assert remainder_layout(chain.db, 1) == remainder_layout(chain.db, 1, True) == (5, 4, 5, 0)


def hybrid_random_cases(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        db = random_db(rng, n_seqs=rng.randint(1, 14), n_items=rng.randint(1, 7),
                       max_itemsets=rng.randint(1, 10), max_itemset_size=rng.choice([1, 1, 2, 3]))
        # Long lines with every pattern frequent would give millions of patterns.
        long_lines = max(map(len, db)) > 12
        yield db, rng.choice([2, 3, 0.3] if long_lines else [1, 2, 3, 0.3])


@pytest.mark.parametrize("seed", range(4))
def test_hybrid_matches_ostrel_on_random_databases(hybrid, seed, tmp_path):
    large = hybrid is quillex.LargeZentak
    reached = Counter()
    for db, minsup in hybrid_random_cases(seed, 60):
        expected = mine_with_supports(quillex.Ostrel, db, minsup, tmp_path, preproc=True)
        got = mine_with_supports(hybrid, db, minsup, tmp_path)
        assert Counter(got) == Counter(expected), (db, minsup)
        cut = cut_depth(db, minsup, large)
        remainders, chain, own_items, itemsets = remainder_layout(db, minsup, large)
        reached["remainders"] += remainders > 0
        reached["chains"] += chain >= 2
        reached["matches inside remainders"] += own_items > 0
        reached["itemsets inside remainders"] += itemsets > 0
        reached["cut after sparse depth 0"] += cut.sparse == 0 and cut.mlim < cut.longest
    # The databases store remainders, chain them, and hold matches and itemsets in them.
    assert min(reached.values()) >= 10, reached


@pytest.mark.parametrize("seed", range(2))
def test_large_zentak_emits_like_zentak(seed, tmp_path):
    """Same patterns, supports and order, although the two choose their cut differently."""
    differing_cuts = 0
    for db, minsup in hybrid_random_cases(100 + seed, 60):
        zentak = mine_with_supports(quillex.Zentak, db, minsup, tmp_path)
        assert mine_with_supports(quillex.LargeZentak, db, minsup, tmp_path) == zentak
        differing_cuts += cut_depth(db, minsup).mlim != cut_depth(db, minsup, True).mlim
    assert differing_cuts >= 5


@pytest.mark.parametrize("n_items", [16, 90], ids=["slotted", "unslotted"])
def test_hybrid_steps_with_long_match_logs(hybrid, n_items, tmp_path):
    """A step's counting pass logs its matches for the storing pass; here one step logs tens
    of thousands (the logs grow in blocks of 8,192), with at most 64 items and with more."""
    rng = random.Random(n_items)
    length, minsup = (12, 300) if n_items == 16 else (16, 30)
    db = [[-rng.randint(1, n_items) for _ in range(length)] for _ in range(20000)]
    assert remainder_layout(db, minsup, hybrid is quillex.LargeZentak)[0] > 10000
    got = mine_with_supports(hybrid, db, minsup, tmp_path)
    assert Counter(got) == Counter(mine_with_supports(quillex.Ostrel, db, minsup, tmp_path, preproc=True))
    assert any(len(p) >= 3 for p, _ in got)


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


# ---------------------------------------------------------------------------------------
# Many frequent items, each in few sequences: extending a pattern of small support meets
# only a few of the candidates its list holds.


@pytest.mark.parametrize("seed", range(3))
def test_many_frequent_items_of_small_support(seed, tmp_path):
    rng = random.Random(2000 + seed)
    db = random_db(rng, n_seqs=400, n_items=600, max_itemsets=4, max_itemset_size=3)
    db += [[-1, 2, -3, -4, 5]] * 3  # a few longer patterns among them
    expected = mine_with_supports(quillex.Ostrel, db, 2, tmp_path)
    assert len(expected) > 30
    for name in ["Corvane", "LargeCorvane"]:
        assert sorted(mine_with_supports(getattr(quillex, name), db, 2, tmp_path)) == sorted(expected), name
    # The hybrid-trie miners always renumber the kept items.
    renumbered = sorted(mine_with_supports(quillex.Ostrel, db, 2, tmp_path, preproc=True))
    zentak = mine_with_supports(quillex.Zentak, db, 2, tmp_path)
    assert sorted(zentak) == renumbered
    # Where the order is known to agree, it still does.
    assert mine_with_supports(quillex.LargeZentak, db, 2, tmp_path) == zentak
    assert mine_with_supports(quillex.LargeOstrel, db, 2, tmp_path) == expected


# ---------------------------------------------------------------------------------------
# The prefix family mines without the items below the threshold, and scans past candidates
# that cannot be frequent where they are few.


@pytest.mark.parametrize("name", ["Ostrel", "LargeOstrel"])
def test_prefix_miners_drop_infrequent_items_keeping_itemset_bounds(name, tmp_path):
    # Items 4 to 9 occur once. Dropping 6 and 7 must leave 1 opening an itemset after 3:
    # kept in 3's itemset, the first two lines would make (3 1) frequent.
    db = [[-3, -6, 1, 2], [-3, -7, 1, 2], [-3, 8, -1, 9, 2], [-3, -4, -5, 1], [-1, 2, -3]]
    got = mine_with_supports(getattr(quillex, name), db, 2, tmp_path)
    assert dict(got) == brute_force(db, 2)
    assert ((-3, -1, 2), 3) in got
    assert not [p for p, _ in got if p[:2] == (-3, 1)]


@pytest.mark.parametrize("preproc", [False, True], ids=["plain", "preproc"])
@pytest.mark.parametrize("name", ["Ostrel", "LargeOstrel"])
def test_prefix_miners_on_sequences_left_empty(name, preproc, tmp_path):
    # The sequences lie end to end in one array: lines of infrequent items only (first, last
    # and between others) and blank lines must leave no codes behind when the items are
    # dropped, and the first positions of the kept items must follow the shortened sequences.
    path = tmp_path / "db.txt"
    path.write_text("-7 8\n-1 2 -3\n\n-9\n-5 6 -1 -2 3\n-1 -4 2 -3\n\n-10 11 -12\n-1 -2 3\n-13\n")
    db = [[int(t) for t in line.split()] for line in path.read_text().splitlines()]
    got = mine_with_supports(getattr(quillex, name), str(path), 2, tmp_path, preproc=preproc)
    assert dict(got) == brute_force(db, 2)
    assert ((-1, -3), 4) in got and ((-1, -2, 3), 2) in got


@pytest.mark.parametrize("itemsets", [False, True], ids=["single-items", "itemsets"])
def test_prefix_miners_on_long_sparse_sequences(itemsets, tmp_path):
    # Long sequences over many items, a few patterns planted in some: deep patterns list few
    # candidates among the many items each suffix holds, so their steps skip the unlisted ones.
    rng = random.Random(7)
    db = random_db(rng, n_seqs=80, n_items=300, max_itemsets=40, max_itemset_size=3 if itemsets else 1)
    planted = [-11, -12, 13, -14, -15, -16] if itemsets else [-11, -12, -13, -14, -15, -16]
    for k in range(12):
        db[k] = db[k][:10] + planted + db[k][10:]
    expected = mine_with_supports(quillex.Ostrel, db, 3, tmp_path)
    assert any(len(p) >= 6 for p, _ in expected)
    assert sorted(mine_with_supports(quillex.Corvane, db, 3, tmp_path)) == sorted(expected)
    assert mine_with_supports(quillex.LargeOstrel, db, 3, tmp_path) == expected
