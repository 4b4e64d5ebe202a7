"""Fuzzing harness: hostile databases and arguments for every mining function.

Each input drives every function exported by quillex twice, once with the database as a
sequence file and once as a list of lists. A function may return or raise one of the errors
it documents; anything else (a crash, a sanitizer report, another exception) is a finding.
On databases it generates well-formed (sorted itemsets, no bad codes), it also checks that
every function reports the same patterns with the same supports. Some inputs hand a function
a database whose generator, items or path call the same function again, with hostile
arguments, while the outer call converts them; the outer call must return what it returns
without them.

Longer run (coverage-guided with atheris, see docs/development.md):

    python -P tests/fuzz/fuzz_miners.py -max_total_time=600 -rss_limit_mb=4096
"""

from __future__ import annotations

import atexit
import os
import random
import shutil
import sys
import tempfile

import quillex

EXPECTED_ERRORS = (ValueError, IndexError, RuntimeError)
TMP = tempfile.mkdtemp(prefix="quillex-fuzz-")
atexit.register(shutil.rmtree, TMP, ignore_errors=True)
MARKER = "************** Freq: "
FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]


class Source:
    """Draws choices from the fuzzer's bytes (falls back to zeros when they run out)."""

    def __init__(self, data: bytes):
        self.rng = random.Random(data)
        self.data = data

    def int(self, lo: int, hi: int) -> int:
        return self.rng.randint(lo, hi)

    def choice(self, options):
        return options[self.rng.randrange(len(options))]


def hostile_token(src: Source) -> str:
    kind = src.int(0, 14)
    if kind == 0:
        return src.choice(["0", "-0", "+0", "-2147483648", "2147483648", "-2147483649",
                           "99999999999999999999", "-", "+", "x", "1e3", "0x10", "3.9",
                           "12abc", "\x00", "--1", "+-2", "\u00e9"])
    if kind == 1:
        return str(src.int(-2**40, 2**40))
    item = src.int(1, src.choice([3, 10, 1000, 2**31 - 1]))
    return str(-item if src.int(0, 1) else item)


def hostile_text(src: Source) -> tuple[bytes, bool]:
    """A file's bytes, and whether it holds a very long line."""
    if src.int(0, 9) == 0:  # raw bytes
        return bytes(src.int(0, 255) for _ in range(src.int(0, 400))), False
    # Short lines keep the number of patterns small even when every pattern is frequent.
    lines = []
    for _ in range(src.int(0, 10)):
        if src.int(0, 8) == 0:
            lines.append(src.choice(["", " ", "\t \v\f", "\r", "\x00", " -1 -2 \x00 -3 "]))
            continue
        sep = src.choice([" ", " ", "\t", "  ", " \r "])
        lines.append(sep.join(hostile_token(src) for _ in range(src.int(0, 8))))
    long_line = src.int(0, 15) == 0
    if long_line:
        # Distinct items of its own, so that nothing in it can reach a support of 2.
        base = 2**30
        count = src.int(1000, 20000)
        codes = [-(base + i) if i % 3 == 0 else base + i for i in range(count)]
        lines.insert(src.int(0, len(lines)), " ".join(map(str, codes)))
    end = src.choice(["\n", "\r\n"])
    text = end.join(lines) + src.choice(["", end])
    return text.encode("utf-8", "surrogatepass"), long_line


def clean_db(src: Source) -> list[list[int]]:
    n_items = src.int(1, 8)
    db = []
    for _ in range(src.int(0, 12)):
        seq: list[int] = []
        for _ in range(src.int(0, 4)):
            k = src.int(1, min(3, n_items))
            itemset = sorted(src.rng.sample(range(1, n_items + 1), k))
            seq.append(-itemset[0])
            seq.extend(itemset[1:])
        db.append(seq)
    return db


def odd_minsup(src: Source, long_line: bool) -> float:
    at_least_two = [2, 2.5, 3, 1e9, 2.0**64]
    if long_line:
        return src.choice(at_least_two)
    return src.choice([0, 0.0, 1e-300, 0.5, 0.999999, 1, 1.0, 0.01] + at_least_two)


def run(fn, data, minsup, **kw):
    try:
        return fn(data, minsup, **kw)
    except EXPECTED_ERRORS:
        return None


def supports_of(fn, data, minsup, preproc, out_path) -> dict:
    if os.path.exists(out_path):
        os.remove(out_path)
    result = fn(data, minsup, preproc=preproc, out_file=out_path)
    pairs = {}
    if os.path.exists(out_path):
        with open(out_path) as f:
            lines = f.read().splitlines()
        for codes, support in zip(lines[::2], lines[1::2]):
            pairs[tuple(int(c) for c in codes.split())] = int(support[len(MARKER):])
    assert len(pairs) == len(result["patterns"]), (fn.__name__, "pattern reported twice")
    return pairs


class CallingCode:
    """An item code whose conversion runs `call` first."""

    def __init__(self, value: int, call):
        self.value = value
        self.call = call

    def __index__(self) -> int:
        self.call()
        return self.value


class CallingPath:
    """A path whose conversion runs `call` first."""

    def __init__(self, path: str, call):
        self.path = path
        self.call = call

    def __fspath__(self) -> str:
        self.call()
        return self.path


def reentrant_input(src: Source) -> None:
    """A call of one function while its arguments convert into calls of the same function."""
    fn = getattr(quillex, src.choice(FUNCTIONS))
    db = clean_db(src)
    theta = src.int(1, 4) if len(db) <= 3 else src.int(2, 4)
    inner_path = os.path.join(TMP, "inner.txt")
    text, long_line = hostile_text(src)
    with open(inner_path, "wb") as f:
        f.write(text)
    inner_calls = []
    for _ in range(src.int(1, 3)):
        data_in = inner_path if src.int(0, 1) else clean_db(src)
        kw = dict(time_limit=src.choice([0, 1, 36000]), preproc=bool(src.int(0, 1)),
                  use_dic=bool(src.int(0, 1)))
        inner_calls.append((data_in, odd_minsup(src, long_line), kw))

    def call():
        for data_in, minsup, kw in inner_calls:
            run(fn, data_in, minsup, **kw)

    expected = fn(db, theta)["patterns"]
    when = src.int(0, 3)
    if when == 0:
        def generator():
            call()
            yield from db
        data_in = generator()
    elif when == 1:
        def generator():
            for seq in db:
                yield (c for c in seq)
                call()
        data_in = generator()
    elif when == 2:
        data_in = [[CallingCode(c, call) for c in seq] for seq in db]
    else:
        path = os.path.join(TMP, "db.txt")
        with open(path, "w") as f:
            f.write("".join(" ".join(map(str, s)) + "\n" for s in db))
        data_in = CallingPath(path, call)
    got = fn(data_in, theta)["patterns"]
    assert got == expected, (fn.__name__, db, theta, when)


def TestOneInput(data: bytes) -> None:
    src = Source(data)
    path = os.path.join(TMP, "db.txt")
    mode = src.int(0, 4)
    if mode == 4:
        reentrant_input(src)
        return
    if mode == 0:
        # Well-formed: every function must agree (after the same preprocessing).
        db = clean_db(src)
        with open(path, "w") as f:
            f.write("".join(" ".join(map(str, s)) + "\n" for s in db))
        # A support of 1 makes every subsequence frequent: keep those databases small.
        theta = src.int(1, 4) if len(db) <= 3 else src.int(2, 4)
        out = os.path.join(TMP, "listing.txt")
        reference = supports_of(quillex.Ostrel, path, theta, True, out)
        for name in FUNCTIONS:
            fn = getattr(quillex, name)
            for data_in in (path, db):
                got = supports_of(fn, data_in, theta, True, out)
                if name == "LargeOstrel" and data_in is db:
                    continue  # list input is mined without preprocessing: other codes
                assert got == reference, (name, db, theta)
        return
    text, long_line = hostile_text(src)
    with open(path, "wb") as f:
        f.write(text)
    minsup = odd_minsup(src, long_line)
    time_limit = src.choice([0, 1, 2, 36000, 2**31, 2**32 - 1])
    for name in FUNCTIONS:
        fn = getattr(quillex, name)
        for preproc in (False, True):
            run(fn, path, minsup, time_limit=time_limit, preproc=preproc,
                use_dic=bool(src.int(0, 1)))
        codes = [[src.int(-2**31, 2**31 - 1) if src.int(0, 20) == 0 else src.int(-9, 9)
                  for _ in range(src.int(0, 8))] for _ in range(src.int(0, 8))]
        run(fn, codes, minsup, time_limit=time_limit)


def main() -> None:
    import atheris

    # The native code is not instrumented; coverage of the generators still tells the fuzzer
    # which inputs reach new kinds of databases.
    for f in (hostile_token, hostile_text, clean_db, odd_minsup, reentrant_input, TestOneInput):
        globals()[f.__name__] = atheris.instrument_func(f)
    atheris.Setup(sys.argv, globals()["TestOneInput"])
    atheris.Fuzz()


if __name__ == "__main__":
    main()
