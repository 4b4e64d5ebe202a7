"""from_events: sequences from an event log in a DataFrame."""

from __future__ import annotations

import sys

import numpy as np
import pandas as pd
import pytest

import quillex

# Three customers; c1 buys milk and bread together (same time, rows apart), then eggs;
# a repeated row counts once; c2's rows come out of time order.
LOG = pd.DataFrame({
    "customer": ["c1", "c2", "c1", "c1", "c2", "c1", "c3", "c2"],
    "at": pd.to_datetime(["2024-01-01 09:00", "2024-01-03 00:00", "2024-01-02 00:00", "2024-01-01 09:00",
                          "2024-01-01 00:00", "2024-01-01 09:00", "2024-01-05 00:00",
                          "2024-01-03 00:00"]),
    "product": ["milk", "eggs", "eggs", "bread", "milk", "milk", "bread", "bread"],
})
SEQUENCES = [(("bread", "milk"), ("eggs",)), (("milk",), ("bread", "eggs")), (("bread",),)]


def test_rows_at_one_time_form_an_itemset():
    seqs = quillex.from_events(LOG, sequence="customer", time="at", item="product")
    assert type(seqs) is quillex.Sequences and list(seqs) == SEQUENCES
    assert len(seqs) == 3 and seqs[-1] == (("bread",),)
    assert seqs.labels.tolist() == ["c1", "c2", "c3"]
    assert seqs.times.dtype == LOG["at"].dtype
    days = [["2024-01-01T09:00", "2024-01-02"], ["2024-01-01", "2024-01-03"], ["2024-01-05"]]
    assert all(np.array_equal(seqs.times_of(i), np.array(d, dtype="datetime64[s]"))
               for i, d in enumerate(days))


# Two sequences named in order u2, u1; the times order u2's rows as y, x and u1's as z,
# then x and y together. Each column gives u2 the times [3, 5] and u1 [1, 9] in its own
# kind (None where they are not numbers or timestamps).
EVENTS = pd.DataFrame({"s": ["u2", "u2", "u1", "u1", "u1"], "i": ["x", "y", "x", "y", "z"]})
SECONDS = [5, 3, 9, 9, 1]


@pytest.mark.parametrize(
    "column, dtype, times",
    [
        (np.array(SECONDS, dtype=np.int32), "int64", [3, 5, 1, 9]),
        (pd.array(SECONDS, dtype="Int64"), "int64", [3, 5, 1, 9]),
        (np.array(SECONDS, dtype=np.float32) / 4, "float64", [0.75, 1.25, 0.25, 2.25]),
        (np.array(SECONDS, dtype="datetime64[s]"), "datetime64[s]",
         np.array([3, 5, 1, 9], dtype="datetime64[s]").tolist()),
        # A time zone: the same instants in UTC.
        (pd.DatetimeIndex(np.array(SECONDS, dtype="datetime64[s]")).tz_localize("Etc/GMT+1"),
         "datetime64[s]", np.array([3603, 3605, 3601, 3609], dtype="datetime64[s]").tolist()),
        (np.array(SECONDS, dtype=np.uint64) + np.uint64(2**63), None, None),
        (["e", "c", "i", "i", "a"], None, None),
    ],
    ids=["int32", "nullable-int", "float32", "datetime64", "time-zone", "beyond-int64",
         "strings"],
)
def test_times_and_labels(column, dtype, times):
    seqs = quillex.from_events(EVENTS.assign(t=column), sequence="s", time="t", item="i")
    assert list(seqs) == [(("y",), ("x",)), (("z",), ("x", "y"))]
    assert seqs.labels.tolist() == ["u2", "u1"]
    if dtype is None:
        assert seqs.times is None and seqs.times_of(0) is None
    else:
        assert seqs.times.dtype == np.dtype(dtype) and seqs.times.tolist() == times
        assert seqs.times_of(1).tolist() == times[2:]
    # The result is a valid Sequences: the constructor's checks accept it.
    assert quillex.Sequences(seqs.codes, seqs.offsets, seqs.items, times=seqs.times,
                             labels=seqs.labels) == seqs
    assert repr(seqs) == ("<quillex Sequences: 2 sequences, 5 items, 3 distinct, with "
                          + (f"times ({dtype}) and " if dtype else "") + "labels>")


def test_mining_an_event_log_equals_mining_its_lists():
    seqs = quillex.from_events(LOG, sequence="customer", time="at", item="product")
    assert list(quillex.mine(seqs, 2)) == list(quillex.mine(SEQUENCES, 2))
    assert quillex.mine(seqs, 2)[1] == ((("eggs",),), 2)


def test_times_and_items_of_other_dtypes():
    log = pd.DataFrame({"s": [2, 2, 1, 1, 1], "t": [0.5, 0.25, 3.0, 3.0, 1.0],
                        "i": [30, 10, 20, 10, 10]})
    seqs = quillex.from_events(log, sequence="s", time="t", item="i")
    assert list(seqs) == [((10,), (30,)), ((10,), (10, 20))]
    assert all(type(x) is int for seq in seqs for itemset in seq for x in itemset)
    assert seqs.labels.tolist() == [2, 1] and seqs.times.tolist() == [0.25, 0.5, 1.0, 3.0]


@pytest.mark.parametrize(
    "change, error, match",
    [
        (dict(customer=[None] + ["c1"] * 7), ValueError, "column 'customer' has missing"),
        (dict(at=[pd.NaT] * 8), ValueError, "column 'at' has missing"),
        (dict(product=["milk"] * 7 + [float("nan")]), ValueError, "column 'product' has missing"),
        (dict(product=[True] * 8), TypeError, "bool"),
        (dict(at=[1, "x", 2, 3, 4, 5, 6, 7]), TypeError, "column 'at' cannot be sorted"),
    ],
    ids=["missing-sequence", "missing-time", "missing-item", "bool-items", "unsortable-times"],
)
def test_bad_columns(change, error, match):
    with pytest.raises(error, match=match):
        quillex.from_events(LOG.assign(**change), sequence="customer", time="at",
                            item="product")


def test_missing_column_and_wrong_type():
    with pytest.raises(ValueError, match="time column 'when' is not a column"):
        quillex.from_events(LOG, sequence="customer", time="when", item="product")
    with pytest.raises(TypeError, match="DataFrame"):
        quillex.from_events(LOG.to_dict(), sequence="customer", time="at", item="product")


def test_ordered_categorical_times_keep_their_categories_order():
    # Declared order early < mid < late, the reverse of the text's order for two of them.
    phases = pd.Categorical(["late", "early", "mid", "late", "early"],
                            categories=["early", "mid", "late"], ordered=True)
    log = pd.DataFrame({"s": [1, 1, 1, 2, 2], "t": phases, "i": ["c", "a", "b", "c", "a"]})
    seqs = quillex.from_events(log, sequence="s", time="t", item="i")
    assert list(seqs) == [(("a",), ("b",), ("c",)), (("a",), ("c",))]
    assert seqs.times is None
    assert [p for p, n in quillex.mine(seqs, 2, min_len=2)] == [(("a",), ("c",))]
    # Unordered, the categories only name the times: they sort as text.
    unordered = log.assign(t=phases.as_unordered())
    assert list(quillex.from_events(unordered, sequence="s", time="t", item="i")) == [
        (("a",), ("c",), ("b",)), (("a",), ("c",))]


def test_duplicated_column_label():
    log = LOG.set_axis(["customer", "at", "at"], axis=1)
    with pytest.raises(ValueError, match=r"^item column 'at' names 2 columns of the DataFrame: "
                                         "rename them"):
        quillex.from_events(log, sequence="customer", time="customer", item="at")


# The same event logs as polars DataFrames and pyarrow Tables: the same sequences, times and
# labels as from pandas, and the same errors.
pl = pytest.importorskip("polars")
pa = pytest.importorskip("pyarrow")

BACKENDS = {"polars": pl.from_pandas, "pyarrow": lambda df: pa.Table.from_pandas(
    df, preserve_index=False)}


@pytest.mark.parametrize("without_pandas", [False, True], ids=["", "without-pandas"])
@pytest.mark.parametrize("backend", BACKENDS)
@pytest.mark.parametrize("column", ["int", "float", "tz", "strings", "mixed-items"])
def test_other_frames_match_pandas(backend, column, without_pandas, monkeypatch):
    log = {
        "int": EVENTS.assign(t=SECONDS),
        "float": EVENTS.assign(t=np.array(SECONDS) / 4),
        "tz": EVENTS.assign(t=pd.DatetimeIndex(np.array(SECONDS, dtype="datetime64[ms]"))
                            .tz_localize("Asia/Tokyo")),
        "strings": EVENTS.assign(t=["e", "c", "i", "i", "a"]),
        "mixed-items": EVENTS.assign(t=SECONDS, i=[30, 10, 20, 10, 10], s=[7, 7, 3, 3, 3]),
    }[column]
    expected = quillex.from_events(log, sequence="s", time="t", item="i")
    native = BACKENDS[backend](log)
    if without_pandas:  # the columns are then factorised by numpy alone
        monkeypatch.setitem(sys.modules, "pandas", None)
    seqs = quillex.from_events(native, sequence="s", time="t", item="i")
    assert seqs == expected and list(seqs) == list(expected)
    assert [type(x) for x in seqs.items] == [type(x) for x in expected.items]


def test_polars_dates_and_enum_order():
    log = pl.DataFrame({"s": [1, 1, 1, 2], "i": ["c", "a", "b", "a"],
                        "phase": pl.Series(["late", "early", "mid", "mid"],
                                           dtype=pl.Enum(["early", "mid", "late"])),
                        "day": pl.Series(["2024-03-02", "2024-03-01", "2024-03-01",
                                          "2024-03-05"]).str.to_date()})
    by_phase = quillex.from_events(log, sequence="s", time="phase", item="i")
    assert list(by_phase) == [(("a",), ("b",), ("c",)), (("a",),)] and by_phase.times is None
    by_day = quillex.from_events(log, sequence="s", time="day", item="i")
    assert list(by_day) == [(("a", "b"), ("c",)), (("a",),)]
    assert by_day.times.tolist() == np.array(["2024-03-01", "2024-03-02", "2024-03-05"],
                                             dtype="datetime64[D]").tolist()


@pytest.mark.parametrize("backend", BACKENDS)
@pytest.mark.parametrize(
    "change, error, match",
    [
        (dict(s=["u2", None, "u1", "u1", "u1"]), ValueError, r"column 's' has missing values \(row 1\)"),
        (dict(t=[1.0, 2.0, float("nan"), 3.0, 4.0]), ValueError, "column 't' has missing values"),
        (dict(i=[True, False, True, True, False]), TypeError, "bool"),
    ],
    ids=["null", "nan", "bool-items"],
)
def test_other_frames_errors(backend, change, error, match):
    native = BACKENDS[backend](EVENTS.assign(t=SECONDS).assign(**change))
    with pytest.raises(error, match=match):
        quillex.from_events(native, sequence="s", time="t", item="i")
    with pytest.raises(ValueError, match="sequence column 'x' is not a column"):
        quillex.from_events(native, sequence="x", time="t", item="i")


def test_lazy_frame_is_refused():
    with pytest.raises(TypeError, match="LazyFrame: pass df.collect()"):
        quillex.from_events(pl.LazyFrame({"s": [1]}), sequence="s", time="s", item="s")
