"""The private core module of quillex.mine: scanning, loading, mining with supports,
length bounds, first-item restriction, order, cancellation and progress, and searches that run
at once in several threads."""

from __future__ import annotations

import array
import gzip
import random
import re
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import quillex._engine as engine
from conftest import SANITIZED, brute_force, random_db, to_itemsets, write_db

FUNCTIONS = ["Ostrel", "LargeOstrel", "Corvane", "LargeCorvane", "Zentak", "LargeZentak"]

# Item numbers far apart, up to the largest, so that a variant that renumbers its items
# must map them back.
SPARSE = [3, 17, 1000, 65537, 123456789, 2147483647]


@pytest.fixture
def ctl():
    return engine.Control()


def decode(result) -> list[tuple[tuple[int, ...], int]]:
    codes = array.array("i", result["codes"])
    offsets = array.array("Q", result["offsets"])
    supports = array.array("Q", result["supports"])
    assert len(offsets) == len(supports) + 1 and offsets[0] == 0 and offsets[-1] == len(codes)
    return [(tuple(codes[offsets[k]:offsets[k + 1]]), supports[k]) for k in range(len(supports))]


def order_key(pattern: tuple[int, ...], support: int):
    return (-support, len(pattern), tuple(tuple(sorted(s)) for s in to_itemsets(pattern)))


def expected_patterns(db, theta, min_len=1, max_len=0):
    """Every frequent pattern with its support, 1-item patterns included, by brute force."""
    found = dict(brute_force(db, theta))
    seqs = [to_itemsets(s) for s in db if s]
    for item in {abs(c) for s in db for c in s}:
        n = sum(item in itemset_union for itemset_union in (frozenset().union(*s) for s in seqs))
        if n >= theta:
            found[(-item,)] = n
    return {p: n for p, n in found.items() if len(p) >= min_len and (max_len == 0 or len(p) <= max_len)}


def sparse_db(seed: int) -> list[list[int]]:
    rng = random.Random(seed)
    db = random_db(rng, rng.randint(8, 16), len(SPARSE), 5, 3)
    return [[(-SPARSE[-c - 1] if c < 0 else SPARSE[c - 1]) for c in seq] for seq in db]


def load_db(function, db, theta, tmp_path):
    path = write_db(tmp_path / "db.txt", db)
    return engine.load(function, path, theta, engine.Control())


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize(
    "min_len,max_len", [(1, 0), (2, 3), (1, 1), (3, 0)], ids=["all", "2-to-3", "singles", "from-3"]
)
@pytest.mark.parametrize("seed", range(4))
def test_mine_matches_brute_force_in_sorted_order(function, min_len, max_len, seed, tmp_path, ctl):
    db = sparse_db(seed)
    theta = 2 + seed % 2
    loaded = load_db(function, db, theta, tmp_path)
    assert (loaded.function, loaded.n_sequences, loaded.complete) == (function, len(db), True)
    got = decode(loaded.mine(ctl, max_len=max_len, min_len=min_len))
    assert dict(got) == expected_patterns(db, theta, min_len, max_len)
    assert got == sorted(got, key=lambda ps: order_key(*ps))
    # The loaded database is left as it was: it can be mined again.
    assert decode(loaded.mine(ctl, max_len=max_len, min_len=min_len)) == got


def test_order_puts_an_itemset_before_the_longer_itemset_it_begins(tmp_path, ctl):
    # Equal supports and lengths: ((1,), (2,), (3,)) < ((1,), (2, 3)) < ((1, 2), (3,)).
    loaded = load_db("Ostrel", [[-1, 2, -3], [-1, -2, 3], [-1, -2, -3]] * 2, 2, tmp_path)
    three = [p for p, _ in decode(loaded.mine(ctl, min_len=3)) if len(p) == 3]
    assert three[:3] == [(-1, -2, -3), (-1, -2, 3), (-1, 2, -3)]


@pytest.mark.parametrize("seed", range(3))
def test_every_function_gives_the_same_result_on_longer_sequences(seed, tmp_path, ctl):
    # Sequences long enough for the hybrid tries to store remainders below their arcs.
    rng = random.Random(seed)
    db = random_db(rng, 30, rng.randint(5, 12), 12, 3)
    path = write_db(tmp_path / "long.txt", db)
    results = {}
    for function in FUNCTIONS:
        results[function] = engine.load(function, path, 7, ctl).mine(ctl, max_len=5)
    assert all(r == results["Ostrel"] for r in results.values())


@pytest.mark.parametrize("function", FUNCTIONS)
def test_first_items_partition_merges_into_the_full_result(function, tmp_path, ctl):
    db = sparse_db(7) + sparse_db(8)
    loaded = load_db(function, db, 2, tmp_path)
    full = loaded.mine(ctl)
    items, supports = loaded.frequent_items()
    assert items == sorted(items)
    singles = {p[0]: n for p, n in decode(full) if len(p) == 1}
    assert dict(zip((-i for i in items), supports)) == singles
    groups = [items[0::3], items[1::3], items[2::3] + [999]]  # 999 does not occur
    parts = []
    for group in groups:
        own = engine.Control()
        part = loaded.mine(own, first_items=group)
        assert own.progress() == (len(set(group) & set(items)),) * 2
        assert {abs(p[0]) for p, _ in decode(part)} <= set(group)
        parts.append(part)
    assert engine.merge_sorted(parts) == full
    assert decode(loaded.mine(ctl, first_items=[])) == []


@pytest.mark.parametrize("function", FUNCTIONS)
def test_threads_mine_one_database_at_once(function, tmp_path):
    # Each search has its own working state over the shared database: the parts mined at once
    # in three threads, and a whole search beside them, are what they are alone.
    rng = random.Random(5)
    path = write_db(tmp_path / "db.txt", random_db(rng, 400, 14, 12, 3))
    ctl = engine.Control()
    loaded = engine.load(function, path, 20, ctl)
    full = loaded.mine(ctl, max_len=6)
    items, _ = loaded.frequent_items()
    groups = [items[0::3], items[1::3], items[2::3], items]
    results = [None] * len(groups)
    start = threading.Barrier(len(groups))

    def search(k):
        start.wait()
        results[k] = loaded.mine(ctl, max_len=6, first_items=groups[k])

    threads = [threading.Thread(target=search, args=(k,)) for k in range(len(groups))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert engine.merge_sorted(results[:3]) == full
    assert results[3] == full


def test_threads_mine_different_databases_at_once(tmp_path):
    rng = random.Random(6)
    paths = [write_db(tmp_path / f"db{k}.txt", random_db(rng, 300, 12, 10, 3)) for k in range(2)]
    ctl = engine.Control()
    jobs = [(function, path) for function in FUNCTIONS for path in paths]
    alone = [engine.load(f, p, 15, ctl).mine(ctl, max_len=5) for f, p in jobs]
    together = [None] * len(jobs)

    def run(k):
        f, p = jobs[k]
        together[k] = engine.load(f, p, 15, ctl).mine(ctl, max_len=5)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def slow_database(tmp_path) -> str:
    # Long sequences over few items at a threshold of 2: the search would run for a very
    # long time. Nothing is collected (min_len is out of reach), so memory stays flat.
    rng = random.Random(1)
    db = [[-rng.randint(1, 12) for _ in range(80)] for _ in range(40)]
    return write_db(tmp_path / "slow.txt", db)


@pytest.mark.parametrize("function", FUNCTIONS)
def test_cancel_stops_a_running_mine_from_another_thread(function, tmp_path):
    ctl = engine.Control()
    loaded = engine.load(function, slow_database(tmp_path), 2, ctl)
    result = {}
    worker = threading.Thread(target=lambda: result.update(loaded.mine(ctl, min_len=10**6)))
    worker.start()
    # The main thread runs while the worker mines: the interpreter lock is released.
    deadline = time.monotonic() + 60
    while ctl.progress()[1] == 0 and worker.is_alive() and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.2)
    ctl.cancel()
    worker.join(timeout=120)
    assert not worker.is_alive()
    assert result["complete"] is False and ctl.cancelled
    done, total = ctl.progress()
    assert done < total
    # A search under the stopped control stops at once; one under a new control completes,
    # and a length bound prunes the search that would otherwise not end.
    assert loaded.mine(ctl, max_len=1)["complete"] is False
    short = loaded.mine(engine.Control(), max_len=2)
    assert short["complete"] is True
    assert {len(p) for p, _ in decode(short)} == {1, 2}


def test_cancel_before_load_stops_the_load(tmp_path):
    path = slow_database(tmp_path)
    ctl = engine.Control()
    ctl.cancel()
    assert engine.load("Corvane", path, 2, ctl).complete is False
    loaded = engine.load("Corvane", path, 2, engine.Control())
    assert (loaded.n_sequences, loaded.complete) == (40, True)


@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under AddressSanitizer")
@pytest.mark.parametrize("function", ["Corvane", "Zentak"])
def test_running_out_of_memory_is_a_memory_error_and_leaves_the_database_loaded(function, tmp_path):
    script = f"PATH, NAME = {slow_database(tmp_path)!r}, {function!r}\n" + textwrap.dedent(
        """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (1 << 29, 1 << 29))
        import quillex._engine as engine
        ctl = engine.Control()
        loaded = engine.load(NAME, PATH, 2, ctl)
        try:
            loaded.mine(ctl)
        except MemoryError as e:
            print(e)
        result = loaded.mine(ctl, max_len=2)
        print(result["complete"], len(result["supports"]) // 8)
        """
    )
    out = subprocess.run([sys.executable, "-P", "-c", script], capture_output=True, text=True,
                         check=True).stdout
    assert out.splitlines() == [
        "out of memory: the patterns do not fit; a higher support or a max_len finds fewer",
        "True 156",  # 12 items and 144 pairs
    ]


@pytest.mark.parametrize(
    "line,token",
    [("-1 1,2", "1,2"), ("-1 0", "0"), ("-0", "-0"), ("-2147483648", "-2147483648"),
     ("2147483648", "2147483648"), ("-1 2.5", "2.5"), ("-1 x", "x"), ("--1", "--1"), ("-1 +", "+"),
     ("-1 12abc", "12abc"), ("-1 \x00", "\\x00")],
    ids=["comma", "zero", "minus-zero", "int-min", "past-31-bits", "decimal", "word", "double-sign",
         "bare-sign", "number-prefix", "nul-byte"],
)
def test_scan_rejects_tokens_that_are_not_item_codes(line, token, tmp_path, ctl):
    path = write_db(tmp_path / "bad.txt", ["-1 -2", "", line])
    for call in (lambda: engine.scan_file(path, ctl),
                 lambda: engine.normalize_file(path, str(tmp_path / "n.txt"), ctl)):
        with pytest.raises(ValueError, match=f"^line 3: '{re.escape(token)}' is not an item code"):
            call()
    assert not (tmp_path / "n.txt").exists()


@pytest.mark.parametrize(
    "text,normalized,output",
    [("-1 2 -3\n-2\n", True, "-1 2 -3\n-2\n"),
     ("\n  \n-1 2\n\t\n", True, "-1 2\n"),
     ("1 3 2 -4\n", False, "-1 2 3 -4\n"),
     ("-3 1 1 -2 -2\n", False, "-1 3 -2 -2\n"),
     ("+5\t-2147483647\r\n", False, "-5 -2147483647\n"),
     ("-1 2", True, "-1 2\n")],
    ids=["already-normal", "blank-lines", "leading-positive-and-unsorted", "repeats",
         "plus-sign-tab-crlf", "no-final-newline"],
)
def test_scan_and_normalize(text, normalized, output, tmp_path, ctl):
    src = tmp_path / "src.txt"
    src.write_text(text)
    tokens = text.split()
    stats = {"n_sequences": output.count("\n"), "n_tokens": len(tokens), "normalized": normalized,
             "max_item": max(abs(int(t)) for t in tokens)}
    assert engine.scan_file(str(src), ctl) == stats
    assert engine.normalize_file(str(src), str(tmp_path / "dst.txt"), ctl) == stats
    assert (tmp_path / "dst.txt").read_text() == output
    gz = tmp_path / "src.txt.gz"
    gz.write_bytes(gzip.compress(text.encode()))
    assert engine.scan_file(str(gz), ctl) == stats
    with pytest.raises(ValueError, match="gzip-compressed"):
        engine.load("Ostrel", str(gz), 1, ctl)


def test_truncated_gzip_file_raises_os_error(tmp_path, ctl):
    data = gzip.compress(b"-1 2\n" * 100000)
    path = tmp_path / "cut.txt.gz"
    path.write_bytes(data[: len(data) // 2])
    with pytest.raises(OSError, match="truncated or corrupt gzip data") as info:
        engine.scan_file(str(path), ctl)
    assert info.value.filename == str(path)


@pytest.mark.parametrize("target", ["missing.txt", "", "dir"], ids=["missing", "empty-path", "directory"])
def test_unreadable_files_raise_os_error_naming_the_path(target, tmp_path, ctl):
    (tmp_path / "dir").mkdir()
    path = str(tmp_path / target) if target else ""
    for call in (lambda p: engine.scan_file(p, ctl), lambda p: engine.load("Ostrel", p, 1, ctl)):
        with pytest.raises(OSError) as info:
            call(path)
        assert info.value.filename == path


def test_write_sequences_round_trip_and_errors(tmp_path):
    dst = str(tmp_path / "out.txt")
    codes = array.array("i", [-1, 2, -3, -2147483647])
    engine.write_sequences(dst, codes, array.array("q", [0, 3, 3, 4]))
    assert (tmp_path / "out.txt").read_text() == "-1 2 -3\n\n-2147483647\n"
    with pytest.raises(ValueError, match="invalid item code 0"):
        engine.write_sequences(dst, array.array("i", [-1, 0]), array.array("q", [0, 2]))
    with pytest.raises(ValueError, match="offsets"):
        engine.write_sequences(dst, codes, array.array("q", [0, 5]))
    with pytest.raises(ValueError, match="signed 32-bit"):
        engine.write_sequences(dst, array.array("d", [1.0]), array.array("q", [0, 1]))
    with pytest.raises(OSError) as info:
        engine.write_sequences(str(tmp_path / "no" / "such.txt"), codes, array.array("q", [0, 4]))
    assert info.value.filename.endswith("such.txt")


def test_encode_sequences_then_recode():
    import numpy as np

    codes, offsets, distinct, types, unhashable = engine.encode_sequences(
        [["b", ("a", "c", "a")], [], ({"z"},)])
    assert codes.tolist() == [-1, -2, 3, -4] and offsets.tolist() == [0, 3, 3, 4]
    assert (distinct, types, unhashable) == (["b", "a", "c", "z"], {str}, None)
    engine.recode(codes, np.array([2, 4, 1, 3], dtype=np.int32))
    assert codes.tolist() == [-2, -1, 4, -3]  # the itemset's items sorted by their new codes
    for bad in ([-5], [0]):
        with pytest.raises(ValueError, match="has no code"):
            engine.recode(np.array(bad, dtype=np.int32), np.array([1], dtype=np.int32))
    with pytest.raises(TypeError):  # recoded in place: no converted copy
        engine.recode(np.array([-1], dtype=np.int64), np.array([1], dtype=np.int32))


def test_argument_errors(tmp_path, ctl):
    path = write_db(tmp_path / "db.txt", [[-1, -2], [-1]])
    with pytest.raises(ValueError, match="null byte"):
        engine.scan_file(path + "\0ignored", ctl)
    with pytest.raises(ValueError, match="same file"):
        engine.normalize_file(path, str(tmp_path / "." / "db.txt"), ctl)
    assert (tmp_path / "db.txt").read_text() == "-1 -2\n-1\n"
    with pytest.raises(ValueError, match="unknown function 'ostrel'"):
        engine.load("ostrel", path, 1, ctl)
    with pytest.raises(ValueError, match="min_count must be at least 1"):
        engine.load("Ostrel", path, 0, ctl)
    loaded = engine.load("Ostrel", path, 1, ctl)
    with pytest.raises(ValueError, match="max_len"):
        loaded.mine(ctl, max_len=-1)
    with pytest.raises(ValueError, match="min_len"):
        loaded.mine(ctl, min_len=0)
    part = loaded.mine(ctl)
    with pytest.raises(ValueError, match="not a mine"):
        engine.merge_sorted([dict(part, offsets=part["offsets"][:-8])])


@pytest.mark.parametrize("function", FUNCTIONS)
def test_low_level_calls_do_not_disturb_the_loaded_database(function, tmp_path, ctl):
    import quillex

    db = sparse_db(3)
    loaded = load_db(function, db, 2, tmp_path)
    before = loaded.mine(ctl)
    other = quillex.__dict__[function]([[-1, -2], [-1, -2]], 1, preproc=True)
    assert other["patterns"] == [[-1, -2]]
    assert loaded.mine(ctl) == before
