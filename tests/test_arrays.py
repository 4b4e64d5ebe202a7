"""mine() on numpy arrays and pyarrow list arrays: values are items, and items come back as
the Python objects the same data written as lists gives."""

from __future__ import annotations

import numpy as np
import pytest

import quillex


def result_of(data, min_support=1, **kw):
    return [(p, n) for p, n in quillex.mine(data, min_support, **kw)]


def item_types(result):
    return {type(x) for pattern, _ in result for itemset in pattern for x in itemset}


@pytest.mark.parametrize(
    "data, as_lists",
    [
        # Rows are sequences; each value its own itemset, negative values items like any other.
        (np.array([[3, -1, 2], [3, 2, 2]]), [[3, -1, 2], [3, 2, 2]]),
        ([np.array([5, 4]), np.array([4])], [[5, 4], [4]]),
        ([[np.array([2, 1, 2]), 7], (np.array([1]),)], [[(1, 2), 7], [(1,)]]),
        ([[np.int64(2), np.float64(1.5), np.str_("a")]], [[2, 1.5, "a"]]),
        (np.array([["b", "a"], ["a", "a"]]), [["b", "a"], ["a", "a"]]),
        # Three dimensions: sequences of itemsets.
        (np.array([[[1, 2], [2, 3]], [[2, 1], [3, 3]]]), [[(1, 2), (2, 3)], [(2, 1), (3,)]]),
    ],
    ids=["2-d", "1-d-sequences", "1-d-itemsets", "numpy-scalars", "strings", "3-d"],
)
def test_numpy_data_mines_like_lists(data, as_lists):
    got = result_of(data)
    assert got == result_of(as_lists)
    assert item_types(got) <= {int, float, str}


pa = pytest.importorskip("pyarrow")

NESTED = [[[3, 1], [2]], [[1, 1, 3], [], [2]], [[2]], []]


@pytest.mark.parametrize(
    "data, as_lists",
    [
        (pa.array(NESTED), NESTED),
        (pa.table({"s": pa.array(NESTED)})["s"].slice(1), NESTED[1:]),
        (pa.chunked_array([pa.array(NESTED[:1]), pa.array(NESTED[1:])]), NESTED),
        (pa.array(NESTED).slice(1, 2), NESTED[1:3]),
        (pa.array([["b", "a", "b"], ["a"]]), [["b", "a", "b"], ["a"]]),
        (pa.array([[["x"]], [["y", "x"]]],
                  pa.list_(pa.large_list(pa.dictionary(pa.int8(), pa.string())))),
         [[("x",)], [("y", "x")]]),
    ],
    ids=["list-list", "column-slice", "chunks", "array-slice", "list-of-items", "dictionary"],
)
def test_arrow_lists_mine_like_lists(data, as_lists):
    got = result_of(data)
    assert got == result_of(as_lists)
    assert quillex.mine(data, 1).n_sequences == len(as_lists)


def test_polars_list_series_mines_like_lists():
    pl = pytest.importorskip("polars")
    assert result_of(pl.Series("s", NESTED)) == result_of(NESTED)


def test_arrow_dictionary_values_no_row_uses_are_not_items():
    values = pa.DictionaryArray.from_arrays(pa.array([2, 0], pa.int8()), ["c", "unused", "a"])
    data = pa.ListArray.from_arrays([0, 1, 2], values)
    assert result_of(data) == result_of([["a"], ["c"]])


@pytest.mark.parametrize(
    "data, error, match",
    [
        ([[np.zeros((2, 2))]], TypeError, "an array as an itemset must be one-dimensional"),
        (np.array(3), TypeError, "0-dimensional"),
        (np.array([[True, False]]), TypeError, "bool"),
        (pa.array([[[1], None]]), ValueError, "itemset 1 .* is null"),
        (pa.array([[[1, None]]]), ValueError, "item 1 .* is null"),
        (pa.array([None, [[1]]]), ValueError, "sequence 0 .* is null"),
        (pa.array([[[True]]]), TypeError, "bool"),
        (pa.array([[[[1]]]]), TypeError, "items must be hashable"),
        (pa.array([1, 2]), TypeError, r"lists of itemsets \(list<list<...>>\), not int64"),
    ],
    ids=["2-d-itemset", "0-d", "numpy-bools", "null-itemset", "null-item", "null-sequence",
         "arrow-bools", "too-deep", "not-lists"],
)
def test_bad_arrays(data, error, match):
    with pytest.raises(error, match=match):
        quillex.mine(data, 1)


def test_frames_are_refused():
    pl = pytest.importorskip("polars")
    for frame in (pl.DataFrame({"s": [1]}), pa.table({"s": [1]})):
        with pytest.raises(TypeError, match="not a DataFrame: for an event log use"):
            quillex.mine(frame, 1)
