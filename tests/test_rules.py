"""Patterns.rules(): every split of every pattern at an itemset boundary, with its support,
confidence and lift, checked against rules built pattern by pattern from the result."""

from __future__ import annotations

import json
import math
import random
import re
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import quillex

COLUMNS = ["antecedent", "consequent", "support", "confidence", "lift"]


def expected_rules(result, min_confidence=0.0) -> list[tuple]:
    """The rows, built from the result's (pattern, support) pairs, in the documented order."""
    support = dict(result)
    rows = []
    for k, (pattern, s) in enumerate(result):
        for cut in range(1, len(pattern)):
            x, y = pattern[:cut], pattern[cut:]
            confidence = s / support[x]
            if confidence >= min_confidence:
                lift = confidence * result.n_sequences / support[y]
                rows.append(((-confidence, -s, k, cut), (x, y, s, confidence, lift)))
    return [row for _, row in sorted(rows, key=lambda r: r[0])]


def rows_of(frame: pd.DataFrame) -> list[tuple]:
    return list(frame.itertuples(index=False, name=None))


def random_sequences(rng: random.Random, n_seqs: int = 30, longest: int = 7):
    """Itemsets of one to three items, so that rules split only at itemset boundaries."""
    return [[tuple(sorted(rng.sample("abcdef", rng.choice([1, 1, 2, 3]))))
             for _ in range(rng.randint(1, longest))] for _ in range(n_seqs)]


@pytest.mark.parametrize("options", [
    {},
    {"min_confidence": 0.5},
    {"n_jobs": 2},
    {"max_len": 3},
    {"max_gap": 1},  # rules of constrained patterns: X and Y keep at least P's support
    {"max_span": 2, "sequence_ids": True},
])
def test_rules_match_the_patterns(options):
    min_confidence = options.pop("min_confidence", 0.0)
    rng = random.Random(len(options) * 7 + int(min_confidence * 10))
    for _ in range(4):
        seqs = random_sequences(rng)
        result = quillex.mine(seqs, 3, **options)
        frame = result.rules(min_confidence)
        assert list(frame.columns) == COLUMNS
        assert [str(frame[c].dtype) for c in COLUMNS] == \
            ["object", "object", "int64", "float64", "float64"]
        expected = expected_rules(result, min_confidence)
        assert len(expected) > 0
        assert rows_of(frame) == expected


def test_a_worked_example():
    seqs = [["milk", "bread", "eggs"], ["milk", "eggs"], ["bread", "eggs"], ["milk", "bread"]]
    frame = quillex.mine(seqs, 2).rules()
    assert rows_of(frame) == [
        ((("bread",),), (("eggs",),), 2, 2 / 3, 2 / 3 * 4 / 3),
        ((("milk",),), (("bread",),), 2, 2 / 3, 2 / 3 * 4 / 3),
        ((("milk",),), (("eggs",),), 2, 2 / 3, 2 / 3 * 4 / 3),
    ]
    rows = rows_of(quillex.mine([[("a", "b"), "c", "d"]] * 2 + [["c"]], 2, max_len=3).rules(0.9))
    pairs = [(x, y) for x, y, *_ in rows]
    assert all(confidence == 1.0 for *_, confidence, _ in rows)
    # Splits of one pattern: the shorter antecedent first.
    at = pairs.index(((("a",),), (("c",), ("d",))))
    assert pairs[at + 1] == ((("a",), ("c",)), (("d",),))
    # Only between itemsets: (a b) is never cut.
    assert ((("a", "b"),), (("c",),)) in pairs
    assert not any(x[-1] == ("a",) and y[0] == ("b",) for x, y in pairs)


def test_identical_codes_in_other_itemsets_are_other_patterns():
    # (a)(b) and (a b) share their items: the split must find each by its own itemsets.
    seqs = [[("a", "b"), "a", "b"], [("a", "b"), ("a", "b")], ["a", "b"], [("a", "b")]]
    result = quillex.mine(seqs, 1)
    assert rows_of(result.rules()) == expected_rules(result)


def test_no_rule():
    for result in (quillex.mine([["a"], ["a"]], 1), quillex.mine([], 1),
                   quillex.mine([["a", "b"], ["a", "b"]], 1)):
        frame = result.rules(1.0 if len(result) == 3 else 0.0)
        assert list(frame.columns) == COLUMNS
        assert len(frame) == (1 if len(result) == 3 else 0)


def test_refused_results_and_bad_confidence():
    seqs = [["a", "b", "c"], ["a", "c"]]
    with pytest.raises(ValueError, match=r"min_len=2"):
        quillex.mine(seqs, 1, min_len=2).rules()
    stopped = quillex.mine(seqs, 1)
    stopped.complete = False
    with pytest.raises(ValueError, match=r"complete result"):
        stopped.rules()
    result = quillex.mine(seqs, 1)
    for bad in (-0.1, 1.5, math.nan, math.inf):
        with pytest.raises(ValueError, match=r"min_confidence must be in \[0, 1\]"):
            result.rules(bad)
    for bad in ("0.5", None, True):
        with pytest.raises(TypeError, match=r"min_confidence must be a number"):
            result.rules(bad)
    assert len(result.rules(np.float32(1.0))) == len(result.rules(1))


def test_many_patterns_of_long_itemsets():
    # Long patterns and many levels of ranks: the same rows as built one by one.
    rng = random.Random(2)
    seqs = [[tuple(sorted(rng.sample(range(1, 9), rng.randint(1, 5))))
             for _ in range(rng.randint(3, 9))] for _ in range(25)]
    result = quillex.mine(seqs, 5)
    assert len(result) > 1000
    assert rows_of(result.rules(0.3)) == expected_rules(result, 0.3)


def test_command_line(tmp_path):
    path = tmp_path / "db.txt"
    path.write_text("-1 -2 -3\n\n-1 -3\n-9\n-2 -3\n-1 -2\n")
    run = [sys.executable, "-P", "-m", "quillex", str(path), "-s", "2", "--rules"]
    result = quillex.mine(str(path), 2)
    expected = expected_rules(result, 0.5)
    done = subprocess.run([*run, "--format", "json", "--min-confidence", "0.5"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stderr.startswith(f"{len(expected)} rules from {len(result)} patterns in ")
    document = json.loads(done.stdout)
    assert document["n_patterns"] == len(result)
    assert [(tuple(map(tuple, r["antecedent"])), tuple(map(tuple, r["consequent"])),
             r["support"], r["confidence"], r["lift"]) for r in document["rules"]] == expected
    done = subprocess.run([*run, "--format", "csv"], capture_output=True, text=True, timeout=120)
    assert done.stdout.splitlines()[:2] == ["antecedent,consequent,support,confidence,lift",
                                            f"(1),(2),2,{2 / 3!r},{2 / 3 * 5 / 3!r}"]
    done = subprocess.run(run, capture_output=True, text=True, timeout=120)
    assert done.stdout.splitlines()[0] == f"(1) => (2)\t2\t{2 / 3!r}\t{2 / 3 * 5 / 3!r}"
    for extra, match in ((["--min-confidence", "2"], r"must be in \[0, 1\]"),
                         (["--min-len", "2"], r"min_len=2"),
                         (["--sequence-ids", "--format", "csv"], r"one or the other")):
        done = subprocess.run([*run, *extra], capture_output=True, text=True, timeout=120)
        assert done.returncode in (1, 2) and re.search(match, done.stderr), done.stderr
    done = subprocess.run([*run[:-1], "--min-confidence", "0.5"], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 2 and "only with --rules" in done.stderr
