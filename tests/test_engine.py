"""The private core module of quillex.mine: reading files into arrays, loading (files and
arrays), mining with supports, length bounds, first-item restriction, order, cancellation and
progress."""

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
from cases import MINING_CASES
from conftest import SANITIZED, brute_force, random_db, to_itemsets, write_db
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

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


def halves_db(seed: int, first: tuple[int, int], second: tuple[int, int], number=lambda item: item) -> list[list[int]]:
    """Random sequences whose first half names the items first[0] .. first[1] and second half
    second[0] .. second[1], each item's number given by `number`, with blank sequences among
    them: a load split in parts meets in its later parts items that the first never saw."""
    rng = random.Random(seed)
    db = []
    for lo, hi in (first, second):
        for seq in random_db(rng, 24, hi - lo + 1, 6, 3):
            db.append([(-1 if c < 0 else 1) * number(abs(c) + lo - 1) for c in seq])
            if rng.random() < 0.15:
                db.append([])
    return db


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
    # Searches that consume what they mine give the same, and leave it mined once.
    consumed = [loaded.mine(ctl, first_items=group, consume=True) for group in groups]
    assert engine.merge_sorted(consumed) == full
    for consume in (True, False):
        with pytest.raises(RuntimeError, match="mined before"):
            loaded.mine(ctl, first_items=groups[1], consume=consume)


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


def arrays_of(db):
    """The int32 codes and int64 offsets of a database given as lists of codes."""
    import numpy as np

    lengths = [len(s) for s in db]
    offsets = np.zeros(len(db) + 1, dtype=np.int64)
    np.cumsum(lengths, out=offsets[1:])
    return np.array([c for s in db for c in s], dtype=np.int32), offsets


def snapshot(loaded, ctl):
    """What a loaded database answers: its counts, frequent items and whole result."""
    return loaded.n_sequences, loaded.complete, loaded.frequent_items(), loaded.mine(ctl)


# Databases for the array loads: worked examples, sparse item numbers, blank sequences
# (empty in the arrays) first, between and last, and longer sequences that the hybrid tries
# split into arcs and stored remainders.
ARRAY_DBS = [(case.id, case.db, case.minsup) for case in MINING_CASES if isinstance(case.minsup, int)] + [
    ("sparse", sparse_db(5), 2),
    ("blank-sequences", [[], [-1, 2, -3], [], [-1, -3], [-2, 3, -3, 4], []], 2),
    ("long", random_db(random.Random(9), 30, 10, 12, 3), 6),
    # For loads split over threads: items new to a later part, few enough to be logged
    # together or only apart, and many large item numbers, some beyond the direct table.
    ("new-items-late", halves_db(11, (1, 30), (20, 50)), 2),
    ("few-items-per-half", halves_db(12, (1, 60), (61, 120)), 2),
    ("many-large-items", halves_db(13, (1, 150), (100, 300), lambda i: 4_000_000 + 40_009 * i), 2),
]


@pytest.mark.parametrize("function", FUNCTIONS)
@pytest.mark.parametrize("db,minsup", [(db, m) for _, db, m in ARRAY_DBS], ids=[i for i, _, _ in ARRAY_DBS])
def test_load_arrays_gives_what_the_file_gives(function, db, minsup, tmp_path, ctl):
    import numpy as np

    codes, offsets = arrays_of(db)
    from_file = snapshot(load_db(function, db, minsup, tmp_path), ctl)
    assert snapshot(engine.load_arrays(function, codes, offsets, minsup, ctl), ctl) == from_file
    # Its first pass split over threads, each counting a range of the sequences.
    for threads in (2, 3, 64):
        assert snapshot(engine.load_arrays(function, codes, offsets, minsup, ctl, threads=threads), ctl) == from_file
    # Any buffer of the right types; the arrays are left as they were.
    before = codes.copy()
    as_buffers = engine.load_arrays(function, array.array("i", codes.tolist()),
                                    memoryview(offsets), minsup, ctl)
    assert snapshot(as_buffers, ctl) == from_file and np.array_equal(codes, before)
    # The file read into arrays (normalised), which the load takes over: LargeOstrel stores
    # them as its own, the others read them as they read any arrays.
    data = engine.read_file(write_db(tmp_path / "f.txt", db), ctl)
    assert data.n_sequences == sum(1 for s in db if s)
    copied = snapshot(engine.load_arrays(function, *data.arrays(), minsup, ctl), ctl)
    assert snapshot(data.load(function, minsup, ctl, threads=2), ctl) == copied
    if all(c < 0 or c > abs(s[k - 1]) for s in db for k, c in enumerate(s)):  # nothing to normalise
        assert copied == from_file
    with pytest.raises(ValueError, match="loaded already"):
        data.load(function, minsup, ctl)


@settings(max_examples=30, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(db=st.lists(st.lists(st.lists(st.integers(1, 6), min_size=1, max_size=3, unique=True).map(sorted),
                            max_size=5), max_size=12),
       minsup=st.integers(1, 3), function=st.sampled_from(FUNCTIONS))
def test_load_arrays_matches_the_text_path(db, minsup, function, tmp_path):
    ctl = engine.Control()
    coded = [[c for itemset in s for c in [-itemset[0], *itemset[1:]]] for s in db]
    codes, offsets = arrays_of(coded)
    path = write_db(tmp_path / "h.txt", coded)
    assert snapshot(engine.load_arrays(function, codes, offsets, minsup, ctl), ctl) == \
        snapshot(engine.load(function, path, minsup, ctl), ctl)


def np_array(values, dtype):
    import numpy as np

    return np.array(values, dtype=dtype)


@pytest.mark.parametrize(
    "codes,offsets,match",
    [(("i4", [-1, 2]), ("i8", [[0, 2]]), "offsets must be one-dimensional, got 2 dimensions"),
     (("i4", [-1, 0, 2, 0]), ("i8", [0, 2]), None),  # a strided view, built below
     (("i8", [-1, 2]), ("i8", [0, 2]), "codes must hold int32 values, got format"),
     (("f4", [-1, 2]), ("i8", [0, 2]), "codes must hold int32 values"),
     (("i4", [-1, 2]), ("i4", [0, 2]), "offsets must hold int64 values"),
     (("i4", [-1, 2]), ("u8", [0, 2]), "offsets must hold int64 values"),
     (("i4", []), ("i8", []), "offsets must hold n_sequences \\+ 1 entries"),
     (("i4", [-1, 2]), ("i8", [1, 2]), "offsets must start at 0"),
     (("i4", [-1, 2]), ("i8", [0, 1]), "offsets must end at the number of codes \\(2\\), got 1"),
     (("i4", [-1, 2]), ("i8", [0, 3]), "offsets must end at the number of codes"),
     (("i4", [-1, 2, -3]), ("i8", [0, 2, 1, 3]), "offsets must not decrease: offsets\\[2\\] = 1"),
     (("i4", [-1, 0]), ("i8", [0, 2]), "codes\\[1\\] = 0 is not an item code"),
     (("i4", [-1, -2147483648]), ("i8", [0, 2]), "codes\\[1\\] = -2147483648 is not an item code"),
     (("i4", [-1, 2, 3]), ("i8", [0, 2, 3]), "sequence 1 starts with the positive code 3")],
    ids=["offsets-2d", "codes-strided", "codes-int64", "codes-float", "offsets-int32", "offsets-unsigned",
         "offsets-empty", "offsets-from-1", "offsets-end-short", "offsets-end-past", "offsets-decrease",
         "code-zero", "code-int-min", "positive-first-code"],
)
def test_load_arrays_refuses_bad_arrays(codes, offsets, match, ctl):
    c, o = np_array(codes[1], codes[0]), np_array(offsets[1], offsets[0])
    if match is None:
        c, match = c[::2], "codes must be contiguous"
    with pytest.raises(ValueError, match=match):
        engine.load_arrays("Ostrel", c, o, 1, ctl)


def test_load_arrays_argument_errors(ctl, tmp_path):
    codes, offsets = arrays_of([[-1, 2]])
    with pytest.raises(TypeError, match="codes must be an array or other buffer, not list"):
        engine.load_arrays("Ostrel", [-1, 2], offsets, 1, ctl)
    with pytest.raises(ValueError, match="unknown function"):
        engine.load_arrays("ostrel", codes, offsets, 1, ctl)
    with pytest.raises(ValueError, match="min_count must be at least 1"):
        engine.load_arrays("Ostrel", codes, offsets, 0, ctl)
    with pytest.raises(ValueError, match="threads must be at least 1, got 0"):
        engine.load_arrays("Ostrel", codes, offsets, 1, ctl, threads=0)
    with pytest.raises(ValueError, match="threads must be at least 1, got -1"):
        engine.read_file(write_db(tmp_path / "t.txt", [[-1, 2]]), ctl).load("Ostrel", 1, ctl, threads=-1)
    stopped = engine.Control()
    stopped.cancel()
    assert engine.load_arrays("Corvane", codes, offsets, 1, stopped).complete is False
    assert engine.load_arrays("Zentak", codes, offsets, 1, stopped, threads=2).complete is False


@pytest.mark.parametrize(
    "times,match",
    [(("i8", [5, 7, 7, 1]), None), (("f8", [0.5, 1.0, 1.5, -2.0]), None),
     (("i8", [5, 7, 7]), "times must hold one time per itemset \\(4 negative codes\\), got 3"),
     (("i8", [5, 7, 7, 1, 2]), "one time per itemset"),
     (("i8", [5, 4, 7, 1]), "times must not decrease within a sequence.*times\\[1\\] in sequence 0"),
     (("f8", [0.5, float("nan"), 1.0, 2.0]), "nor be NaN.*times\\[1\\]"),
     (("i4", [5, 7, 7, 1]), "times must hold int64 or float64 values"),
     (("M8[s]", [5, 7, 7, 1]), "times must hold int64 or float64 values")],
    ids=["int64", "float64", "too-few", "too-many", "decreasing", "nan", "int32", "datetime"],
)
def test_times_are_checked_and_kept(times, match, ctl):
    # Itemsets (1 2)(3)(2) and (4): the last sequence's time may be below the others'.
    codes, offsets = arrays_of([[-1, 2, -3, -2], [], [-4]])
    t = np_array(times[1], times[0])
    if match is not None:
        with pytest.raises(ValueError, match=match):
            engine.load_arrays("Zentak", codes, offsets, 1, ctl, times=t)
        return
    loaded = engine.load_arrays("Zentak", codes, offsets, 1, ctl, times=t)
    assert loaded.has_times and not engine.load_arrays("Zentak", codes, offsets, 1, ctl).has_times
    del t  # the database keeps the times' storage
    assert snapshot(loaded, ctl) == snapshot(engine.load_arrays("Zentak", codes, offsets, 1, ctl), ctl)


@pytest.mark.parametrize("compress", [False, True], ids=["plain", "gzip"])
@pytest.mark.parametrize(
    "line,token",
    [("-1 1,2", "1,2"), ("-1 0", "0"), ("-0", "-0"), ("-2147483648", "-2147483648"),
     ("2147483648", "2147483648"), ("-1 2.5", "2.5"), ("-1 x", "x"), ("--1", "--1"), ("-1 +", "+"),
     ("-1 12abc", "12abc"), ("-1 \x00", "\\x00"), ("-1 -00000000002", "-00000000002"),
     ("-1 2 +000000000003 x", "+000000000003")],
    ids=["comma", "zero", "minus-zero", "int-min", "past-31-bits", "decimal", "word", "double-sign",
         "bare-sign", "number-prefix", "nul-byte", "eleven-digits", "eleven-digits-before-word"],
)
def test_read_file_rejects_tokens_that_are_not_item_codes(line, token, compress, tmp_path, ctl):
    # The bad line after many good ones too, where the reader decodes whole batches at once.
    for head in (["-1 -2", ""], ["-1 -2 3"] * 5000):
        text = "".join(f"{row}\n" for row in [*head, line, "-1"])
        path = tmp_path / ("bad.txt.gz" if compress else "bad.txt")
        path.write_bytes(gzip.compress(text.encode()) if compress else text.encode())
        with pytest.raises(ValueError, match=f"^line {len(head) + 1}: '{re.escape(token)}' is not an item code"):
            engine.read_file(str(path), ctl)


@pytest.mark.parametrize(
    "text,output",
    [("-1 2 -3\n-2\n", [[-1, 2, -3], [-2]]),
     ("\n  \n-1 2\n\t\n", [[-1, 2]]),
     ("1 3 2 -4\n", [[-1, 2, 3, -4]]),
     ("-3 1 1 -2 -2\n", [[-1, 3, -2, -2]]),
     ("+5\t-2147483647\r\n", [[-5, -2147483647]]),
     ("-1 2", [[-1, 2]]),
     ("-0000000007 2 -1 1\n-1 2 1 -3\n-4\n", [[-2, 7, -1], [-1, 2, -3], [-4]]),
     ("", [])],
    ids=["already-normal", "blank-lines", "leading-positive-and-unsorted", "repeats",
         "plus-sign-tab-crlf", "no-final-newline", "ten-digits-and-a-repeat-between-good-lines", "empty"],
)
def test_read_file_normalizes(text, output, tmp_path, ctl):
    src = tmp_path / "src.txt"
    src.write_text(text)
    gz = tmp_path / "src.gz"  # told by its bytes, not its name
    gz.write_bytes(gzip.compress(text.encode()))
    for path in (src, gz):
        data = engine.read_file(str(path), ctl)
        codes, offsets = data.arrays()
        assert (data.n_sequences, data.n_codes) == (len(output), len(codes))
        assert [codes[offsets[i]:offsets[i + 1]].tolist() for i in range(len(output))] == output
    with pytest.raises(ValueError, match="gzip-compressed"):
        engine.load("Ostrel", str(gz), 1, ctl)


def test_read_file_of_many_lines_across_chunks(tmp_path, ctl):
    # Lines that cross the reader's buffer refills, some written out of order: an itemset's
    # items reversed and one repeated, or the line opening with a positive code.
    rng = random.Random(4)
    db = random_db(rng, 40000, 300, 8, 4)
    lines = []
    for i, seq in enumerate(db):
        row = list(seq)
        if i % 97 == 0:
            sets = to_itemsets(row)
            row = [c for s in sets for c in [-max(s), *sorted(s, reverse=True), min(s)]]
        elif i % 89 == 0:
            row[0] = -row[0]
        lines.append(row)
    path = tmp_path / "many.txt"
    write_db(path, lines)
    (tmp_path / "many.gz").write_bytes(gzip.compress(path.read_bytes()))
    want_codes, want_offsets = arrays_of(db)
    for p in (path, tmp_path / "many.gz"):
        got_codes, got_offsets = engine.read_file(str(p), ctl).arrays()
        assert got_codes.tolist() == want_codes.tolist() and got_offsets.tolist() == want_offsets.tolist()


def test_truncated_gzip_file_raises_os_error(tmp_path, ctl):
    data = gzip.compress(b"-1 2\n" * 100000)
    path = tmp_path / "cut.txt.gz"
    path.write_bytes(data[: len(data) // 2])
    with pytest.raises(OSError, match="truncated or corrupt gzip data") as info:
        engine.read_file(str(path), ctl)
    assert info.value.filename == str(path)


@pytest.mark.parametrize("target", ["missing.txt", "", "dir"], ids=["missing", "empty-path", "directory"])
def test_unreadable_files_raise_os_error_naming_the_path(target, tmp_path, ctl):
    (tmp_path / "dir").mkdir()
    path = str(tmp_path / target) if target else ""
    for call in (lambda p: engine.read_file(p, ctl), lambda p: engine.load("Ostrel", p, 1, ctl)):
        with pytest.raises(OSError) as info:
            call(path)
        assert info.value.filename == path


def test_read_file_stops_when_cancelled(tmp_path):
    stopped = engine.Control()
    stopped.cancel()
    with pytest.raises(KeyboardInterrupt):
        engine.read_file(write_db(tmp_path / "db.txt", [[-1, -2]] * 10), stopped)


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
        engine.read_file(path + "\0ignored", ctl)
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
