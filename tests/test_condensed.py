"""Closed and maximal patterns (`kind=`) against a brute force over the frequent patterns."""

from __future__ import annotations

import pickle
import random
import subprocess
import sys

import pytest

import quillex


def contains(q, p) -> bool:
    """True when pattern q contains p: p's itemsets are subsets of q's, in the same order."""
    k = 0
    for itemset in q:
        if k < len(p) and set(p[k]) <= set(itemset):
            k += 1
    return k == len(p)


def condensed(frequent, kind: str, min_len: int = 1):
    """The closed or maximal patterns of `frequent` by pairwise containment, in its order."""
    size = {p: sum(map(len, p)) for p, _ in frequent}
    kept = []
    for p, s in frequent:
        absorbed = any(size[q] > size[p] and (kind == "maximal" or t == s) and contains(q, p)
                       for q, t in frequent)
        if not absorbed and size[p] >= min_len:
            kept.append((p, s))
    return kept


def random_db(rng: random.Random, items: list, n: int, length: int, set_size: int):
    return [[tuple(rng.sample(items, rng.randint(1, set_size))) if rng.random() < 0.4
             else rng.choice(items) for _ in range(rng.randint(0, length))] for _ in range(n)]


# (seed, items, sequences, longest, largest itemset, min_support)
DATABASES = [
    (1, list("abcde"), 12, 6, 2, 3),
    (2, list(range(1, 7)), 15, 7, 3, 4),
    (3, ["x", "y", "z"], 10, 8, 2, 5),
    (4, list(range(10, 18)), 20, 6, 2, 0.25),
    (5, list("pqrs"), 8, 9, 1, 2),
]


@pytest.mark.parametrize("seed, items, n, length, set_size, minsup", DATABASES)
def test_kinds_match_brute_force(seed, items, n, length, set_size, minsup):
    db = random_db(random.Random(seed), items, n, length, set_size)
    for max_len in (None, 2, 4):
        frequent = list(quillex.mine(db, minsup, max_len=max_len))
        for kind in ("closed", "maximal"):
            for min_len in (1, 2):
                want = condensed(frequent, kind, min_len)
                for algorithm, n_jobs in (("auto", 1), ("prefix", 2)):
                    got = quillex.mine(db, minsup, max_len=max_len, min_len=min_len, kind=kind,
                                       algorithm=algorithm, n_jobs=n_jobs)
                    assert list(got) == want, (kind, max_len, min_len, algorithm, n_jobs)
                    assert got.kind == kind and got.complete


def test_worked_example():
    # <a, b> and <a, c> are both in three sequences and <a, b, c> too: only the longest is
    # closed at support 3; <d> (support 2) is closed but not maximal, being inside <d, a>.
    db = [["a", "b", "c"], ["a", "b", "c", "d"], ["d", "a", "b", "c"], ["d", "a"]]
    closed = list(quillex.mine(db, 2, kind="closed"))
    assert closed == [((("a",),), 4), ((("d",),), 3), ((("a",), ("b",), ("c",)), 3),
                      ((("d",), ("a",)), 2)]
    assert list(quillex.mine(db, 2, kind="maximal")) == [((("a",), ("b",), ("c",)), 3),
                                                          ((("d",), ("a",)), 2)]
    result = quillex.mine(db, 2, kind="closed")
    assert result.algorithm == "ClosedPrefix" and quillex.mine(db, 2).kind == "all"
    assert pickle.loads(pickle.dumps(result)).kind == "closed"


def test_max_len_keeps_patterns_whose_absorbers_are_too_long():
    # x comes before a in every sequence, so every pattern that starts with a is absorbed by
    # one starting with x; at max_len=2, <a, b> is not (<x, a, b> has three items).
    db = [["x", "a", "b"], ["x", "y", "a", "b"], ["x", "a", "b", "z"]]
    for kind in ("closed", "maximal"):
        got = dict(quillex.mine(db, 3, max_len=2, kind=kind))
        assert got == {(("x",), ("a",)): 3, (("x",), ("b",)): 3, (("a",), ("b",)): 3}
        assert dict(quillex.mine(db, 3, kind=kind)) == {(("x",), ("a",), ("b",)): 3}


def test_itemsets_joined_before_the_end():
    # The closure of <(b), c> is <(a, b), c>: the inserted item joins the first itemset.
    db = [[("a", "b"), "c"], [("a", "b"), "c", "d"], ["b", "c"]]
    assert dict(quillex.mine(db, 2, kind="closed")) == {
        (("b",), ("c",)): 3, (("a", "b"), ("c",)): 2}


def test_file_input_and_time_limit(tmp_path):
    path = tmp_path / "db.txt"
    rng = random.Random(7)
    lines = [" ".join(f"-{rng.randint(1, 6)}" for _ in range(rng.randint(1, 8))) for _ in range(40)]
    path.write_text("\n".join(lines) + "\n")
    whole = quillex.mine(str(path), 5, kind="closed")
    frequent = list(quillex.mine(str(path), 5))
    assert list(whole) == condensed(frequent, "closed")
    # A run stopped early returns patterns of the full result with their supports.
    part = quillex.mine(str(path), 5, kind="closed", time_limit=1e-9)
    assert not part.complete and set(part) <= set(whole)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"kind": "open"}, ValueError, "kind must be 'all', 'closed' or 'maximal'"),
    ({"kind": None}, TypeError, "kind must be"),
    ({"kind": "closed", "max_gap": 1}, ValueError, "gap constraint"),
    ({"kind": "maximal", "max_span": 3}, ValueError, "gap constraint"),
    ({"kind": "maximal", "min_gap": 1}, ValueError, "gap constraint"),
    ({"kind": "closed", "algorithm": "trie"}, ValueError, "algorithm 'prefix'"),
    ({"kind": "maximal", "algorithm": "hybrid"}, ValueError, "algorithm 'prefix'"),
])
def test_errors(kwargs, error, message):
    with pytest.raises(error, match=message):
        quillex.mine([["a", "b"], ["a"]], 1, **kwargs)


def test_command_line(tmp_path):
    path = tmp_path / "db.txt"
    path.write_text("-1 -2 -3\n-1 -2 -3\n-1 -3\n")
    run = subprocess.run([sys.executable, "-P", "-m", "quillex", str(path), "--minsup", "2",
                          "--kind", "maximal", "--format", "csv"],
                         capture_output=True, text=True, check=True)
    rows = run.stdout.strip().splitlines()
    assert len(rows) == 2 and "1 patterns" in run.stderr
