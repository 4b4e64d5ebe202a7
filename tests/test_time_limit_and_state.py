"""The time limit of the hybrid-trie functions and what one call leaves for the next."""

import random

import pytest

import quillex


def test_time_limit_zero_loads_nothing(hybrid, write_db, capfd):
    assert hybrid(write_db(["-1 -2", "-1 -2"]), 1, time_limit=0)["patterns"] == []
    assert capfd.readouterr().out == ""


@pytest.mark.slow
def test_limit_reached_while_mining(hybrid, write_db, capfd):
    # Long sequences over few items: endless frequent patterns, each costly to extend.
    rng = random.Random(7)
    path = write_db([[-rng.randint(1, 10) for _ in range(100)] for _ in range(500)])
    patterns = hybrid(path, 0.9, time_limit=1)["patterns"]
    assert patterns
    notice = "TIME LIMIT REACHED\n" if hybrid is quillex.LargeZentak else ""
    assert capfd.readouterr().out == notice


def test_calls_do_not_leak_state(write_db):
    first = write_db([[-1, -2, -3, 4], [-1, -3, 4], [-2, 4]] * 2, "first.txt")
    other = write_db([[-5, -6], [-5, -6], [-7]], "other.txt")
    before = {fn: fn(first, 2)["patterns"] for fn in (quillex.Zentak, quillex.LargeZentak)}
    assert before[quillex.Zentak] == before[quillex.LargeZentak] != []
    for fn in (quillex.Zentak, quillex.LargeZentak, quillex.Ostrel):
        fn(other, 1)
    for fn, patterns in before.items():
        assert fn(first, 2)["patterns"] == patterns
