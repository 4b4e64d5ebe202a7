"""How the hybrid-trie loaders read and reduce their input."""

import pytest


@pytest.mark.parametrize(
    "rows, minsup, expected",
    [
        # Item 5 is dropped; the kept item after it takes over its itemset.
        (["-3 -5 4", "-3 -5 4", "-3 -4", "-3 -4"], 3, [((-1, -2), 4)]),
        (["-5 3 -4", "-5 3 -4", "-3 -4"], 3, [((-1, -2), 3)]),
        # A dropped item inside an itemset changes nothing else.
        (["-3 4 5", "-3 4", "-3 4"], 3, [((-1, 2), 3)]),
        # A line whose first code is positive opens its itemset with it.
        (["3 -4", "3 -4", "-3 -4"], 3, [((-1, -2), 3)]),
        (["3 4 -5", "-3 4 -5"], 2, [((-2, -3), 2), ((-1, 2), 2), ((-1, -3), 2), ((-1, 2, -3), 2)]),
        # Items are renumbered densely in input order.
        (["-10 -20 -30", "-10 -30"], 2, [((-1, -2), 2)]),
    ],
    ids=["dropped-opens", "dropped-first", "dropped-inside", "positive-first",
         "positive-first-itemset", "renumbered"],
)
def test_kept_codes(hybrid, write_db, mine, rows, minsup, expected):
    assert mine(hybrid, write_db(rows), minsup) == expected


def test_blank_lines_count_toward_the_threshold(hybrid, write_db):
    rows = ["-1 2 -3", "-1 -3", "-4"]
    # 3 lines: 2 of 3 needed; with a blank line: 3 of 4, which no item reaches.
    assert hybrid(write_db(rows), 0.6)["patterns"] == [[-1, -2]]
    assert hybrid(write_db(rows + [""]), 0.6)["patterns"] == []


def test_minsup_zero_keeps_every_occurring_pattern(hybrid):
    db = [[-1, -2], [-2, -3]]
    assert hybrid(db, 0)["patterns"] == hybrid(db, 1)["patterns"] == [[-2, -3], [-1, -2]]


@pytest.mark.parametrize(
    "line, error, message",
    [
        ("-1 x", ValueError, "stoi"),
        ("-1 99999999999", IndexError, "stoi"),
        ("-1 0 -2", ValueError, "0"),
        ("-1 -2147483648", ValueError, "-2147483648"),
    ],
    ids=["not-a-number", "out-of-range", "code-0", "code-int-min"],
)
def test_bad_tokens_raise(hybrid, write_db, line, error, message):
    with pytest.raises(error, match=message):
        hybrid(write_db(["-1 -2", line]), 1)
