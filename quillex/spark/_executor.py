"""Executor side: encoding sequences to item codes, routing them to group tasks, mining a group.

Everything here runs inside Spark's Python workers, so it lives in the installed package and
depends only on the plan the driver broadcasts. Sequences arrive as Arrow batches and are
encoded and routed with numpy, a batch at a time; only repeated items inside an itemset and
sequences holding a split first item go through Python one sequence at a time.

Items become tokens before they get codes: the first copy of an item in an itemset is the item
itself, a k-th copy (k >= 2) is the pair (item, k). MLlib keeps repeated items inside an itemset
and reports patterns such as [[a, a]]; as tokens an itemset is a set again, and [[a, a]] is the
pattern {a, (a, 2)}, with the same support.
"""

from __future__ import annotations

from collections.abc import Iterable, Iterator
from dataclasses import dataclass, field
from typing import Any

Token = Any  # an item (int or str) or a pair (item, k) for its k-th copy in one itemset

# Codes a routed chunk may hold before it is sent on, to bound a worker's memory.
CHUNK_CODES = 1 << 22
# Patterns per output batch.
OUTPUT_BATCH = 1 << 16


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
    item_type: str            # the items' Spark type, as simpleString() gives it
    has_copies: bool          # some itemset repeats an item
    min_count: int
    function: str             # the quillex miner the tasks load their data with
    tasks: list[Task] = field(default_factory=list)
    task_of: list[int] = field(default_factory=list)   # by code: its group task, or -1 if split
    splits: dict[int, list[int]] = field(default_factory=dict)  # split code -> task by projected code
    keys: list[int] = field(default_factory=list)  # by task: the key that sends it to its partition


def murmur3_int(value: int, seed: int = 42) -> int:
    """Spark's hash() of an int column (32-bit Murmur3, seed 42), which hash partitioning uses."""
    m = 0xFFFFFFFF
    k1 = (value & m) * 0xCC9E2D51 & m
    k1 = ((k1 << 15) | (k1 >> 17)) & m
    k1 = k1 * 0x1B873593 & m
    h1 = seed ^ k1
    h1 = ((h1 << 13) | (h1 >> 19)) & m
    h1 = (h1 * 5 + 0xE6546B64) & m
    h1 ^= 4
    h1 ^= h1 >> 16
    h1 = h1 * 0x85EBCA6B & m
    h1 ^= h1 >> 13
    h1 = h1 * 0xC2B2AE35 & m
    h1 ^= h1 >> 16
    return h1 - (1 << 32) if h1 >= 1 << 31 else h1


def partition_keys(n: int) -> list[int]:
    """For each of n partitions, an int that Spark's repartition(n, key) sends there, so that
    each task gets a partition of its own (hashing the task numbers would put some together)."""
    keys = [-1] * n
    left, k = n, 0
    while left:
        p = murmur3_int(k) % n
        if keys[p] < 0:
            keys[p] = k
            left -= 1
        k += 1
    return keys


ARROW_TYPES = {"tinyint": "int8", "smallint": "int16", "int": "int32", "bigint": "int64",
               "string": "string"}


def arrow_items(plan: Plan, of_tokens: bool):
    """The tokens (for lookups) or their items (for output) as an Arrow array of the item type."""
    import pyarrow as pa
    values = plan.tokens if of_tokens else [t[0] if isinstance(t, tuple) else t for t in plan.tokens]
    return pa.array(values, type=getattr(pa, ARROW_TYPES[plan.item_type])())


# ---------------------------------------------------------------------------------------
# Tokens and counting (for inputs that repeat items inside itemsets)


def itemset_tokens(itemset: list) -> list[Token]:
    if len(itemset) < 2 or len(set(itemset)) == len(itemset):
        return itemset
    seen: dict = {}
    out = []
    for x in itemset:
        k = seen[x] = seen.get(x, 0) + 1
        out.append(x if k == 1 else (x, k))
    return out


def count_tokens(sequences: Iterable[list[list]]) -> dict[Token, list[int]]:
    """Per token: [sequences holding it, their item occurrences]."""
    stats: dict[Token, list[int]] = {}
    for seq in sequences:
        sets = [itemset_tokens(s) for s in seq]
        size = sum(map(len, sets))
        for t in {t for s in sets for t in s}:
            st = stats.get(t)
            if st is None:
                stats[t] = [1, size]
            else:
                st[0] += 1
                st[1] += size
    return stats


def count_token_batches(batches, item_type: str):
    """count_tokens over Arrow batches of sequences; rows (item, copy, support, size)."""
    import pyarrow as pa
    stats: dict[Token, list[int]] = {}
    for batch in batches:
        for t, (n, size) in count_tokens(batch.column(0).to_pylist()).items():
            st = stats.setdefault(t, [0, 0])
            st[0] += n
            st[1] += size
    keys = list(stats)
    yield pa.RecordBatch.from_arrays([
        pa.array([t[0] if isinstance(t, tuple) else t for t in keys],
                 getattr(pa, ARROW_TYPES[item_type])()),
        pa.array([t[1] if isinstance(t, tuple) else 1 for t in keys], pa.int32()),
        pa.array([stats[t][0] for t in keys], pa.int64()),
        pa.array([stats[t][1] for t in keys], pa.int64()),
    ], names=["item", "copy", "support", "size"])


# ---------------------------------------------------------------------------------------
# Encoding: a batch of sequences as one array of signed codes (-c opens an itemset), itemsets
# sorted and without repeats, infrequent items and empty itemsets dropped.


@dataclass
class Encoded:
    signed: Any      # int32 signed codes of all sequences of the batch, one after the other
    seq_id: Any      # the sequence (row in the batch) each code belongs to
    set_start: Any   # position of the first code of each code's itemset
    seq_end: Any     # by sequence: position after its last code

    def sequence(self, s: int) -> list[list[int]]:
        import numpy as np
        lo, hi = np.searchsorted(self.seq_id, [s, s + 1])
        sets: list[list[int]] = []
        for c in self.signed[lo:hi].tolist():
            if c < 0:
                sets.append([-c])
            else:
                sets[-1].append(c)
        return sets


def _encoded(code, set_id, seq_of_set, n_seq: int) -> Encoded:
    """Encoded from codes (0: dropped) with their itemset and each itemset's sequence."""
    import numpy as np
    keep = code > 0
    code, set_id = code[keep], set_id[keep]
    if len(set_id) > 1 and (set_id[1:] == set_id[:-1]).any():  # some itemset has several items
        order = np.lexsort((code, set_id))
        code, set_id = code[order], set_id[order]
        repeat = np.zeros(len(code), bool)
        repeat[1:] = (code[1:] == code[:-1]) & (set_id[1:] == set_id[:-1])
        code, set_id = code[~repeat], set_id[~repeat]
    n = len(code)
    start = np.ones(n, bool)
    start[1:] = set_id[1:] != set_id[:-1]
    signed = np.where(start, -code, code).astype(np.int32)
    seq_id = seq_of_set[set_id]
    set_start = np.maximum.accumulate(np.where(start, np.arange(n), 0)) if n else np.zeros(0, np.int64)
    seq_end = np.searchsorted(seq_id, np.arange(n_seq), side="right")
    return Encoded(signed, seq_id, set_start, seq_end)


def encode_batch(col, plan: Plan, lookup) -> Encoded:
    """Encodes an Arrow column of sequences (list<list<item>>, no nulls)."""
    import numpy as np
    import pyarrow.compute as pc
    n_seq = len(col)
    sets_per_seq = pc.list_value_length(col).to_numpy(zero_copy_only=False).astype(np.int64)
    seq_of_set = np.repeat(np.arange(n_seq), sets_per_seq)
    if plan.has_copies:  # tokens need the itemset's items in order: one itemset at a time
        code_of = {t: c for c, t in enumerate(plan.tokens, 1)}
        codes, set_ids = [], []
        for i, s in enumerate(col.flatten().to_pylist()):
            for t in itemset_tokens(s):
                codes.append(code_of.get(t, 0))
                set_ids.append(i)
        return _encoded(np.array(codes, np.int32), np.array(set_ids, np.int64), seq_of_set, n_seq)
    inner = col.flatten()
    items_per_set = pc.list_value_length(inner).to_numpy(zero_copy_only=False).astype(np.int64)
    code = pc.index_in(inner.flatten(), value_set=lookup).fill_null(-1)
    code = code.to_numpy(zero_copy_only=False).astype(np.int32) + 1
    set_id = np.repeat(np.arange(len(items_per_set)), items_per_set)
    return _encoded(code, set_id, seq_of_set, n_seq)


# ---------------------------------------------------------------------------------------
# Routing


def project(enc: list[list[int]], x: int, m: int) -> list[list[int]]:
    """The sequence as seen by the patterns whose first item is code `x`, to mine their rest.

    From the first itemset holding x on; there, only the codes after x remain, shifted by m
    ("in x's itemset"). Every later itemset holding x also gets its codes after x, shifted,
    since a pattern's first itemset may match any itemset holding x. A pattern <(x A1) A2 ...>
    of the sequence is then <(A1 + m) A2 ...> of the projection (<A2 ...> when A1 is empty),
    with the same support; projected patterns of any other shape stand for nothing
    (`unproject`).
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


class Router:
    """Collects, per task, the suffixes routed to it: (task, codes, sequence lengths) chunks."""

    def __init__(self, plan: Plan):
        import numpy as np
        self.plan = plan
        self.task_of = np.asarray(plan.task_of, np.int32)
        self.split = np.zeros(len(plan.task_of), bool)
        self.split[list(plan.splits)] = True
        self.parts: dict[int, tuple[list, list, int]] = {}

    def _add(self, task: int, codes, lengths) -> Iterator[tuple[int, bytes, bytes]]:
        cs, ls, n = self.parts.setdefault(task, ([], [], 0))
        cs.append(codes)
        ls.append(lengths)
        n += len(codes)
        self.parts[task] = (cs, ls, n)
        if n >= CHUNK_CODES:
            yield self._take(task)

    def _take(self, task: int) -> tuple[int, bytes, bytes]:
        import numpy as np
        cs, ls, _ = self.parts.pop(task)
        return (task, np.concatenate(cs).astype(np.int32).tobytes(),
                np.concatenate(ls).astype(np.int64).tobytes())

    def route(self, enc: Encoded) -> Iterator[tuple[int, bytes, bytes]]:
        """Each sequence to each task with a first code in it, from the first itemset holding
        one of the task's codes on."""
        import numpy as np
        code = np.abs(enc.signed)
        task = self.task_of[code]
        for t in np.unique(task[task >= 0]).tolist():
            pos = np.flatnonzero(task == t)
            seqs, first = np.unique(enc.seq_id[pos], return_index=True)
            begin = enc.set_start[pos[first]]
            lengths = enc.seq_end[seqs] - begin
            offsets = np.concatenate(([0], np.cumsum(lengths)))
            idx = np.arange(offsets[-1]) + np.repeat(begin - offsets[:-1], lengths)
            yield from self._add(t, enc.signed[idx], lengths)
        if self.plan.splits:
            m = len(self.plan.tokens)
            for s in np.unique(enc.seq_id[self.split[code]]).tolist():
                seq = enc.sequence(s)
                for x in sorted({c for cs in seq for c in cs if self.split[c]}):
                    yield from self._route_one(project(seq, x, m), self.plan.splits[x])

    def _route_one(self, seq: list[list[int]], task_of: list[int]):
        import numpy as np
        signed: list[int] = []
        first: dict[int, int] = {}
        for cs in seq:
            start = len(signed)
            signed.append(-cs[0])
            signed.extend(cs[1:])
            for c in cs:
                t = task_of[c]
                if t >= 0 and t not in first:
                    first[t] = start
        for t, start in first.items():
            yield from self._add(t, np.array(signed[start:], np.int32),
                                 np.array([len(signed) - start], np.int64))

    def flush(self) -> Iterator[tuple[int, bytes, bytes]]:
        for task in sorted(self.parts):
            yield self._take(task)


def route_batches(batches, plan: Plan):
    """mapInArrow: sequences in, (task, codes, lengths) chunks out."""
    import pyarrow as pa
    lookup = None if plan.has_copies else arrow_items(plan, of_tokens=True)
    router = Router(plan)

    def out(rows):
        return pa.RecordBatch.from_arrays(
            [pa.array([r[0] for r in rows], pa.int32()),
             pa.array([plan.keys[r[0]] for r in rows], pa.int32()),
             pa.array([r[1] for r in rows], pa.binary()),
             pa.array([r[2] for r in rows], pa.binary())], names=["task", "key", "codes", "lengths"])

    for batch in batches:
        if batch.num_rows:
            rows = list(router.route(encode_batch(batch.column(0), plan, lookup)))
            if rows:
                yield out(rows)
    rows = list(router.flush())
    if rows:
        yield out(rows)


def projected_stats_batches(batches, plan: Plan):
    """mapInArrow: count_tokens over the projections on each split code:
    rows (split code, projected code, support, size)."""
    import numpy as np
    import pyarrow as pa
    lookup = None if plan.has_copies else arrow_items(plan, of_tokens=True)
    m = len(plan.tokens)
    split = np.zeros(len(plan.task_of), bool)
    split[list(plan.splits)] = True
    stats: dict[tuple[int, int], list[int]] = {}
    for batch in batches:
        if not batch.num_rows:
            continue
        enc = encode_batch(batch.column(0), plan, lookup)
        for s in np.unique(enc.seq_id[split[np.abs(enc.signed)]]).tolist():
            seq = enc.sequence(s)
            for x in {c for cs in seq for c in cs if split[c]}:
                for c, (n, size) in count_tokens([project(seq, x, m)]).items():
                    st = stats.setdefault((x, c), [0, 0])
                    st[0] += n
                    st[1] += size
    keys = list(stats)
    yield pa.RecordBatch.from_arrays([
        pa.array([k[0] for k in keys], pa.int32()), pa.array([k[1] for k in keys], pa.int32()),
        pa.array([stats[k][0] for k in keys], pa.int64()),
        pa.array([stats[k][1] for k in keys], pa.int64())],
        names=["split", "code", "support", "size"])


# ---------------------------------------------------------------------------------------
# Mining


def mine_batches(batches, plan: Plan):
    """mapInArrow: the chunks routed to this partition's task(s) in, (sequence, freq) out."""
    import numpy as np
    parts: dict[int, tuple[list, list]] = {}
    for batch in batches:
        for t, c, ln in zip(*(batch.column(name).to_pylist() for name in ("task", "codes", "lengths"))):
            cs, ls = parts.setdefault(t, ([], []))
            cs.append(np.frombuffer(c, np.int32))
            ls.append(np.frombuffer(ln, np.int64))
    items = arrow_items(plan, of_tokens=False)
    for t in sorted(parts):
        cs, ls = parts.pop(t)
        codes = np.concatenate(cs)
        offsets = np.concatenate(([0], np.cumsum(np.concatenate(ls)))).astype(np.int64)
        del cs, ls
        res = mine_group(codes, offsets, plan, plan.tasks[t])
        del codes, offsets
        yield from output_batches(*decode(res, plan, plan.tasks[t]), items)


def mine_group(codes, offsets, plan: Plan, task: Task) -> dict:
    """Loads the group's sequences into the core from their arrays and mines the patterns
    whose first item is one of the task's codes."""
    from quillex import _engine as eng
    control = eng.Control()
    db = eng.load_arrays(plan.function, codes, offsets, plan.min_count, control)
    res = db.mine(control, max_len=task.max_len, first_items=list(task.first_codes), consume=True)
    if not res["complete"]:
        raise RuntimeError("the mining of a group stopped before it finished")
    return res


def decode(res: dict, plan: Plan, task: Task):
    """The mined patterns as (signed codes, pattern offsets, supports) of the input's codes:
    projected patterns mapped back, and patterns that stand for nothing dropped."""
    import numpy as np
    codes = np.frombuffer(res["codes"], np.int32)
    offsets = np.frombuffer(res["offsets"], np.uint64).astype(np.int64)
    supports = np.frombuffer(res["supports"], np.uint64).astype(np.int64)
    if not task.split_code and not plan.has_copies:
        return codes, offsets, supports
    m = len(plan.tokens)
    out_codes: list[int] = []
    out_offsets = [0]
    out_supports = []
    for k in range(len(supports)):
        p = codes[offsets[k]:offsets[k + 1]].tolist()
        if task.split_code:
            p = unproject(p, task.split_code, m)
            if p is None:
                continue
        if plan.has_copies and not whole_copies(p, plan.tokens):
            continue
        out_codes.extend(p)
        out_offsets.append(len(out_codes))
        out_supports.append(supports[k])
    return (np.array(out_codes, np.int32), np.array(out_offsets, np.int64),
            np.array(out_supports, np.int64))


def unproject(p: list[int], x: int, m: int) -> list[int] | None:
    """The pattern of the sequences (signed codes) for pattern p of their projections on x, or
    None when p stands for none: shifted codes outside its first itemset, or mixed there."""
    head = 1
    while head < len(p) and p[head] > 0:
        head += 1
    shifted = [abs(c) > m for c in p[:head]]
    if any(abs(c) > m for c in p[head:]) or (any(shifted) and not all(shifted)):
        return None
    if shifted[0]:
        return [-x] + [abs(c) - m for c in p[:head]] + p[head:]
    return [-x] + p


def whole_copies(p: list[int], tokens: list[Token]) -> bool:
    """Whether each k-th copy of an item in a pattern's itemset comes with copies 1..k-1; a
    pattern that skips one is found, with the same support, as the one that does not."""
    sets: list[set] = []
    for c in p:
        if c < 0:
            sets.append(set())
        sets[-1].add(tokens[abs(c) - 1])
    for s in sets:
        for t in s:
            if isinstance(t, tuple) and (t[0] if t[1] == 2 else (t[0], t[1] - 1)) not in s:
                return False
    return True


def output_batches(codes, offsets, supports, items):
    """Arrow batches (sequence: list<list<item>>, freq: int64) of decoded patterns."""
    import numpy as np
    import pyarrow as pa
    for lo in range(0, len(supports), OUTPUT_BATCH):
        hi = min(lo + OUTPUT_BATCH, len(supports))
        c = codes[offsets[lo]:offsets[hi]]
        starts = c < 0
        inner_offsets = np.append(np.flatnonzero(starts), len(c)).astype(np.int32)
        inner = pa.ListArray.from_arrays(pa.array(inner_offsets),
                                         items.take(pa.array(np.abs(c) - 1)))
        sets_before = np.concatenate(([0], np.cumsum(starts)))
        outer_offsets = sets_before[offsets[lo:hi + 1] - offsets[lo]].astype(np.int32)
        outer = pa.ListArray.from_arrays(pa.array(outer_offsets), inner)
        yield pa.RecordBatch.from_arrays([outer, pa.array(supports[lo:hi], pa.int64())],
                                         names=["sequence", "freq"])
