"""from_events: sequences from an event log in a DataFrame."""

from __future__ import annotations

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
    assert list(seqs) == SEQUENCES
    assert len(seqs) == 3 and seqs[-1] == (("bread",),)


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
