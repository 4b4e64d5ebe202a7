"""mine(..., sequence_ids=True): every pattern's supporting sequences, checked against a
brute-force search of every sequence, for each kind of input and numbering."""

from __future__ import annotations

import copy
import csv
import io
import json
import pickle
import random
import re
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import quillex
import quillex._engine as _engine
from conftest import occurs, write_db

NO_CONSTRAINTS = (None, None, None)


def supporting(seqs, times, pattern, constraints=NO_CONSTRAINTS) -> list[int]:
    """Positions of the sequences (lists of itemsets) with an occurrence of `pattern` that
    obeys the constraints; times None: positions."""
    sets = [frozenset(p) for p in pattern]
    out = []
    for i, (seq, t) in enumerate(zip(seqs, times)):
        itemsets = [frozenset(s) for s in seq]
        if itemsets and occurs(itemsets, list(range(len(seq))) if t is None else list(t),
                               sets, constraints):
            out.append(i)
    return out


def check_ids(result, seqs, times=None, constraints=NO_CONSTRAINTS, labels=None) -> None:
    times = times or [None] * len(seqs)
    assert len(result) > 0
    for k, (pattern, support) in enumerate(result):
        expected = supporting(seqs, times, pattern, constraints)
        ids = result.sequence_ids(k)
        assert len(ids) == support, pattern
        if labels is None:
            assert ids.dtype == np.int64
            assert ids.tolist() == expected, pattern
        else:
            assert ids.dtype == labels.dtype
            assert ids.tolist() == labels[expected].tolist(), pattern


def random_sequences(rng: random.Random, items, n_seqs: int = 14, longest: int = 6):
    """Itemsets of 1 to 3 items; some sequences empty, some holding only a rare item (which
    the loader drops with them)."""
    seqs = []
    for _ in range(n_seqs):
        kind = rng.random()
        if kind < 0.1:
            seqs.append([])
        elif kind < 0.2:
            seqs.append([(items[-1],)])
        else:
            seqs.append([tuple(sorted(rng.sample(items[:-1], rng.randint(1, 3))))
                         for _ in range(rng.randint(1, longest))])
    return seqs


def event_log(seqs, labels, times=None) -> pd.DataFrame:
    rows = [(label, t, x) for label, seq, ts in zip(labels, seqs, times or [None] * len(seqs))
            for j, itemset in enumerate(seq) for x in itemset
            for t in [j if ts is None else ts[j]]]
    return pd.DataFrame(rows, columns=["seq", "time", "item"])


@pytest.mark.parametrize("n_jobs", [1, 2])
@pytest.mark.parametrize("constraints", [NO_CONSTRAINTS, (None, 1, None), (1, 2, 3)])
def test_lists_count_every_sequence(n_jobs, constraints):
    rng = random.Random(11 + n_jobs)
    for _ in range(5):
        seqs = random_sequences(rng, list("abcdez"))
        result = quillex.mine(seqs, 2, sequence_ids=True, n_jobs=n_jobs,
                              min_gap=constraints[0], max_gap=constraints[1],
                              max_span=constraints[2])
        check_ids(result, seqs, constraints=constraints)


@pytest.mark.parametrize("kind", ["closed", "maximal"])
def test_condensed_kinds_keep_ids(kind):
    rng = random.Random(3)
    for n_jobs in (1, 2):
        seqs = random_sequences(rng, list("abcdez"))
        result = quillex.mine(seqs, 2, kind=kind, sequence_ids=True, n_jobs=n_jobs)
        check_ids(result, seqs)


@pytest.mark.parametrize("constraints", [NO_CONSTRAINTS, (None, 2, None)])
def test_files_skip_blank_lines(tmp_path, constraints):
    rng = random.Random(5)
    seqs = random_sequences(rng, [1, 2, 3, 4, 5, 99], n_seqs=20)
    seqs = [s for s in seqs if s]  # a file has no empty sequence: a blank line is none
    lines = []
    for seq in seqs:
        if rng.random() < 0.3:
            lines.append("")
        lines.append(" ".join(f"-{s[0]} " + " ".join(map(str, s[1:])) for s in seq))
    path = write_db(tmp_path / "db.txt", [""] + lines + ["", ""])
    for n_jobs in (1, 2):
        result = quillex.mine(path, 3, sequence_ids=True, n_jobs=n_jobs,
                              min_gap=constraints[0], max_gap=constraints[1],
                              max_span=constraints[2])
        assert result.n_sequences == len(seqs)
        check_ids(result, seqs, constraints=constraints)


@pytest.mark.parametrize("labels", [np.array([f"s{i}" for i in range(12)], dtype=object),
                                    np.arange(100, 112, dtype=np.int64)])
def test_labelled_sequences_give_labels(labels):
    rng = random.Random(3)
    seqs = [s for s in random_sequences(rng, list("abcdez"), n_seqs=12) if s]
    labels = labels[:len(seqs)]
    times = [[2 * j + rng.randint(0, 1) for j in range(len(s))] for s in seqs]
    data = quillex.from_events(event_log(seqs, labels, times), sequence="seq", time="time",
                               item="item")
    assert data.labels.tolist() == labels.tolist()
    check_ids(quillex.mine(data, 2, sequence_ids=True), seqs, labels=data.labels)
    constraints = (None, 3, None)
    check_ids(quillex.mine(data, 2, sequence_ids=True, max_gap=3, n_jobs=2), seqs, times,
              constraints, labels=data.labels)
    # A slice is numbered, and labelled, as itself.
    part = data[2:]
    check_ids(quillex.mine(part, 2, sequence_ids=True), seqs[2:], labels=part.labels)


def test_pandas_column_pickle_and_negative_index():
    seqs = [["a", "b"], ["b"], [], ["a", "c", "b"], ["z"], ["a", "b", "c"]]
    result = quillex.mine(seqs, 2, sequence_ids=True)
    frame = result.to_pandas()
    assert list(frame.columns) == ["pattern", "support", "frequency", "length", "sequence_ids"]
    for k, ids in enumerate(frame["sequence_ids"]):
        assert ids.tolist() == result.sequence_ids(k).tolist()
    assert result.sequence_ids(-1).tolist() == result.sequence_ids(len(result) - 1).tolist()
    for copied in (pickle.loads(pickle.dumps(result)), copy.deepcopy(result)):
        assert list(copied) == list(result)
        assert [copied.sequence_ids(k).tolist() for k in range(len(result))] == \
            [result.sequence_ids(k).tolist() for k in range(len(result))]
    labelled = quillex.Sequences(np.array([-1, -2, -1, -1, -2], dtype=np.int32),
                                 np.array([0, 2, 3, 5], dtype=np.int64), ["x", "y"],
                                 labels=np.array(["u", "v", "w"], dtype=object))
    restored = pickle.loads(pickle.dumps(quillex.mine(labelled, 2, sequence_ids=True)))
    assert dict(zip(map(tuple, (p for p, _ in restored)),
                    (restored.sequence_ids(k).tolist() for k in range(len(restored))))) == {
        (("x",),): ["u", "v", "w"], (("y",),): ["u", "w"], (("x",), ("y",)): ["u", "w"]}


def test_nothing_found_and_empty_inputs():
    for data in ([], [[], []], [["a"], ["b"]]):
        result = quillex.mine(data, 2, sequence_ids=True)
        assert len(result) == 0
        assert list(result.to_pandas()["sequence_ids"]) == []
        with pytest.raises(IndexError):
            result.sequence_ids(0)


def test_time_limit_keeps_exact_ids():
    rng = random.Random(8)
    seqs = [[rng.randint(1, 30) for _ in range(rng.randint(5, 40))] for _ in range(400)]
    full = quillex.mine(seqs, 20, sequence_ids=True)
    ids = {pattern: full.sequence_ids(k).tolist() for k, (pattern, _) in enumerate(full)}
    # Whether or not the limit cuts this run short, what it returns has its exact ids.
    cut = quillex.mine(seqs, 20, sequence_ids=True, time_limit=0.02)
    for k, (pattern, support) in enumerate(cut):
        assert cut.sequence_ids(k).tolist() == ids[pattern]


def test_wide_ids_match_narrow_ones():
    # 8-byte ids, which databases of 2**32 sequences need, on a small one: the same ids.
    codes = np.array([-1, -2, -3, -1, -3, -9, -2, -3, -1, -2], dtype=np.int32)
    offsets = np.array([0, 3, 5, 6, 8, 10], dtype=np.int64)
    out = {}
    for width in (4, 8):
        db = _engine.load_arrays("LargeOstrel", codes, offsets, 2, _engine.Control())
        raw = db.mine(_engine.Control(), ids=width)
        assert raw["id_width"] == width
        out[width] = (raw["codes"], np.frombuffer(raw["ids"], dtype=f"u{width}").tolist())
    assert out[4] == out[8]
    assert out[4][1] == [0, 1, 4, 0, 3, 4, 0, 1, 3, 0, 4, 0, 1, 0, 3]


@pytest.mark.parametrize("call, error, match", [
    (lambda: quillex.mine([["a"]], 1).sequence_ids(0), ValueError, r"sequence_ids=True"),
    (lambda: quillex.mine([["a"]], 1, sequence_ids=True, algorithm="trie"), ValueError,
     r"'prefix'.*not 'trie'"),
    (lambda: quillex.mine([["a"]], 1, sequence_ids=True, algorithm="hybrid"), ValueError,
     r"not 'hybrid'"),
    (lambda: quillex.mine([["a"]], 1, sequence_ids=1), TypeError, r"True or False"),
    (lambda: quillex.mine([["a"]], 1, sequence_ids=True).sequence_ids(1), IndexError, r"range"),
    (lambda: quillex.mine([["a"]], 1, sequence_ids=True).sequence_ids("0"), TypeError,
     r"integers"),
    (lambda: _engine.load_arrays("Corvane", np.array([-1], dtype=np.int32),
                                 np.array([0, 1], dtype=np.int64), 1,
                                 _engine.Control()).mine(_engine.Control(), ids=4),
     ValueError, r"Corvane does not keep"),
    (lambda: _engine.load_arrays("LargeOstrel", np.array([-1], dtype=np.int32),
                                 np.array([0, 1], dtype=np.int64), 1,
                                 _engine.Control()).mine(_engine.Control(), ids=3),
     ValueError, r"0, 4 or 8"),
])
def test_errors(call, error, match):
    with pytest.raises(error, match=match):
        call()


def test_auto_mines_with_the_prefix_family():
    # A threshold at which "auto" would choose the trie.
    seqs = [["a", "b"]] * 3 + [["c"]] * 2000
    result = quillex.mine(seqs, 3, sequence_ids=True)
    assert result.algorithm == "LargeOstrel"
    assert result.sequence_ids(0).tolist() == list(range(3, 2003))


# ---------------------------------------------------------------------------------------
# The command line's --sequence-ids.

LAUNCH = [sys.executable, "-P", "-m", "quillex"]


def run_cli(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([*LAUNCH, *args], capture_output=True, text=True, timeout=120)


def test_command_line(tmp_path):
    path = write_db(tmp_path / "db.txt", ["-1 -2 -3", "", "-1 -3", "-9", "-2 -3", "-1 -2"])
    done = run_cli(path, "-s", "2", "--format", "json", "--sequence-ids")
    assert done.returncode == 0, done.stderr
    rows = {tuple(map(tuple, r["pattern"])): r["sequence_ids"]
            for r in json.loads(done.stdout)["patterns"]}
    assert rows == {((1,),): [0, 1, 4], ((2,),): [0, 3, 4], ((3,),): [0, 1, 3],
                    ((1,), (2,)): [0, 4], ((1,), (3,)): [0, 1], ((2,), (3,)): [0, 3]}
    done = run_cli(path, "-s", "2", "--format", "csv", "--sequence-ids", "--max-gap", "1")
    assert done.returncode == 0, done.stderr
    table = list(csv.DictReader(io.StringIO(done.stdout)))
    assert {r["pattern"]: r["sequence_ids"] for r in table} == {
        "(1)": "0 1 4", "(2)": "0 3 4", "(3)": "0 1 3", "(1)(2)": "0 4", "(2)(3)": "0 3"}
    log = tmp_path / "log.csv"
    log.write_text("who,t,what\nann,1,x\nann,2,y\nbob,1,y\ncy,1,x\ncy,5,y\n")
    done = run_cli(str(log), "--sequence-col", "who", "--time-col", "t", "--item-col", "what",
                   "-s", "2", "--format", "csv", "--sequence-ids")
    assert done.returncode == 0, done.stderr
    assert {r["pattern"]: r["sequence_ids"] for r in csv.DictReader(io.StringIO(done.stdout))} \
        == {"(y)": "ann bob cy", "(x)": "ann cy", "(x)(y)": "ann cy"}


@pytest.mark.parametrize("args, match", [
    (["--sequence-ids"], r"--sequence-ids: only with --format csv or json"),
    (["--sequence-ids", "--format", "json", "--algorithm", "trie"], r"not 'trie'"),
    (["--sequence-ids", "--function", "Ostrel"], r"--sequence-ids: not with --function"),
])
def test_command_line_errors(args, match, tmp_path):
    path = write_db(tmp_path / "db.txt", ["-1 -2", "-1"])
    done = run_cli(path, *args)
    assert done.returncode in (1, 2) and done.stdout == ""
    assert re.search(match, done.stderr), done.stderr
