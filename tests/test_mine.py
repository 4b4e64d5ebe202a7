"""mine(): patterns in the user's own items with their supports, checked against brute force."""

from __future__ import annotations

import copy
import gzip
import math
import pathlib
import pickle
from fractions import Fraction

import numpy as np
import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import quillex
from conftest import brute_force, write_db

ITEMSET_TYPES = (list, tuple, set, frozenset)
ALGORITHMS = ["auto", "prefix", "trie", "hybrid"]


class _ListOf(list):
    """A list subclass, which the encoder reads by iteration rather than by index."""


def members(element) -> set:
    return set(element) if isinstance(element, ITEMSET_TYPES) else {element}


def reference(db, min_count: int, min_len: int = 1, max_len: int | None = None):
    """Every frequent pattern as (pattern, support), sorted by the documented order."""
    items = sorted({x for seq in db for el in seq for x in members(el)})
    code = {x: i for i, x in enumerate(items, 1)}
    coded = []
    for seq in db:
        codes = []
        for el in seq:
            if m := sorted(code[x] for x in members(el)):
                codes += [-m[0], *m[1:]]
        coded.append(codes)
    found = dict(brute_force(coded, min_count))
    for i in code.values():
        support = sum(any(abs(c) == i for c in s) for s in coded)
        if support >= min_count:
            found[(-i,)] = support
    out = []
    for codes, support in found.items():
        if min_len <= len(codes) <= (max_len or len(codes)):
            itemsets: list[list] = []
            for c in codes:
                if c < 0:
                    itemsets.append([])
                itemsets[-1].append(items[abs(c) - 1])
            out.append((tuple(map(tuple, itemsets)), support))
    return sorted(out, key=lambda ps: (-ps[1], sum(map(len, ps[0])), ps[0]))


@st.composite
def databases(draw):
    pool = draw(st.sampled_from([[-3, 0, 2, 7, 10**12], ["a", "b", "c", "d", "e"]]))
    item = st.sampled_from(pool)
    element = st.one_of(item, st.lists(item, min_size=1, max_size=3),
                        st.frozensets(item, min_size=1, max_size=2), st.tuples(item, item))
    return draw(st.lists(st.lists(element, max_size=4), min_size=1, max_size=7))


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(db=databases(),
       min_support=st.one_of(st.integers(1, 4), st.sampled_from([0.1, 0.3, 0.5, 0.7, 1.0])),
       algorithm=st.sampled_from(ALGORITHMS), min_len=st.integers(1, 3),
       max_len=st.one_of(st.none(), st.integers(1, 4)))
def test_mine_matches_brute_force(db, min_support, algorithm, min_len, max_len):
    assume(max_len is None or min_len <= max_len)
    count = min_support if isinstance(min_support, int) else \
        max(1, math.ceil(Fraction(repr(min_support)) * len(db)))
    result = quillex.mine(db, min_support, algorithm=algorithm, min_len=min_len,
                          max_len=max_len)
    assert list(result) == reference(db, count, min_len, max_len)
    assert (result.n_sequences, result.min_count, result.complete) == (len(db), count, True)


@pytest.mark.parametrize("algorithm", ALGORITHMS)
def test_every_algorithm_reports_the_same_sorted_result(algorithm):
    db = [["home", ("search", "ad"), "cart"], ["home", "cart", "search"],
          [("ad", "home"), "search", "cart"], ["search"]]
    result = quillex.mine(db, 2, algorithm=algorithm)
    assert list(result) == reference(db, 2)
    family = {"prefix": "LargeOstrel", "trie": "Corvane", "hybrid": "Zentak"}
    if algorithm != "auto":
        assert result.algorithm == family[algorithm]
    assert result.algorithm in family.values()


@pytest.mark.parametrize(
    "db, min_support, expected",
    [
        ([["b", "a"], ["a", "b"]], 2, [((("a",),), 2), ((("b",),), 2)]),
        ([[("x", "x", "y")], [{"y", "x"}], [frozenset("x")]], 2,
         [((("x",),), 3), ((("y",),), 2), ((("x", "y"),), 2)]),
        # Items that do not compare keep their order of first appearance.
        ([[(2, "a")], [("a", 2)]], 2, [(((2,),), 2), ((("a",),), 2), (((2, "a"),), 2)]),
        # Tuples inside an itemset are items; an empty itemset is nothing.
        ([[[(1, 2)], []], [[(1, 2)]]], 2, [((((1, 2),),), 2)]),
        # Every sequence counts toward a fraction, empty ones included: 0.5 of 4 is 2.
        ([["a"], ["a", "b"], [], []], 0.5, [((("a",),), 2)]),
        # 0.3 of 10 sequences is 3, not 4 through binary rounding.
        ([["a"]] * 3 + [["b"]] * 7, 0.3, [((("b",),), 7), ((("a",),), 3)]),
        ([(iter(["p", "q"])) for _ in range(2)], 1.0,
         [((("p",),), 2), ((("q",),), 2), ((("p",), ("q",)), 2)]),
        # A str or bytes element is one item, not an itemset of characters.
        ([["ab", b"ab"], ["ab"]], 2, [((("ab",),), 2)]),
        # Items equal to each other are one item, whatever their types.
        ([[np.int64(3), 1], [3, (1, np.int32(1))]], 2,
         [(((1,),), 2), (((3,),), 2), (((3,), (1,)), 2)]),
        # Tuples of tuples, subclasses of list and sets: each itemset's items sorted, once.
        (((("c", "a", "b", "a"),), _ListOf(["a", _ListOf("cb")]), [frozenset("bc")]), 2,
         [((("b",),), 3), ((("c",),), 3), ((("b", "c"),), 3), ((("a",),), 2)]),
    ],
    ids=["sorted-items", "itemsets-are-sets", "first-appearance", "tuple-items",
         "empty-sequences-count", "exact-fraction", "iterators", "str-and-bytes-items",
         "equal-items-of-other-types", "container-types"],
)
def test_items_and_thresholds(db, min_support, expected):
    assert list(quillex.mine(db, min_support)) == expected


def test_generator_data_may_call_mine_itself():
    def data():
        inner = quillex.mine([["z", "y"]] * 2, 2)
        yield from [["a", "b"]] * 3
        yield [p[0][0] for p, _ in inner]

    result = quillex.mine(data(), 3)
    assert [p for p, _ in result] == [(("a",),), (("b",),), (("a",), ("b",))]
    assert result.n_sequences == 4


def test_patterns_object(monkeypatch):
    db = [["a", "b", "c"], ["a", "c"], ["b", "c"], ["c"]]
    result = quillex.mine(db, 2)
    assert len(result) == 5
    assert result[0] == ((("c",),), 4) and result[-1] == ((("b",), ("c",)), 2)
    with pytest.raises(IndexError):
        result[5]
    assert result.n_sequences == 4 and result.min_count == 2 and result.complete
    assert result.elapsed > 0 and "5 patterns" in repr(result)
    df = result.to_pandas()
    assert list(df.columns) == ["pattern", "support", "frequency", "length"]
    assert df["pattern"].tolist() == [p for p, _ in result]
    assert df["support"].tolist() == [4, 2, 2, 2, 2] and df["length"].tolist() == [1, 1, 1, 2, 2]
    assert df["frequency"].tolist() == [1.0, 0.5, 0.5, 0.5, 0.5]
    monkeypatch.setitem(__import__("sys").modules, "pandas", None)
    with pytest.raises(ImportError, match="pip install pandas"):
        result.to_pandas()


def test_empty_results():
    assert len(quillex.mine([], 1)) == 0
    result = quillex.mine([["a"], ["b"]], 2)
    assert list(result) == [] and result.complete and result.to_pandas().shape == (0, 4)


# ---------------------------------------------------------------------------------------
# Files


@pytest.mark.parametrize("opener", ["str", "pathlib", "bytes", "gzip"])
def test_file_input_forms(opener, tmp_path):
    # Unsorted and repeated items in an itemset, a leading positive code, blank lines.
    lines = ["-5 3 3", "", "7 -3", "   ", "-3 5 -7"]
    path = tmp_path / ("db.txt.gz" if opener == "gzip" else "db.txt")
    if opener == "gzip":
        path.write_bytes(gzip.compress("\n".join(lines).encode()))
    else:
        write_db(path, lines)
    data = {"str": str(path), "pathlib": path, "bytes": bytes(path), "gzip": path}[opener]
    result = quillex.mine(data, 2)
    assert result.n_sequences == 3
    assert list(result) == [(((3,),), 3), (((5,),), 2), (((7,),), 2), (((3, 5),), 2)]


@pytest.mark.parametrize(
    "content, match",
    [("-1 -2\n-1 1,2\n", r"line 2: '1,2' is not an item code"),
     ("-1 x\n", r"line 1: 'x' is not an item code"),
     ("-1 0\n", r"line 1: '0' is not an item code"),
     ("-1 2147483648\n", r"line 1: '2147483648' is not an item code")],
    ids=["comma", "word", "zero", "past-32-bits"],
)
def test_file_reading_is_strict(content, match, tmp_path):
    path = tmp_path / "bad.txt"
    path.write_text(content)
    with pytest.raises(ValueError, match=f"^{path}: {match}"):
        quillex.mine(path, 1)


def test_unreadable_paths(tmp_path):
    with pytest.raises(OSError, match="missing.txt"):
        quillex.mine(tmp_path / "missing.txt", 1)
    with pytest.raises(OSError, match=str(tmp_path)):
        quillex.mine(tmp_path, 1)
    with pytest.raises(ValueError, match="null character"):
        quillex.mine(str(tmp_path / "a.txt\0.bak"), 1)


def test_truncated_gzip_file_raises(tmp_path):
    whole = gzip.compress(b"".join(b"-%d -%d\n" % (i, i + 1) for i in range(1, 20_000)))
    (tmp_path / "broken.gz").write_bytes(whole[: len(whole) // 2])
    with pytest.raises(OSError, match="broken.gz"):
        quillex.mine(tmp_path / "broken.gz", 1)


# ---------------------------------------------------------------------------------------
# Arguments


@pytest.mark.parametrize(
    "data, kwargs, error, match",
    [
        ([["a"]], dict(min_support=0), ValueError, "at least 1"),
        ([["a"]], dict(min_support=1.5), ValueError, r"\(0, 1\].*write an int"),
        ([["a"]], dict(min_support=0.0), ValueError, r"\(0, 1\]"),
        ([["a"]], dict(min_support=float("nan")), ValueError, r"\(0, 1\]"),
        ([["a"]], dict(min_support=True), TypeError, "not bool"),
        ([["a"]], dict(min_support="0.5"), TypeError, "not str"),
        ([["a"]], dict(min_support=1, max_len=0), ValueError, "max_len must be at least 1"),
        ([["a"]], dict(min_support=1, min_len=2, max_len=1), ValueError, "greater than"),
        ([["a"]], dict(min_support=1, min_len=1.0), TypeError, "min_len must be an int"),
        ([["a"]], dict(min_support=1, algorithm="fast"), ValueError, "'auto', 'prefix'"),
        ([["a"]], dict(min_support=1, time_limit=0), ValueError, "positive"),
        ([["a"]], dict(min_support=1, time_limit=float("nan")), ValueError, "positive"),
        ([["a"]], dict(min_support=1, time_limit="5"), TypeError, "time_limit"),
        ([["a"]], dict(min_support=1, progress="yes"), TypeError, "progress"),
        (42, dict(min_support=1), TypeError, "not int"),
        ({("a",)}, dict(min_support=1), TypeError, "not set"),
        ([{"a", "b"}], dict(min_support=1), TypeError, "sequence 0 is of type set"),
        (["abc"], dict(min_support=1), TypeError, "sequence 0 is of type str"),
        ([[1], 2], dict(min_support=1), TypeError, "sequence 1 is of type int"),
        ([["a", True]], dict(min_support=1), TypeError, "bool"),
        ([[("a", False)]], dict(min_support=1), TypeError, "bool"),
        ([[["a", ["b"]]]], dict(min_support=1), TypeError, "hashable"),
        ([[{"k": 1}]], dict(min_support=1), TypeError, "hashable"),
        # True equals the item 1 already seen; it is refused all the same.
        ([[1], [True]], dict(min_support=1), TypeError, "bool"),
        ([[(1, True)]], dict(min_support=1), TypeError, "bool"),
        ([[np.True_]], dict(min_support=1), TypeError, "bool"),
        ([[{"k": 1}, True]], dict(min_support=1), TypeError, "bool"),
        ([["a"], [("b", ["c"])]], dict(min_support=1), TypeError,
         r"^data: sequence 1: every item must be hashable \(unhashable type: 'list'\)$"),
        ([["a", {"k": 1}, {"k": 2}]], dict(min_support=1), TypeError,
         r"^data: every item must be hashable \(unhashable type: 'dict'\)$"),
    ],
    ids=["zero-count", "float-above-one", "zero-fraction", "nan", "bool-support",
         "str-support", "zero-max-len", "empty-length-range", "float-min-len", "algorithm",
         "zero-limit", "nan-limit", "str-limit", "progress", "int-data", "set-data",
         "set-sequence", "str-sequence", "int-sequence", "bool-item", "bool-in-itemset",
         "list-in-itemset", "dict-item", "bool-equal-to-seen-int", "bool-repeating-int-in-itemset",
         "numpy-bool",
         "bool-before-unhashable", "unhashable-in-itemset-names-sequence",
         "unhashable-bare-item"],
)
def test_argument_errors(data, kwargs, error, match):
    with pytest.raises(error, match=match):
        quillex.mine(data, **kwargs)


class _HashFails:
    def __hash__(self):
        raise ValueError("no hash today")


@pytest.mark.parametrize("element", [_HashFails(), (_HashFails(),)], ids=["bare", "in-itemset"])
def test_errors_of_an_items_own_hash_propagate(element):
    with pytest.raises(ValueError, match="no hash today"):
        quillex.mine([["a", element]], 1)


class _EmptiesWhenCompared:
    """Equal to nothing; comparing it empties the sequence being read."""

    def __init__(self, seq):
        self.seq = seq

    def __hash__(self):
        return 0

    def __eq__(self, other):
        self.seq.clear()
        return False


def test_items_that_change_the_data_while_it_is_read():
    seq: list = []
    seq += [_EmptiesWhenCompared(seq), _EmptiesWhenCompared(seq), "x"]
    # The second item's lookup compares it with the first and empties the list: the read
    # stops there, holding on to the item it has.
    result = quillex.mine([seq, ["y"]], 1)
    singles = [p[0][0] for p, _ in result if len(p) == 1 and len(p[0]) == 1]
    assert result.n_sequences == 2 and len(singles) == 3 and "y" in singles
    assert "x" not in singles


def _must_not_be_read():
    raise AssertionError("data read before the arguments were checked")
    yield


@pytest.mark.parametrize(
    "kwargs, match",
    [
        (dict(min_support=2**63), r"^min_support must be at least 1 and at most 2\*\*63 - 1 "
                                  r"as a count of sequences, got 9223372036854775808$"),
        (dict(min_support=np.uint64(2**64 - 1)), r"min_support .* at most 2\*\*63 - 1"),
        (dict(min_support=Fraction(10**400)), r"min_support must be in \(0, 1\]"),
        (dict(max_len=2**63), r"^max_len must be at least 1 and at most 2\*\*63 - 1, "
                              r"got 9223372036854775808$"),
        (dict(min_len=2**64), r"^min_len must be at least 1 and at most 2\*\*63 - 1"),
        (dict(min_len=10**5000), r"^min_len .* got a number of 16610 bits$"),
        (dict(time_limit=10**400), r"^time_limit must be a positive number of seconds up to "
                                   r"1\.79769e\+308"),
    ],
    ids=["count-2**63", "numpy-count", "huge-fraction", "max-len-2**63",
         "min-len-2**64", "unprintable-int", "time-beyond-float"],
)
def test_huge_arguments_are_refused_before_the_data_is_read(kwargs, match):
    kwargs = {"min_support": 1, **kwargs}
    with pytest.raises(ValueError, match=match):
        quillex.mine(_must_not_be_read(), **kwargs)


def test_largest_accepted_arguments():
    db = [["a", "b"], ["a"]]
    assert len(quillex.mine(db, 2**63 - 1)) == 0
    found = quillex.mine(db, 1, min_len=2**63 - 1, max_len=2**63 - 1, time_limit=1e308,
                         n_jobs=2**63)
    assert found.complete and len(found) == 0
    assert list(quillex.mine(db, 1, max_len=2**63 - 1)) == list(quillex.mine(db, 1))


def test_a_dataframe_is_pointed_to_from_events():
    import pandas as pd

    log = pd.DataFrame({"user": [1, 1], "day": [1, 2], "page": ["a", "b"]})
    with pytest.raises(TypeError, match=r"use quillex\.from_events\(df, sequence=\.\.\., "
                                        r"time=\.\.\., item=\.\.\.\)"):
        quillex.mine(log, 1)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_patterns_pickle_and_copy(protocol, tmp_path):
    results = [quillex.mine([["a", ("b", "c")], ["a", "b c", ("b", "c")], [1, 2]], 1),
               quillex.mine(write_db(tmp_path / "db.txt", ["-1 2 -3", "-1 -3 2"]), 2,
                            time_limit=60),
               quillex.mine([["a"]], 2)]
    for result in results:
        for twin in (pickle.loads(pickle.dumps(result, protocol)), copy.deepcopy(result),
                     copy.copy(result)):
            assert type(twin) is quillex.Patterns and repr(twin) == repr(result)
            assert list(twin) == list(result) and len(twin) == len(result)
            assert [twin[k] for k in (0, -1) if len(result)] == [
                result[k] for k in (0, -1) if len(result)]
            assert twin.to_pandas().equals(result.to_pandas())
            assert (twin.complete, twin.algorithm, twin.n_sequences, twin.min_count,
                    twin.elapsed) == (result.complete, result.algorithm, result.n_sequences,
                                      result.min_count, result.elapsed)
