"""Shared fixtures and helpers for the quillex tests."""

from __future__ import annotations

import ctypes
import os
import itertools
import random
from pathlib import Path

import pytest

import quillex

MARKER = "************** Freq: "

# The six low-level mining functions, in registration order.
FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]

# Under AddressSanitizer the address space holds its shadow memory, so limits on it mean
# nothing there.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

_libc = ctypes.CDLL(None)


def flush_c_stdout() -> None:
    """Flushes the C runtime's stdout so capfd sees everything the module printed."""
    _libc.fflush(None)


def write_db(path: Path, lines: list[str] | list[list[int]]) -> str:
    """Writes a sequence file: each row a text line or a list of codes."""
    text = "".join((row if isinstance(row, str) else " ".join(map(str, row))) + "\n" for row in lines)
    path.write_text(text)
    return str(path)


def listing_text(patterns: list[tuple[list[int], int]]) -> str:
    """The listing the module prints and writes for these patterns."""
    return "".join("".join(f"{c} " for c in p) + f"\n{MARKER}{n}\n" for p, n in patterns)


def parse_listing(text: str) -> list[tuple[tuple[int, ...], int]]:
    """Reads (pattern, support) pairs back from a listing."""
    lines = text.splitlines()
    assert len(lines) % 2 == 0, text
    out = []
    for codes, support in zip(lines[::2], lines[1::2]):
        assert codes.endswith(" ") and support.startswith(MARKER), (codes, support)
        out.append((tuple(int(c) for c in codes.split()), int(support[len(MARKER):])))
    return out


def mine_with_supports(fn, data, minsup, tmp_path: Path, **kw) -> list[tuple[tuple[int, ...], int]]:
    """Runs a miner with an output file and returns its patterns with their supports."""
    out = tmp_path / f"listing-{next(_counter)}.txt"
    result = fn(data, minsup, out_file=str(out), **kw)
    pairs = parse_listing(out.read_text()) if out.exists() else []
    assert [list(p) for p, _ in pairs] == result["patterns"]
    return pairs


_counter = itertools.count()


# ---------------------------------------------------------------------------------------
# Brute-force reference: a pattern's support is the number of sequences that contain it as
# an ordered series of itemsets, each a subset of a distinct later itemset.


def to_itemsets(codes) -> list[frozenset[int]]:
    sets: list[set[int]] = []
    for c in codes:
        if c < 0 or not sets:
            sets.append(set())
        sets[-1].add(abs(c))
    return [frozenset(s) for s in sets]


def contains(seq: list[frozenset[int]], pattern: list[frozenset[int]]) -> bool:
    i = 0
    for itemset in seq:
        if i < len(pattern) and pattern[i] <= itemset:
            i += 1
    return i == len(pattern)


def brute_force(db: list[list[int]], theta: int) -> dict[tuple[int, ...], int]:
    """All patterns of two or more items with support >= theta, by level-wise growth."""
    seqs = [to_itemsets(s) for s in db if s]
    items = sorted({abs(c) for s in db for c in s})

    def support(pattern_codes):
        p = to_itemsets(pattern_codes)
        return sum(contains(s, p) for s in seqs)

    found: dict[tuple[int, ...], int] = {}
    frontier = [(-i,) for i in items if support((-i,)) >= theta]
    while frontier:
        nxt = []
        for pat in frontier:
            last = abs(pat[-1])
            for i in items:
                exts = [pat + (-i,)]
                if i > last:
                    exts.append(pat + (i,))
                for ext in exts:
                    n = support(ext)
                    if n >= theta:
                        found[ext] = n
                        nxt.append(ext)
        frontier = nxt
    return found


def random_db(rng: random.Random, n_seqs: int, n_items: int, max_itemsets: int,
              max_itemset_size: int) -> list[list[int]]:
    """A random database whose itemsets list their items in increasing order, once each."""
    db = []
    for _ in range(n_seqs):
        seq: list[int] = []
        for _ in range(rng.randint(1, max_itemsets)):
            size = rng.randint(1, min(max_itemset_size, n_items))
            itemset = sorted(rng.sample(range(1, n_items + 1), size))
            seq.append(-itemset[0])
            seq.extend(itemset[1:])
        db.append(seq)
    return db


@pytest.fixture
def data_dir() -> Path:
    return Path(__file__).parent / "data"


@pytest.fixture(params=FUNCTIONS)
def variant(request):
    """Each of the six low-level mining functions."""
    return getattr(quillex, request.param)


@pytest.fixture(params=["Zentak", "LargeZentak"])
def hybrid(request):
    """Each hybrid-trie mining function."""
    return getattr(quillex, request.param)


# ---------------------------------------------------------------------------------------
# Brute-force reference under gap and span constraints: every occurrence of a pattern (one
# itemset of the sequence per itemset of the pattern, in order) is enumerated and checked.


def obeys(times, chosen, min_gap, max_gap, max_span) -> bool:
    for a, b in zip(chosen, chosen[1:]):
        gap = times[b] - times[a]
        if (min_gap is not None and gap < min_gap) or (max_gap is not None and gap > max_gap):
            return False
    return max_span is None or times[chosen[-1]] - times[chosen[0]] <= max_span


def occurs(seq, times, pattern, constraints) -> bool:
    """True when some occurrence of `pattern` (itemsets as sets) in `seq` obeys them."""
    def extend(chosen):
        k = len(chosen)
        if k == len(pattern):
            return obeys(times, chosen, *constraints)
        start = chosen[-1] + 1 if chosen else 0
        return any(pattern[k] <= seq[j] and extend(chosen + [j]) for j in range(start, len(seq)))
    return extend([])


def constrained_reference(seqs, times, min_count, constraints, max_len=None):
    """{pattern: support} of every pattern (a tuple of sorted item tuples) whose constrained
    support reaches `min_count`, for sequences of itemsets with one time per itemset (None:
    positions). Grows level-wise from frequent patterns: dropping a pattern's last item keeps
    an obeying occurrence obeying, so nothing is missed."""
    seqs = [[frozenset(s) for s in seq] for seq in seqs]
    times = [list(range(len(s))) if t is None else list(t) for s, t in zip(seqs, times)]
    items = sorted({x for seq in seqs for s in seq for x in s})

    def support(pattern):
        sets = [frozenset(p) for p in pattern]
        return sum(occurs(s, t, sets, constraints) for s, t in zip(seqs, times))

    found = {}
    frontier = [((x,),) for x in items]
    while frontier:
        nxt = []
        for pattern in frontier:
            n = support(pattern)
            if n < min_count:
                continue
            found[pattern] = n
            if max_len is not None and sum(map(len, pattern)) >= max_len:
                continue
            last = pattern[-1]
            nxt += [pattern + ((x,),) for x in items]
            nxt += [pattern[:-1] + (last + (x,),) for x in items if x > last[-1]]
        frontier = nxt
    return found
