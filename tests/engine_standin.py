"""A slow pure-Python model of the private core module `quillex._engine`, for the tests only.

It follows the module's contract (strict reading, loading at an absolute threshold, sorted
patterns with supports as flat native buffers, cancellation, progress) so that the Python layer
can be tested where the compiled module is not built.
"""

from __future__ import annotations

import gzip
import threading
from array import array

_cancel = threading.Event()
_state: dict = {"db": [], "min_count": 1, "progress": (0, 0)}


def _read(path: str) -> tuple[list[list[int]], dict]:
    seqs, n_tokens, normalized, max_item = [], 0, True, 0
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rt", encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            tokens = line.split()
            if not tokens:
                continue
            codes = []
            for token in tokens:
                try:
                    value = int(token, 10)
                except ValueError:
                    raise ValueError(f"line {number}: {token!r} is not an item code") from None
                if not 1 <= abs(value) <= 2**31 - 1 or not token.lstrip("+-").isdigit():
                    raise ValueError(f"line {number}: {token!r} is not an item code")
                codes.append(value)
                max_item = max(max_item, abs(value))
            normalized &= codes[0] < 0
            itemsets = _itemsets(codes)
            normalized &= all(list(s) == sorted(set(s)) for s in itemsets)
            seqs.append(codes)
            n_tokens += len(codes)
    return seqs, dict(n_sequences=len(seqs), n_tokens=n_tokens, normalized=normalized,
                      max_item=max_item)


def _itemsets(codes: list[int]) -> list[list[int]]:
    sets: list[list[int]] = []
    for c in codes:
        if c < 0 or not sets:
            sets.append([])
        sets[-1].append(abs(c))
    return sets


def _write(dst: str, seqs) -> None:
    with open(dst, "w") as f:
        for codes in seqs:
            f.write(" ".join(map(str, codes)) + "\n")


def _read_checked(path: str) -> tuple[list[list[int]], dict]:
    try:
        return _read(path)
    except EOFError as exc:  # a truncated gzip stream
        raise OSError(f"{path}: {exc}") from None


def scan_file(path: str) -> dict:
    return _read_checked(path)[1]


def normalize_file(src: str, dst: str) -> dict:
    seqs, info = _read_checked(src)
    out = []
    for codes in seqs:
        out.append([c if k else -c for s in _itemsets(codes)
                    for k, c in enumerate(sorted(set(s)))])
    _write(dst, out)
    return info


def write_sequences(dst: str, codes, offsets) -> None:
    codes, offsets = list(memoryview(codes).cast("B").cast("i")), list(offsets)
    _write(dst, [codes[offsets[i]:offsets[i + 1]] for i in range(len(offsets) - 1)])


def load(function: str, path: str, min_count: int) -> dict:
    assert function in ("Ostrel", "LargeOstrel", "Corvane", "LargeCorvane", "Zentak",
                        "LargeZentak"), function
    assert min_count >= 1
    seqs, info = _read(path)
    _state["db"] = [] if _cancel.is_set() else [[frozenset(s) for s in _itemsets(c)] for c in seqs]
    _state["min_count"] = min_count
    return dict(n_sequences=info["n_sequences"])


def frequent_items() -> tuple[list[int], list[int]]:
    counts: dict[int, int] = {}
    for seq in _state["db"]:
        for item in set().union(*seq):
            counts[item] = counts.get(item, 0) + 1
    items = sorted(i for i, n in counts.items() if n >= _state["min_count"])
    return items, [counts[i] for i in items]


def mine(max_len: int = 0, min_len: int = 1, first_items=None) -> dict:
    db, theta = _state["db"], _state["min_count"]
    items, _ = frequent_items()
    firsts = items if first_items is None else [i for i in items if i in set(first_items)]
    found: list[tuple[int, int, tuple[tuple[int, ...], ...]]] = []
    complete = True

    def grow(pattern, occurrences):
        # occurrences: (sequence, end of all but the last itemset, end of the last itemset)
        nonlocal complete
        if _cancel.is_set():
            complete = False
            return
        n_items = sum(map(len, pattern))
        if n_items >= min_len:
            found.append((-len(occurrences), n_items, pattern))
        if max_len and n_items >= max_len:
            return
        for item in items:
            for step in ("s", "i"):
                if step == "i" and item <= pattern[-1][-1]:
                    continue
                last = (item,) if step == "s" else pattern[-1] + (item,)
                new = []
                for sid, prev_end, end in occurrences:
                    start = end if step == "s" else prev_end
                    seq = db[sid]
                    for pos in range(start + 1, len(seq)):
                        if seq[pos].issuperset(last):
                            new.append((sid, start, pos))
                            break
                if len(new) >= theta:
                    grow(pattern + ((item,),) if step == "s" else pattern[:-1] + (last,), new)

    _state["progress"] = (0, len(firsts))
    for k, item in enumerate(firsts):
        occ = []
        for sid, seq in enumerate(db):
            for pos, itemset in enumerate(seq):
                if item in itemset:
                    occ.append((sid, -1, pos))
                    break
        grow(((item,),), occ)
        _state["progress"] = (k + 1, len(firsts))
        if not complete:
            break
    found.sort()
    return _pack([(p, -s) for s, _, p in found], complete)


def _pack(patterns, complete: bool) -> dict:
    codes, offsets, supports = array("i"), array("Q", [0]), array("Q")
    for pattern, support in patterns:
        for itemset in pattern:
            codes.append(-itemset[0])
            codes.extend(itemset[1:])
        offsets.append(len(codes))
        supports.append(support)
    return dict(codes=codes.tobytes(), offsets=offsets.tobytes(), supports=supports.tobytes(),
                complete=complete)


def cancel() -> None:
    _cancel.set()


def reset_cancel() -> None:
    _cancel.clear()


def progress() -> tuple[int, int]:
    return _state["progress"]


def merge_sorted(parts: list[dict]) -> dict:
    patterns = []
    for part in parts:
        codes = memoryview(part["codes"]).cast("i")
        offsets = memoryview(part["offsets"]).cast("Q")
        supports = memoryview(part["supports"]).cast("Q")
        for k in range(len(supports)):
            itemsets = _itemsets(list(codes[offsets[k]:offsets[k + 1]]))
            patterns.append((tuple(map(tuple, itemsets)), supports[k]))
    patterns.sort(key=lambda ps: (-ps[1], sum(map(len, ps[0])), ps[0]))
    return _pack(patterns, all(p["complete"] for p in parts))
