"""Executor side: encoding sequences to item codes, routing them to group tasks, mining a group.

Everything here runs inside Spark's Python workers, so it lives in the installed package and
depends only on the plan the driver broadcasts.

Items become tokens before they get codes: the first copy of an item in an itemset is the item
itself, a k-th copy (k >= 2) is the pair (item, k). MLlib keeps repeated items inside an itemset
and reports patterns such as [[a, a]]; as tokens an itemset is a set again, and [[a, a]] is the
pattern {a, (a, 2)}, with the same support.
"""

from __future__ import annotations

from array import array
from collections.abc import Iterable, Iterator
from dataclasses import dataclass, field
import importlib
import os
import tempfile
from typing import Any

Token = Any  # an item (int or str) or a pair (item, k) for its k-th copy in one itemset


@dataclass(frozen=True)
class Task:
    """One group task: patterns whose first code is in `first_codes`.

    With `split_code` set, the task mines the projection on that code (see `project`), and
    `first_codes` are codes of the projection: the second items of the patterns it reports.
    """
    first_codes: tuple[int, ...]
    max_len: int
    split_code: int = 0


@dataclass
class Plan:
    tokens: list[Token]       # code c (1-based) stands for tokens[c - 1]
    has_copies: bool          # some frequent token is a repeated copy, (item, k)
    min_count: int
    function: str             # the quillex miner the tasks load the data with
    tasks: list[Task] = field(default_factory=list)
    task_of: list[int] = field(default_factory=list)   # by code: its group task, or -1 if split
    splits: dict[int, list[int]] = field(default_factory=dict)  # split code -> task by projected code


def itemset_tokens(itemset: list) -> list[Token]:
    if len(itemset) < 2 or len(set(itemset)) == len(itemset):
        return itemset
    seen: dict = {}
    out = []
    for x in itemset:
        k = seen[x] = seen.get(x, 0) + 1
        out.append(x if k == 1 else (x, k))
    return out


def count_tokens(rows: Iterable[list[list]]) -> Iterator[tuple[Token, list[int]]]:
    """Per token: [sequences containing it, item occurrences from its first itemset to the end]."""
    stats: dict[Token, list[int]] = {}
    for seq in rows:
        sets = [itemset_tokens(s) for s in seq]
        remaining = sum(map(len, sets))
        seen: set = set()
        for s in sets:
            for t in s:
                if t not in seen:
                    seen.add(t)
                    st = stats.get(t)
                    if st is None:
                        stats[t] = [1, remaining]
                    else:
                        st[0] += 1
                        st[1] += remaining
            remaining -= len(s)
    yield from stats.items()


def add_pairs(a: list[int], b: list[int]) -> list[int]:
    return [a[0] + b[0], a[1] + b[1]]


class Encoder:
    """Turns a sequence of itemsets into itemsets of frequent codes, each sorted, none empty."""

    def __init__(self, plan: Plan):
        self.code_of = {t: c for c, t in enumerate(plan.tokens, 1)}
        self.has_copies = plan.has_copies

    def __call__(self, seq: list[list]) -> list[list[int]]:
        get = self.code_of.get
        out = []
        for s in seq:
            if self.has_copies:
                s = itemset_tokens(s)
            cs = [c for c in map(get, s) if c]
            if len(cs) > 1:
                cs = sorted(set(cs))  # set: repeats whose copies are infrequent
            if cs:
                out.append(cs)
        return out


def project(enc: list[list[int]], x: int, m: int) -> list[list[int]]:
    """The sequence as seen by the patterns that start with code `x`, for mining their rest.

    From the first itemset holding x on; there, only the items after x remain, as codes shifted
    by m ("same itemset as x"). Every later itemset holding x also gets its items after x as
    shifted codes, since a pattern's first itemset may match any itemset holding x. A pattern
    <(x A1) A2 ...> of the sequence is then <(A1 + m) A2 ...> of the projection (or <A2 ...>
    when A1 is empty) with the same support; projected patterns of any other shape are dropped
    after mining (`unproject`).
    """
    j0 = next(j for j, cs in enumerate(enc) if x in cs)
    out = []
    first = [c + m for c in enc[j0] if c > x]
    if first:
        out.append(first)
    for cs in enc[j0 + 1:]:
        if len(cs) > 1 and x in cs:
            cs = cs + [c + m for c in cs if c > x]
        out.append(cs)
    return out


def route(enc: list[list[int]], task_of: list[int]) -> Iterator[tuple[int, bytes]]:
    """(task, suffix) for each task with a first code in the sequence: the suffix from the
    first itemset that holds one of the task's codes, as signed codes (-c opens an itemset)."""
    signed: list[int] = []
    first: dict[int, int] = {}
    for cs in enc:
        start = len(signed)
        signed.append(-cs[0])
        signed.extend(cs[1:])
        for c in cs:
            t = task_of[c]
            if t >= 0 and t not in first:
                first[t] = start
    for t, start in first.items():
        yield t, array("i", signed[start:]).tobytes()


def route_partition(rows: Iterable[list[list]], plan: Plan) -> Iterator[tuple[int, bytes]]:
    encode = Encoder(plan)
    m = len(plan.tokens)
    for seq in rows:
        enc = encode(seq)
        if not enc:
            continue
        yield from route(enc, plan.task_of)
        if plan.splits:
            present = {c for cs in enc for c in cs if c in plan.splits}
            for x in sorted(present):
                proj = project(enc, x, m)
                if proj:
                    yield from route(proj, plan.splits[x])


def projected_stats(rows: Iterable[list[list]], plan: Plan) -> Iterator[tuple[tuple[int, int], list[int]]]:
    """count_tokens over the projections on each split code: ((split code, projected code), stats)."""
    encode = Encoder(plan)
    m = len(plan.tokens)
    stats: dict[tuple[int, int], list[int]] = {}
    for seq in rows:
        enc = encode(seq)
        present = {c for cs in enc for c in cs if c in plan.splits}
        for x in present:
            proj = project(enc, x, m)
            remaining = sum(map(len, proj))
            seen: set[int] = set()
            for cs in proj:
                for c in cs:
                    if c not in seen:
                        seen.add(c)
                        st = stats.get((x, c))
                        if st is None:
                            stats[(x, c)] = [1, remaining]
                        else:
                            st[0] += 1
                            st[1] += remaining
                remaining -= len(cs)
    yield from stats.items()


def _engine_module(engine: Any) -> Any:
    return engine if engine is not None else importlib.import_module("quillex._engine")


def mine_task(index: int, records: Iterable[tuple[int, bytes]], plan: Plan,
              engine: Any = None) -> Iterator[tuple[list[list], int]]:
    """Mines the sequences routed to task `index`; yields (pattern as lists of items, support)."""
    payloads = [p for _, p in records]
    if not payloads:
        return
    task = plan.tasks[index]
    eng = _engine_module(engine)
    codes = array("i")
    offsets = array("q", [0])
    for p in payloads:
        codes.frombytes(p)
        offsets.append(len(codes))
    del payloads
    fd, path = tempfile.mkstemp(prefix="quillex-group-", suffix=".txt")
    os.close(fd)
    try:
        eng.write_sequences(path, codes, offsets)
        del codes, offsets
        eng.load(plan.function, path, plan.min_count)
    finally:
        os.unlink(path)
    res = eng.mine(max_len=task.max_len, first_items=list(task.first_codes))
    if not res["complete"]:
        raise RuntimeError("the group's mining stopped before it finished")
    yield from decode(res, plan, task)


def decode(res: dict, plan: Plan, task: Task) -> Iterator[tuple[list[list], int]]:
    codes = array("i")
    codes.frombytes(res["codes"])
    offsets = array("Q")
    offsets.frombytes(res["offsets"])
    supports = array("Q")
    supports.frombytes(res["supports"])
    tokens = plan.tokens
    m = len(tokens)
    x = task.split_code
    for k in range(len(supports)):
        sets: list[list[int]] = []
        for c in codes[offsets[k]:offsets[k + 1]]:
            if c < 0:
                sets.append([-c])
            else:
                sets[-1].append(c)
        if x:
            sets = unproject(sets, x, m)
            if sets is None:
                continue
        pattern = [[tokens[c - 1] for c in s] for s in sets]
        if plan.has_copies:
            pattern = items_of(pattern)
            if pattern is None:
                continue
        yield pattern, int(supports[k])


def unproject(sets: list[list[int]], x: int, m: int) -> list[list[int]] | None:
    """The pattern of the sequences for a pattern of their projections on x, or None when the
    projected pattern stands for none (shifted codes outside its first itemset, or mixed)."""
    head = sets[0]
    shifted = [c > m for c in head]
    if any(c > m for s in sets[1:] for c in s) or (any(shifted) and not all(shifted)):
        return None
    if shifted[0]:
        return [[x] + [c - m for c in head]] + sets[1:]
    return [[x]] + sets


def items_of(pattern: list[list[Token]]) -> list[list] | None:
    """Items of a pattern of tokens; None unless each k-th copy comes with copies 1..k-1 (a set
    of tokens that is not a multiset of items, whose patterns are found through the other)."""
    out = []
    for s in pattern:
        present = set(s)
        items = []
        for t in s:
            if isinstance(t, tuple):
                item, k = t
                if (item if k == 2 else (item, k - 1)) not in present:
                    return None
                items.append(item)
            else:
                items.append(t)
        out.append(items)
    return out
