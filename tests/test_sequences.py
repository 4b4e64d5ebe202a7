"""quillex.Sequences: the encoded database, its times and labels, slicing and checks."""

from __future__ import annotations

import copy
import pickle

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quillex

ITEMS = ["a", "b", "c", "d"]
# Per sequence: its itemsets, their times, its label. An empty sequence, equal times in one
# sequence and a fall in time from one sequence to the next are all valid.
SEQS = [(("a", "b"), ("c",)), (), (("d",), ("a",), ("a", "c")), (("b",),), (("c", "d"), ("b",))]
CODES = [-1, 2, -3, -4, -1, -1, 3, -2, -3, 4, -2]
OFFSETS = [0, 3, 3, 7, 8, 11]
TIMES = [[10, 25], [], [0, 0, 40], [-10], [30, 70]]
LABELS = ["s0", ("s", 1), "s2", 3, "s4"]


def flat(per_sequence):
    return np.array([t for ts in per_sequence for t in ts], dtype="datetime64[s]")


@pytest.fixture
def seqs():
    return quillex.Sequences(CODES, OFFSETS, ITEMS, times=flat(TIMES), labels=LABELS)


def check_slice(part, expected_seqs, expected_times, expected_labels):
    assert isinstance(part, quillex.Sequences) and len(part) == len(expected_seqs)
    assert list(part) == list(expected_seqs)
    assert [part.times_of(i).tolist() for i in range(len(part))] == [
        flat([ts]).tolist() for ts in expected_times]
    assert part.times.dtype == np.dtype("datetime64[s]")
    assert part.labels.tolist() == list(expected_labels)
    # What mine() and the core rely on holds: the slice passes the constructor's checks.
    assert part.codes.dtype == np.int32 and part.codes.flags.c_contiguous
    assert part.offsets.dtype == np.int64 and part.offsets[0] == 0
    assert quillex.Sequences(part.codes, part.offsets, part.items, times=part.times,
                             labels=part.labels) == part


@pytest.mark.parametrize(
    "outer, inner",
    [
        (slice(None), slice(None)),
        (slice(1, 4), slice(1, None)),
        (slice(None, None, 2), slice(None, None, -1)),
        (slice(None, None, -1), slice(1, -1)),
        (slice(-2, None), slice(-1, None)),
        (slice(-1, -5, -2), slice(None, None, 3)),
        (slice(1, 100, 3), slice(5, 9)),
        (slice(3, 1), slice(None)),
        (slice(1, 2), slice(None, None, -7)),
    ],
    ids=["all", "middle", "stepped", "reversed", "negative-start", "negative-step",
         "past-the-end", "empty", "only-the-empty-sequence"],
)
def test_slices_keep_sequences_times_and_labels_aligned(seqs, outer, inner):
    part = seqs[outer]
    check_slice(part, SEQS[outer], TIMES[outer], LABELS[outer])
    check_slice(part[inner], SEQS[outer][inner], TIMES[outer][inner], LABELS[outer][inner])


@st.composite
def databases(draw):
    """Sequences of itemsets of codes, each with non-decreasing times."""
    n_items = draw(st.integers(1, 5))
    itemset = st.sets(st.integers(1, n_items), min_size=1).map(sorted)
    sequences = draw(st.lists(st.lists(itemset, max_size=4), max_size=8))
    times = [sorted(draw(st.lists(st.integers(-5, 5), min_size=len(s), max_size=len(s))))
             for s in sequences]
    return n_items, sequences, times


@settings(max_examples=60, deadline=None)
@given(db=databases(), data=st.data())
def test_random_slices(db, data):
    n_items, sequences, times = db
    codes = [c for s in sequences for itemset in s for c in [-itemset[0], *itemset[1:]]]
    offsets = np.cumsum([0] + [sum(map(len, s)) for s in sequences])
    seqs = quillex.Sequences(codes, offsets, list(range(1, n_items + 1)),
                             times=[t for ts in times for t in ts], labels=range(len(sequences)))
    index = data.draw(st.slices(len(seqs)))
    part = seqs[index]
    assert list(part) == [tuple(map(tuple, s)) for s in sequences[index]]
    assert [part.times_of(i).tolist() for i in range(len(part))] == times[index]
    assert part.labels.tolist() == list(range(len(sequences)))[index]
    assert quillex.Sequences(part.codes, part.offsets, part.items, times=part.times,
                             labels=part.labels) == part


@pytest.mark.parametrize("index", [slice(1, 4), slice(None, None, -2), slice(4, 0, -1)],
                         ids=["middle", "reversed-stepped", "reversed"])
@pytest.mark.parametrize("min_support", [1, 2])
def test_mining_a_slice_equals_mining_its_lists(seqs, index, min_support):
    part = seqs[index]
    expected = quillex.mine(SEQS[index], min_support)
    found = quillex.mine(part, min_support)
    assert list(found) == list(expected) and found.n_sequences == expected.n_sequences


def test_indexing_equality_and_repr(seqs):
    assert seqs[2] == seqs[-3] == seqs[np.int64(2)] == SEQS[2]
    assert seqs.times_of(-1).tolist() == flat([TIMES[-1]]).tolist() and seqs.labels[1] == ("s", 1)
    with pytest.raises(IndexError):
        seqs[5]
    with pytest.raises(TypeError, match="sequence indices must be integers or slices, not str"):
        seqs["s0"]
    # Equal to a Sequences of the same sequences, times and labels, whatever its item table;
    # never to a list.
    same = quillex.Sequences([-1, 2, -3], [0, 3], ["a", "b", "c"], times=flat(TIMES[:1]),
                             labels=["s0"])
    assert seqs[:1] == same and seqs[::-1][::-1] == seqs
    assert seqs[:1] != quillex.Sequences([-1, 2, -3], [0, 3], ["a", "b", "c"], labels=["s0"])
    assert seqs != list(seqs) and seqs[:2] != seqs[1:3]
    with pytest.raises(TypeError, match="unhashable"):
        hash(seqs)
    assert repr(seqs) == ("<quillex Sequences: 5 sequences, 11 items, 4 distinct, with times "
                          "(datetime64[s]) and labels>")
    assert repr(quillex.Sequences(CODES, OFFSETS, ITEMS)[3:]) == (
        "<quillex Sequences: 2 sequences, 4 items, 3 distinct>")


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_and_copy(seqs, protocol):
    for original in (seqs, seqs[::-2], quillex.Sequences(CODES, OFFSETS, ITEMS)):
        loaded = pickle.loads(pickle.dumps(original, protocol))
        assert type(loaded) is quillex.Sequences and loaded == original
        if original.times is not None:
            assert [loaded.times_of(i).tolist() for i in range(len(loaded))] == [
                original.times_of(i).tolist() for i in range(len(original))]
        assert copy.deepcopy(original) == original == copy.copy(original)
        assert list(quillex.mine(loaded, 2)) == list(quillex.mine(list(original), 2))


@pytest.mark.parametrize(
    "times, dtype",
    [
        ([10, 25, 0, 0, 40, -10, 30, 70], "int64"),
        (np.array([1, 2, 0, 0, 4, 1, 3, 7], dtype=np.uint16), "int64"),
        (np.array([1, 2.5, 0, 0, 4, -1, 3, 7], dtype=np.float32), "float64"),
        (flat(TIMES).astype("datetime64[ms]"), "datetime64[ms]"),
        (pd.Series(flat(TIMES)), "datetime64[s]"),
    ],
    ids=["list-of-ints", "uint16", "float32", "datetime64-ms", "series"],
)
def test_accepted_times(times, dtype):
    seqs = quillex.Sequences(CODES, OFFSETS, ITEMS, 5, times=times,
                             labels=pd.Index(["a", "b", "c", "d", "e"]))
    assert seqs.times.dtype == np.dtype(dtype)
    assert seqs.times.tolist() == np.asarray(times).astype(dtype).tolist()
    assert seqs.labels.tolist() == ["a", "b", "c", "d", "e"]


def fall_in_sequence_two():
    times = flat(TIMES)
    times[3] = times[2] - np.timedelta64(1, "s")
    return times


@pytest.mark.parametrize(
    "change, error, match",
    [
        # Times.
        (dict(times=flat(TIMES)[:-1]), ValueError, "times has 7 entries for 8 itemsets"),
        (dict(times=np.zeros((8, 1))), ValueError, r"times must be one-dimensional, not of shape \(8, 1\)"),
        (dict(times=["1", "2", "3", "4", "5", "6", "7", "8"]), TypeError, "times must be numbers"),
        (dict(times=[True] * 8), TypeError, "not bool"),
        (dict(times=np.arange(8).astype("timedelta64[s]")), TypeError, "not timedelta64"),
        (dict(times="12345678"), TypeError, "not str"),
        (dict(times=[0, 1, 0, 0, float("nan"), 0, 1, 2]), ValueError, r"times\[4\] is nan"),
        (dict(times=np.array(["2024-01-01"] * 7 + ["NaT"], dtype="datetime64[s]")), ValueError,
         r"times\[7\] is NaT"),
        (dict(times=np.full(8, 2**63, dtype=np.uint64)), ValueError, "does not fit in int64"),
        (dict(times=fall_in_sequence_two()), ValueError,
         r"times must not decrease within a sequence: in sequence 2, times\[3\]"),
        # Labels.
        (dict(labels=LABELS[:4]), ValueError, "labels has 4 entries for 5 sequences"),
        (dict(labels=np.zeros((5, 2))), ValueError, "labels must be one-dimensional"),
        (dict(labels="abcde"), TypeError, "labels must be a list or array"),
        (dict(labels={1, 2, 3, 4, 5}), TypeError, "labels must be a list or array"),
        # The database itself.
        (dict(codes=[-1, 2, -3, -4, -1, -1, 3, -2, -3, 0, -2]), ValueError, r"codes\[9\] is 0"),
        (dict(codes=[-1, 2, -3, -4, -1, -1, 3, -2, -3, 5, -2]), ValueError, r"codes\[9\] is 5: .*\(1 to 4,"),
        (dict(codes=np.array(CODES, dtype=float)), TypeError, "codes must be integers, not float64"),
        (dict(codes=[-1, 2, -3, 4, -1, -1, 3, -2, -3, 4, -2]), ValueError,
         "sequence 2 begins with the positive code 4"),
        (dict(codes=[-2, 1, -3, -4, -1, -1, 3, -2, -3, 4, -2]), ValueError,
         r"codes\[1\] \(sequence 0\): the items of an itemset must be in increasing code order"),
        (dict(codes=[-1, 2, -3, -4, -1, -1, 1, -2, -3, 4, -2]), ValueError,
         r"codes\[6\] \(sequence 2\)"),
        (dict(offsets=[1, 3, 3, 7, 8, 11]), ValueError, "offsets must start at 0 and end at"),
        (dict(offsets=[0, 3, 3, 7, 8, 10]), ValueError, r"the number of codes \(11\)"),
        (dict(offsets=[0, 3, 2, 7, 8, 11]), ValueError, r"offsets\[2\] \(2\) is below offsets\[1\]"),
        (dict(n_sequences=4), ValueError, "n_sequences is 4 but offsets bound 5 sequences"),
        (dict(items=["a", "b", "c", "a"]), ValueError, "items must be distinct"),
        (dict(items=[1, 2, 3, True]), TypeError, "bool is not accepted"),
        (dict(items=[[1], [2], [3], [4]]), TypeError, "items: every item must be hashable"),
    ],
)
def test_bad_arguments(change, error, match):
    arguments = dict(codes=CODES, offsets=OFFSETS, items=ITEMS, n_sequences=5, times=flat(TIMES),
                     labels=LABELS) | change
    with pytest.raises(error, match=match):
        quillex.Sequences(**arguments)
