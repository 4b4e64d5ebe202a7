"""`mine()`: frequent sequential patterns in the user's own items, with their supports."""

from __future__ import annotations

import math
import numbers
import os
import sys
import time
from collections.abc import Iterable
from dataclasses import dataclass
from typing import Any, Literal

import quillex._engine as _engine
from quillex import _constraints, _kinds, _parallel, _run, _sequence_ids, _topk
from quillex._encoding import Sequences, encode
from quillex._support import MAX_COUNT, shown
from quillex._support import min_count as _min_count
from quillex.patterns import Patterns

Algorithm = Literal["auto", "prefix", "trie", "hybrid"]

# Each family's functions: the faster one on the datasets (docs/guide.md), then the one for
# data that needs 64 bits. LargeOstrel, which tries only the items that can still be
# frequent, is the faster of its family on nearly every case measured.
FAMILIES: dict[str, tuple[str, str]] = {
    "prefix": ("LargeOstrel", "LargeOstrel"),
    "trie": ("Corvane", "LargeCorvane"),
    "hybrid": ("Zentak", "LargeZentak"),
}
# Counts from here up (sequences, or items of the whole database, which bound the trie's
# nodes) overflow the 32-bit functions' counters and indices.
_WIDE_FROM = 2**31 - 1
# What `.algorithm` names when constraints are given: the prefix family's constrained search.
CONSTRAINED = "ConstrainedPrefix"
# What `.algorithm` names with top_k: the prefix family's top-k search (constraints or not).
TOPK = "TopKPrefix"


@dataclass(frozen=True)
class Shape:
    """What is known of a database before it is loaded."""

    n_sequences: int
    n_items: int  # item occurrences in all sequences
    min_count: int


def auto_family(shape: Shape) -> str:
    """The family that `algorithm="auto"` runs on a database of this shape.

    Measured on the benchmark datasets (docs/guide.md): prefix projection is the fastest
    except at thresholds below 0.2% of the sequences, where the trie's shared counting wins,
    and on very many sequences (a million sessions), whose common beginnings the trie stores
    once.
    """
    if shape.min_count * 500 < shape.n_sequences or shape.n_sequences >= 500_000:
        return "trie"
    return "prefix"


def choose_function(algorithm: str, shape: Shape) -> str:
    family = auto_family(shape) if algorithm == "auto" else algorithm
    narrow, wide = FAMILIES[family]
    return wide if max(shape.n_sequences, shape.n_items) >= _WIDE_FROM else narrow


def mine(data: str | os.PathLike[str] | bytes | Iterable[Iterable[Any]] | Sequences | Any,
         min_support: int | float | None = None, *, max_len: int | None = None,
         min_len: int = 1, min_gap: Any = None, max_gap: Any = None, max_span: Any = None,
         kind: _kinds.Kind = "all", top_k: int | None = None, sequence_ids: bool = False,
         algorithm: Algorithm = "auto", time_limit: float | None = None,
         progress: bool = False, n_jobs: int | None = 1) -> Patterns:
    """Mines every frequent sequential pattern of `data`, with its support.

    data
        A path (str, bytes or os.PathLike) of a sequence file: one sequence per line, tokens
        are signed integers, -x opens an itemset with item x and x adds item x to it; gzip-
        compressed when it starts as gzip data does. Every token must be wholly an integer
        (else ValueError naming the line); blank lines are not sequences. The file is read
        once, so a pipe or /dev/stdin works too.
        Or an iterable of sequences, each an iterable of itemsets: a list, tuple, set or
        frozenset is an itemset of hashable items, anything else (a str included) is one item
        on its own, so ``[["home", "search", "cart"], ...]`` works as written. An item
        repeated in an itemset counts once; bool items are refused. Every sequence counts
        toward a fractional `min_support`, empty ones included.
        A numpy array holds items, never codes: a 2-D array is rows of sequences, each value
        its own itemset; a 1-D array as a sequence is a sequence of one-item itemsets, and in
        a sequence it is one itemset. Items come back as Python objects (1, not
        np.int64(1)). A pyarrow list<list<...>> array or column (list<...>: one-item
        itemsets) is read without a Python step per item.
        Or a `quillex.Sequences`: what `quillex.from_events` makes of an event log (a
        DataFrame or Table itself is refused: pass it through `from_events`), or a slice of it.
    min_support
        An int from 1 to 2**63 - 1: the number of sequences that must contain a pattern. A
        float in (0, 1]: that fraction of the sequences, rounded up exactly (0.3 of 10
        sequences is 3). Required unless `top_k` is given, for which it is a floor.
    max_len, min_len
        Bounds on a pattern's number of items, from 1 to 2**63 - 1. `max_len` prunes the
        search, so a small one makes a run on a low threshold fast.
    min_gap, max_gap, max_span
        Constraints on the times of a pattern's occurrence (None: no constraint): between
        consecutive itemsets of the occurrence min_gap <= gap <= max_gap, and from its first
        itemset to its last at most max_span. A sequence supports a pattern when one of its
        occurrences obeys them all. An itemset's time is its position (0, 1, ...) in its
        sequence, so the values are ints, unless `data` is a `Sequences` with times: then
        numbers in the units of its time column, or timedeltas (datetime.timedelta,
        numpy.timedelta64, pandas.Timedelta) for datetimes. With positions, ``max_gap=1``
        asks for adjacent itemsets. Only the prefix family (``"auto"``, ``"prefix"``)
        mines with constraints; ``.algorithm`` is then "ConstrainedPrefix".
    kind
        "all" (default): every frequent pattern. Of the patterns F that "all" returns (same
        `min_support` and `max_len`, before `min_len`), "closed" keeps those that no other
        pattern of F contains with the same support, "maximal" those that no other pattern of
        F contains at all; `min_len` then filters what is kept. P is contained in Q when P's
        itemsets are subsets of Q's itemsets in the same order. Only the prefix family
        (``"auto"``, ``"prefix"``) mines them (``.algorithm`` is then "ClosedPrefix" or
        "MaximalPrefix"), and not with `min_gap`, `max_gap` or `max_span` (ValueError).
        ``.kind`` of the result says which ran.
    top_k
        An int k >= 1, or None. Of the patterns that the other options select (lengths,
        constraints, and `min_support` as a floor when given), keeps the k of highest support
        and every pattern tied with the k-th: more than k on a tie, fewer when fewer exist.
        ``.top_k`` is then k and ``.min_count`` the support of the k-th pattern (the floor
        when fewer than k exist: `min_support` as a count, else 1). The search raises its
        threshold as it finds patterns instead of mining at the floor. Only the prefix family
        (``"auto"``, ``"prefix"``) mines top k; ``.algorithm`` is then "TopKPrefix". A run
        stopped by `time_limit` returns the best patterns it found, with exact supports, but
        they need not be the top k.
    sequence_ids
        True keeps the supporting sequences of every pattern, collected while mining:
        ``result.sequence_ids(k)`` gives those of ``result[k]`` (positions in the input, or
        labels for a `Sequences` with labels), ``to_pandas()`` gets a ``sequence_ids`` column.
        They take 4 bytes per (pattern, sequence) pair, 8 from 2**32 sequences on: the sum of
        the supports tells the memory before a run. Only the prefix family keeps them
        (``"auto"`` then chooses it).
    algorithm
        "prefix", "trie", "hybrid" or "auto" (a rule on the data's shape, see docs/guide.md).
        Each runs its 32-bit function unless the data needs 64 bits.
    time_limit
        Wall seconds from the call, or None. When it runs out the patterns found so far are
        returned with ``.complete == False``; the search is depth-first, so those are the
        patterns below the first items it reached, not the shortest ones. Sorting them is
        budgeted inside the limit. With a condensed `kind` each pattern returned is in F
        with its exact support and is closed (maximal) in F, each tested against the whole
        database; the patterns not reached are missing.
    progress
        Show a progress bar (tqdm) over the frequent first items, each weighing its support.
    n_jobs
        Threads to mine with, by joblib's convention: 1 or None one, -1 every usable core
        (the process's CPU affinity, capped by a cgroup CPU quota), -2 all but one, and so on;
        0 is refused. With more than one, the database is loaded once, the threads sharing
        the load's passes over it, and the threads mine it together, each the patterns that
        begin with its share of the frequent items; the result is exactly that of one job, in
        the same order.

    Returns a `quillex.Patterns`: ``len()``, iteration over ``(pattern, support)``,
    ``.to_pandas()``, ``.complete``, ``.algorithm``, ``.n_sequences``, ``.elapsed``. Patterns
    are tuples of itemsets, each a tuple of items; the order is decreasing support, then fewer
    items, then the patterns' items (sorted order, or first appearance where items do not
    compare), the same for every algorithm.

    Ctrl-C stops a run within a second (KeyboardInterrupt), all of its threads included.
    Other threads run meanwhile, and calls from several threads run side by side.

    >>> r = quillex.mine([["a", "b", "c"], ["a", "c"], ["b", "c"]], 2)
    >>> list(r)[:3]
    [((('c',),), 3), ((('a',),), 2), ((('b',),), 2)]
    """
    start = time.monotonic()
    _refuse_dataframe(data)
    if algorithm not in FAMILIES and algorithm != "auto":
        raise ValueError(f"algorithm must be 'auto', 'prefix', 'trie' or 'hybrid', "
                         f"not {algorithm!r}")
    _check_lengths(min_len, max_len)
    k = _topk.check(top_k)
    if min_support is None and k is None:
        raise TypeError("min_support is required unless top_k is given")
    if k is not None and algorithm not in ("auto", "prefix"):
        raise ValueError(f"top_k is supported by algorithm 'prefix' (and 'auto', which "
                         f"chooses it), not {algorithm!r}")
    gaps = (min_gap, max_gap, max_span)
    if _constraints.given(gaps) and algorithm not in ("auto", "prefix"):
        raise ValueError(f"min_gap, max_gap and max_span are supported by algorithm 'prefix' "
                         f"(and 'auto', which chooses it), not {algorithm!r}")
    _kinds.check(kind, algorithm, _constraints.given(gaps))
    _sequence_ids.check(sequence_ids, algorithm)
    if k is not None:
        _topk.check_with(kind, sequence_ids)
    if sequence_ids:
        algorithm = "prefix"
    deadline = _deadline(start, time_limit)
    if not isinstance(progress, bool):
        raise TypeError(f"progress must be True or False, not {type(progress).__name__}")
    if min_support is not None:
        _min_count(min_support, 0)  # a wrong type or range fails before any work
    jobs = _parallel.resolve_jobs(n_jobs)

    # Whatever runs Python code (reading `data`, which may call mine() itself) happens before
    # the core starts.
    if isinstance(data, (str, bytes, os.PathLike)):
        path, encoded = _input_path(data), None
    else:
        path, encoded = None, data if isinstance(data, Sequences) else encode(data)
    # The load's passes gain nothing from more threads than there are cores to run them.
    load_threads = jobs if jobs == 1 else min(jobs, _parallel.load_threads())
    threshold = _topk.new_threshold(k) if k is not None else None
    job = _Job(path, encoded, min_support, algorithm, load_threads, threshold)
    options: dict[str, Any] = {"max_len": max_len or 0, "min_len": min_len}
    if sequence_ids:
        job.keep_ids(options)
    if _constraints.given(gaps):
        times = encoded.times if encoded is not None else None
        job.constrain(_constraints.core_values(gaps, times, _order_only(encoded)))
    if kind != "all":
        job.condense(kind)
    if threshold is not None:
        options["top_k"] = threshold
    bar = _progress_bar() if progress else None
    try:
        raw = _run.run(job.load, options, deadline=deadline, n_jobs=jobs, bar=bar)
    finally:
        if bar is not None:
            bar.close()
    if sequence_ids:
        raw = _sequence_ids.complete_raw(raw, options)
    min_count = job.min_count
    if threshold is not None:
        raw, min_count = _topk.cut(raw, threshold)
    return Patterns(raw, job.encoded.items if job.encoded is not None else None,
                    algorithm=job.function, n_sequences=job.n_sequences,
                    min_count=min_count, elapsed=time.monotonic() - start,
                    labels=job.encoded.labels if sequence_ids and job.encoded is not None
                    else None, min_len=min_len, kind=kind, top_k=k)


class _Job:
    """How one mine() call loads its input into the core.

    It records what it learns of the input (sequences, threshold, function) as it goes, so
    that a run stopped early still describes what it read.
    """

    def __init__(self, path: str | None, encoded: Sequences | None,
                 min_support: int | float | None, algorithm: str, threads: int = 1,
                 top_k: _engine.TopK | None = None) -> None:
        self.path, self.encoded = path, encoded
        self.threads = threads  # the load's passes over the arrays may use them too
        self.min_support, self.algorithm = min_support, algorithm
        self.n_sequences = encoded.n_sequences if encoded is not None else 0
        self.min_count = _floor(min_support, self.n_sequences)
        self.top_k = top_k  # the call's threshold, whose floor this sets
        self.function = (TOPK if top_k is not None
                         else FAMILIES["prefix" if algorithm == "auto" else algorithm][0])
        self.constraints: tuple[Any, Any, Any] | None = None
        self.kind = "all"
        self.options: dict[str, Any] | None = None

    def keep_ids(self, options: dict[str, Any]) -> None:
        """Asks the search for the supporting sequences: `options` (Database.mine's) get the
        ids' width once the number of sequences is known."""
        self.options = options

    def constrain(self, constraints: tuple[Any, Any, Any]) -> None:
        """Mines with these constraints, in the core's units, by the constrained search."""
        self.constraints = constraints
        self.function = TOPK if self.top_k is not None else CONSTRAINED

    def condense(self, kind: str) -> None:
        """Mines only the closed or maximal patterns, by the condensed search."""
        self.kind = kind
        self.function = _kinds.FUNCTIONS[kind]

    def load(self, control: _engine.Control) -> _engine.Database | dict[str, Any]:
        """The database loaded into the core, or the whole result of a run that ends first."""
        if control.cancelled:  # the time ran out before the run began: nothing is read
            return _empty(complete=False)
        try:
            if self.encoded is not None:
                n_items = len(self.encoded.codes)
                self._describe(n_items)
                if not n_items:
                    return _empty(complete=True)
                if control.cancelled:
                    return _empty(complete=False)
                # Only what is set: a load without times or constraints is called as before.
                extra = {"times": _constraints.core_times(self.encoded.times),
                         "constraints": self.constraints,
                         "kind": self.kind if self.kind != "all" else None}
                loaded = _engine.load_arrays(self.function, self.encoded.codes,
                                             self.encoded.offsets, self.min_count, control,
                                             threads=self.threads,
                                             **{k: v for k, v in extra.items() if v is not None})
            else:
                data = self._read(control)
                self.n_sequences = data.n_sequences
                self._describe(data.n_codes)
                if not data.n_codes:
                    return _empty(complete=True)
                if control.cancelled:
                    return _empty(complete=False)
                # The load takes the file's arrays over (or frees them once it is done).
                loaded = (data.load(self.function, self.min_count, control, threads=self.threads,
                                    kind=self.kind)
                          if self.constraints is None else
                          data.load(self.function, self.min_count, control,
                                    constraints=self.constraints))
            # A load stopped part-way holds only some sequences: mining them could report
            # a result as complete that is not.
            return loaded if loaded.complete else _empty(complete=False)
        except KeyboardInterrupt:
            # How the core's file passes answer a cancellation (signals reach only the main
            # thread, never this one): the run stopped before mining.
            return _empty(complete=False)

    def _read(self, control: _engine.Control) -> _engine.SequenceFile:
        """The file read once, strictly, into the core's arrays (normalised)."""
        path = self.path
        assert path is not None
        try:
            # In the file system's encoding: a name that is not valid text still opens.
            return _engine.read_file(os.fsencode(path), control)
        except ValueError as exc:
            raise ValueError(f"{path}: {exc}") from None

    def _describe(self, n_items: int) -> None:
        self.min_count = _floor(self.min_support, self.n_sequences)
        if self.options is not None:
            self.options["ids"] = _sequence_ids.width(self.n_sequences)
        if self.top_k is not None:
            self.top_k.set_floor(self.min_count)
            return
        if self.constraints is not None or self.kind != "all":
            return
        self.function = choose_function(self.algorithm,
                                        Shape(self.n_sequences, n_items, self.min_count))


def _floor(min_support: int | float | None, n_sequences: int) -> int:
    # Without min_support (top_k only) every pattern that occurs may be selected.
    return 1 if min_support is None else _min_count(min_support, n_sequences)


def _order_only(encoded: Sequences | None) -> bool:
    # A time column of another dtype orders the itemsets without measuring their distances.
    return encoded is not None and encoded.times is None and encoded.order_only


def _refuse_dataframe(data: object) -> None:
    # Iterating a DataFrame yields its column labels (or its columns), which would be read as
    # sequences. The libraries are only looked up: a caller holding a frame has imported them.
    frames = [(sys.modules.get("pandas"), "DataFrame"), (sys.modules.get("polars"), "DataFrame"),
              (sys.modules.get("polars"), "LazyFrame"), (sys.modules.get("pyarrow"), "Table")]
    if any(lib is not None and isinstance(data, getattr(lib, name)) for lib, name in frames):
        raise TypeError("mine() takes sequences, not a DataFrame: for an event log use "
                        "quillex.from_events(df, sequence=..., time=..., item=...) and pass "
                        "its result to mine()")


def _check_lengths(min_len: object, max_len: object) -> None:
    for name, value in (("min_len", min_len), ("max_len", max_len)):
        if value is None and name == "max_len":
            continue
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError(f"{name} must be an int, not {type(value).__name__}")
        if not 1 <= value <= MAX_COUNT:
            raise ValueError(f"{name} must be at least 1 and at most 2**63 - 1, "
                             f"got {shown(value)}")
    if max_len is not None and min_len > max_len:  # type: ignore[operator]
        raise ValueError(f"min_len ({min_len}) is greater than max_len ({max_len})")


def _deadline(start: float, time_limit: object) -> float | None:
    if time_limit is None:
        return None
    if isinstance(time_limit, bool) or not isinstance(time_limit, numbers.Real):
        raise TypeError(f"time_limit must be a number of seconds or None, not "
                        f"{type(time_limit).__name__}")
    try:
        seconds = float(time_limit)
    except OverflowError:
        raise ValueError(f"time_limit must be a positive number of seconds up to "
                         f"{sys.float_info.max:.6g} (math.inf or None: no limit), got "
                         f"{shown(time_limit)}") from None
    if math.isnan(seconds) or seconds <= 0:
        raise ValueError(f"time_limit must be a positive number of seconds, got "
                         f"{shown(time_limit)}")
    return None if math.isinf(seconds) else start + seconds


def _progress_bar() -> Any:
    try:
        from tqdm.auto import tqdm
    except ImportError:
        raise ImportError("progress=True needs tqdm: pip install tqdm "
                          "(or quillex[progress])") from None
    # Advanced by the first items' supports (see _run): the bar shows the share of the work
    # done and the first items as its postfix; its rate is the average since mining began.
    return tqdm(total=0, desc="mining", file=sys.stderr, smoothing=0,
                bar_format="{desc}: {percentage:3.0f}%|{bar}| {postfix} [{elapsed}<{remaining}]")


def _input_path(data: str | bytes | os.PathLike[Any]) -> str:
    path = os.fsdecode(os.fspath(data))
    if "\0" in path:
        raise ValueError("embedded null character in path")
    return path


def _empty(*, complete: bool) -> dict[str, Any]:
    return {"codes": b"", "offsets": bytes(8), "supports": b"", "complete": complete}
