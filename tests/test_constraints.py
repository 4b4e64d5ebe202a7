"""mine() with min_gap, max_gap and max_span, checked against a brute-force counter that
enumerates occurrences."""

from __future__ import annotations

import datetime
import pickle
import random

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quillex
import quillex._engine
from quillex._encoding import encode
from conftest import constrained_reference, random_db, write_db

MINUTE = datetime.timedelta(minutes=1)


def as_dict(result) -> dict:
    return dict(result)


def expected_order(found: dict) -> list:
    return sorted(found.items(), key=lambda ps: (-ps[1], sum(map(len, ps[0])), ps[0]))


def random_sequences(rng: random.Random, items, n_seqs: int = 10, longest: int = 6):
    """Sequences of itemsets (sorted tuples of 1 to 3 items)."""
    return [[tuple(sorted(rng.sample(items, rng.randint(1, 3))))
             for _ in range(rng.randint(1, longest))] for _ in range(n_seqs)]


def event_log(seqs, times) -> pd.DataFrame:
    rows = [(f"s{i}", t, x) for i, (seq, ts) in enumerate(zip(seqs, times))
            for itemset, t in zip(seq, ts) for x in itemset]
    return pd.DataFrame(rows, columns=["seq", "time", "item"])


def increasing(rng: random.Random, n: int, step) -> list:
    out, t = [], rng.randint(0, 5)
    for _ in range(n):
        out.append(t)
        t += step(rng)
    return out


# How each kind of data is made: (data for mine(), sequences, times for the reference).
def positions_of_ints(rng, tmp_path):
    seqs = random_sequences(rng, [1, 2, 3, 4, 5])
    return seqs, seqs, [None] * len(seqs)


def positions_of_strings(rng, tmp_path):
    seqs = random_sequences(rng, list("abcde"))
    return seqs, seqs, [None] * len(seqs)


def positions_in_a_file(rng, tmp_path):
    seqs = random_sequences(rng, [1, 2, 3, 4, 5])
    lines = [" ".join(f"{-s[0]} " + " ".join(map(str, s[1:])) for s in seq) for seq in seqs]
    return write_db(tmp_path / f"db{rng.random()}.txt", lines), seqs, [None] * len(seqs)


def int_times(rng, tmp_path):
    seqs = random_sequences(rng, list("abcde"))
    times = [increasing(rng, len(s), lambda r: r.choice([1, 1, 2, 3, 7])) for s in seqs]
    return quillex.from_events(event_log(seqs, times), sequence="seq", time="time", item="item"), seqs, times


def float_times(rng, tmp_path):
    seqs = random_sequences(rng, list("abcde"))
    times = [[t * 0.5 for t in increasing(rng, len(s), lambda r: r.randint(1, 6))]
             for s in seqs]
    return quillex.from_events(event_log(seqs, times), sequence="seq", time="time", item="item"), seqs, times


def datetimes(rng, tmp_path, tz=None):
    seqs = random_sequences(rng, list("abcde"))
    start = pd.Timestamp("2024-03-30 23:00", tz=tz)  # across a daylight saving change
    times = [[start + k * 30 * datetime.timedelta(minutes=1)
              for k in increasing(rng, len(s), lambda r: r.randint(1, 4))] for s in seqs]
    log = event_log(seqs, times)
    log["time"] = pd.to_datetime(log["time"]) if tz is None else log["time"].astype(
        pd.DatetimeTZDtype(tz=tz))
    return quillex.from_events(log, sequence="seq", time="time", item="item"), seqs, times


def zoned_datetimes(rng, tmp_path):
    return datetimes(rng, tmp_path, tz="Europe/Paris")


HOUR = datetime.timedelta(hours=1)
CASES = [
    # (kind, min_support, (min_gap, max_gap, max_span), extra keywords)
    (positions_of_ints, 2, (None, 1, None), {}),
    (positions_of_ints, 2, (2, None, None), {}),
    (positions_of_ints, 2, (None, None, 2), {}),
    (positions_of_ints, 2, (1, 2, 3), {"n_jobs": 2}),
    (positions_of_strings, 2, (None, None, 0), {}),
    (positions_of_strings, 2, (np.int64(1), np.int64(2), None), {"max_len": 3}),
    (positions_in_a_file, 2, (2, 3, 4), {}),
    (int_times, 2, (None, 3, None), {}),
    (int_times, 2, (2, None, 9), {"n_jobs": 2}),
    (int_times, 2, (1.5, 4.5, 7.9), {}),  # whole times: 2 <= gap <= 4, span <= 7
    (float_times, 2, (None, 1.5, None), {}),
    (float_times, 2, (1.0, 2.5, 4.0), {"max_len": 3, "n_jobs": 2}),
    (datetimes, 2, (None, HOUR, None), {}),
    (datetimes, 2, (np.timedelta64(45, "m"), None, pd.Timedelta(2, "h")), {"n_jobs": 2}),
    (zoned_datetimes, 2, (HOUR, pd.Timedelta(90, "min"), 3 * HOUR), {}),
]


@pytest.mark.parametrize("make, min_support, constraints, extra", CASES)
def test_matches_the_brute_force_count(make, min_support, constraints, extra, tmp_path):
    rng = random.Random(hash(make.__name__) % 1000 + 7)
    for _ in range(6):
        data, seqs, times = make(rng, tmp_path)
        found = constrained_reference(seqs, times, min_support, constraints,
                                      max_len=extra.get("max_len"))
        result = quillex.mine(data, min_support, min_gap=constraints[0],
                              max_gap=constraints[1], max_span=constraints[2], **extra)
        assert result.complete
        assert list(result) == expected_order(found)


@st.composite
def constrained_runs(draw):
    # Small enough for the reference, whose count of patterns common to two sequences
    # grows exponentially with their length.
    seqs = draw(st.lists(st.lists(st.sets(st.integers(1, 4), min_size=1, max_size=2)
                                  .map(lambda s: tuple(sorted(s))), min_size=1, max_size=5),
                         min_size=2, max_size=8))
    bound = st.none() | st.integers(0, 4)
    min_gap, max_gap, max_span = draw(bound), draw(bound), draw(bound)
    if max_gap == 0:
        max_gap = None
    if min_gap is not None and max_gap is not None and min_gap > max_gap:
        min_gap, max_gap = max_gap, min_gap
    return seqs, draw(st.integers(2, 3)), (min_gap, max_gap, max_span), draw(
        st.none() | st.integers(1, 4))


@settings(max_examples=200, deadline=None)
@given(constrained_runs())
def test_random_constraints_on_positions(run):
    seqs, min_support, constraints, max_len = run
    found = constrained_reference(seqs, [None] * len(seqs), min_support, constraints, max_len)
    result = quillex.mine(seqs, min_support, min_gap=constraints[0], max_gap=constraints[1],
                          max_span=constraints[2], max_len=max_len)
    assert as_dict(result) == found


def test_a_pattern_can_be_frequent_when_its_sub_patterns_are_not():
    # With adjacent itemsets only, <a, c, b> is in both sequences and <a, b> in neither:
    # candidates taken from frequent pairs would miss the longer pattern.
    result = as_dict(quillex.mine([["a", "c", "b"], ["a", "c", "b", "a"]], 2, max_gap=1))
    assert result[(("a",), ("c",), ("b",))] == 2
    assert (("a",), ("b",)) not in result
    assert as_dict(quillex.mine([["a", "c", "b"]], 1, min_gap=2)) == {
        (("a",),): 1, (("b",),): 1, (("c",),): 1, (("a",), ("b",)): 1}


def test_span_zero_keeps_patterns_inside_one_itemset():
    data = [[("a", "b"), "c"], [("a", "b", "c")]]
    assert as_dict(quillex.mine(data, 2, max_span=0)) == {
        (("a",),): 2, (("b",),): 2, (("c",),): 2, (("a", "b"),): 2}


def test_loose_constraints_give_the_unconstrained_result(tmp_path):
    # Against the unconstrained miners on a larger database, where no occurrence is out of
    # bounds: over a thousand patterns, long sequences, multi-item itemsets.
    path = write_db(tmp_path / "db.txt", random_db(random.Random(5), 300, 30, 20, 3))
    plain = quillex.mine(path, 0.07, max_len=5)
    assert len(plain) > 1000
    for loose in ({"min_gap": 0}, {"max_gap": 19, "n_jobs": 2}, {"max_span": 2**64}):
        constrained = quillex.mine(path, 0.07, max_len=5, **loose)
        assert constrained.algorithm != plain.algorithm
        assert list(constrained) == list(plain)


def _log(times) -> pd.DataFrame:
    return pd.DataFrame({"seq": [1, 1, 2], "time": times, "item": ["a", "b", "a"]})


def _events(times):
    return quillex.from_events(_log(times), sequence="seq", time="time", item="item")


POSITIONS = [["a", "b"], ["a", "b"]]
INTS = _events([1, 2, 1])
FLOATS = _events([1.0, 2.5, 1.0])
DATES = _events(pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-01"]))
WORDS = _events(["mon", "tue", "mon"])


@pytest.mark.parametrize("data, kwargs, error, match", [
    (POSITIONS, {"max_gap": 2.0}, TypeError, "max_gap must be an int .*no times.*float"),
    (POSITIONS, {"min_gap": True}, TypeError, "min_gap must be an int.*bool"),
    (POSITIONS, {"max_span": "1"}, TypeError, "max_span must be an int.*str"),
    (POSITIONS, {"max_gap": MINUTE}, TypeError, "max_gap must be an int.*timedelta"),
    (INTS, {"max_gap": MINUTE}, TypeError, "max_gap must be a real number .*int64"),
    (FLOATS, {"max_span": False}, TypeError, "max_span must be a real number.*bool"),
    (DATES, {"max_gap": 3}, TypeError, r"max_gap must be a timedelta \(datetime.timedelta"),
    (DATES, {"max_gap": pd.DateOffset(days=1)}, TypeError, "must be a timedelta.*DateOffset"),
    (DATES, {"max_gap": np.timedelta64(1, "M")}, TypeError, "fixed length"),
    (DATES, {"max_gap": np.timedelta64("NaT", "s")}, ValueError, "NaT"),
    (FLOATS, {"max_gap": float("nan")}, ValueError, "max_gap must be finite"),
    (INTS, {"max_span": float("inf")}, ValueError, "max_span must be finite"),
    (FLOATS, {"min_gap": -np.inf}, ValueError, "min_gap must be finite"),
    (POSITIONS, {"max_gap": 0}, ValueError, "max_gap must be positive, got 0"),
    (DATES, {"max_gap": -MINUTE}, ValueError, "max_gap must be positive"),
    (FLOATS, {"min_gap": -0.5}, ValueError, "min_gap must not be negative, got -0.5"),
    (POSITIONS, {"max_span": -1}, ValueError, "max_span must not be negative"),
    (POSITIONS, {"min_gap": 3, "max_gap": 2}, ValueError, r"min_gap \(3\) is greater than max_gap \(2\)"),
    (WORDS, {"max_gap": 1}, ValueError, "only orders its itemsets"),
    (WORDS[1:], {"max_span": 1}, ValueError, "only orders its itemsets"),
    (POSITIONS, {"max_gap": 1, "algorithm": "trie"}, ValueError, "supported by algorithm 'prefix'"),
    (POSITIONS, {"min_gap": 1, "algorithm": "hybrid"}, ValueError, "not 'hybrid'"),
])
def test_constraint_errors(data, kwargs, error, match):
    with pytest.raises(error, match=match):
        quillex.mine(data, 1, **kwargs)


def test_units_of_datetime_columns_and_order_only_times():
    # A column in seconds takes a gap in milliseconds exactly: 1500 ms admits 1 s, not 2 s.
    log = pd.DataFrame({"seq": [1, 1, 1], "item": ["a", "b", "c"],
                        "time": np.array([0, 1, 3], dtype="datetime64[s]")})
    seqs = quillex.from_events(log, sequence="seq", time="time", item="item")
    found = as_dict(quillex.mine(seqs, 1, max_gap=np.timedelta64(1500, "ms"), min_len=2))
    assert found == {(("a",), ("b",)): 1}
    # Mining without constraints still works on times that only order the itemsets, and a
    # pickled copy keeps refusing constraints.
    assert len(quillex.mine(WORDS, 1)) == 3
    with pytest.raises(ValueError, match="only orders"):
        quillex.mine(pickle.loads(pickle.dumps(WORDS)), 1, max_gap=1)


def test_progress_and_stopping(capsys):
    data = [["a", "b", "c"], ["a", "c"], ["b", "d"]]
    result = quillex.mine(data, 2, max_gap=1, progress=True)
    assert as_dict(result) == {(("a",),): 2, (("b",),): 2, (("c",),): 2}
    assert "3/3" in capsys.readouterr().err
    # A search whose run is cancelled reports itself incomplete; so does a cancelled load.
    encoded = encode(data * 50)
    codes, offsets = encoded.codes, encoded.offsets
    control = quillex._engine.Control()
    db = quillex._engine.load_arrays("LargeOstrel", codes, offsets, 2, control,
                                     constraints=(None, 1, None))
    control.cancel()
    assert db.mine(control)["complete"] is False
    assert quillex._engine.load_arrays("LargeOstrel", codes, offsets, 2, control,
                                       constraints=(None, 1, None)).complete is False
