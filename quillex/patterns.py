"""`Patterns`: the result of `quillex.mine`, decoded into the user's items on demand."""

from __future__ import annotations

import operator
from array import array
from collections.abc import Iterator, Sequence
from typing import TYPE_CHECKING, Any

from quillex import _sequence_ids
from quillex._encoding import decode_pattern

if TYPE_CHECKING:
    import pandas as pd

Pattern = tuple[tuple[Any, ...], ...]


class Patterns:
    """The frequent patterns that `quillex.mine` found, with their supports.

    Holds the core's flat buffers (one int32 code per item of every pattern, the patterns'
    boundaries and supports) and builds Python objects only when they are read.

    - ``len(result)``: the number of patterns.
    - ``for pattern, support in result``: each pattern is a tuple of itemsets, each itemset a
      tuple of the user's items; the support is the number of sequences that contain it.
    - ``result[k]``: the k-th ``(pattern, support)``.
    - ``result.to_pandas()``: a DataFrame with columns ``pattern``, ``support``, ``frequency``
      (support over the number of sequences) and ``length`` (number of items).

    Order: decreasing support, then fewer items first, then by the patterns' items itemset by
    itemset (Python's order on the tuples), items compared by their sorted order, or by their
    first appearance in the data where they cannot be compared. The order does not depend on
    the algorithm.

    Attributes: ``complete`` (False when the time limit stopped mining early: the patterns are
    those found so far), ``algorithm`` (the function that ran, e.g. ``"LargeOstrel"``),
    ``n_sequences``, ``min_count`` (the support threshold as a number of sequences),
    ``elapsed`` (wall seconds of the whole call), ``kind`` (``"all"``, ``"closed"`` or
    ``"maximal"``: which patterns were asked for) and ``top_k`` (the k asked for, else None;
    ``min_count`` is then the support of the k-th pattern).

    With ``mine(..., sequence_ids=True)`` the result also keeps the supporting sequences of
    every pattern (4 bytes per pattern and sequence, 8 from 2**32 sequences on, in one flat
    buffer):

    - ``result.sequence_ids(k)``: those of ``result[k]``, in increasing order of position: an
      int64 numpy array of positions in the input (0-based; in a file, blank lines are not
      sequences), or the labels of a `Sequences` that has them (``from_events``).
    - ``to_pandas()`` gets a ``sequence_ids`` column holding those arrays.

    ``result.rules(min_confidence)``: the sequential rules X => Y that split each pattern at an
    itemset boundary, with support, confidence and lift, as a DataFrame (see its docstring).
    """

    __slots__ = ("_codes", "_offsets", "_supports", "_items", "_singles", "complete",
                 "algorithm", "n_sequences", "min_count", "elapsed", "_ids", "_id_starts",
                 "_labels", "_min_len", "kind", "top_k")

    def __init__(self, raw: dict[str, Any], items: Sequence[Any] | None, *, algorithm: str,
                 n_sequences: int, min_count: int, elapsed: float, labels: Any = None,
                 min_len: int = 1, kind: str = "all",
                 top_k: int | None = None) -> None:
        self._codes = memoryview(raw["codes"]).cast("i")
        self._offsets = memoryview(raw["offsets"]).cast("Q")
        self._supports = memoryview(raw["supports"]).cast("Q")
        self._items = items  # items[x - 1] is the user's item of code x; None: x itself
        self._singles: dict[int, tuple[Any]] | None = None
        self.complete: bool = bool(raw["complete"])
        self.algorithm = algorithm
        self.n_sequences = n_sequences
        self.min_count = min_count
        self.elapsed = elapsed
        # The supporting sequences, when kept: as many per pattern as its support.
        ids = raw.get("ids")
        self._ids = (None if ids is None else
                     memoryview(ids).cast("B").cast("I" if raw["id_width"] == 4 else "Q"))
        self._id_starts: Any = None
        self._labels = labels  # the input's labels by position, or None
        self._min_len = min_len
        self.kind = kind
        self.top_k = top_k

    def __len__(self) -> int:
        return len(self._supports)

    def _single_itemsets(self) -> dict[int, tuple[Any]]:
        # Most patterns are series of one-item itemsets: one shared tuple per opening code.
        if self._singles is None:
            items = self._items
            self._singles = {c: ((items[-c - 1] if items is not None else -c),)
                             for c in set(self._codes) if c < 0}
        return self._singles

    def _decode(self, lo: int, hi: int) -> Pattern:
        seg = self._codes[lo:hi].tolist()
        if max(seg) < 0:
            return tuple(map(self._single_itemsets().__getitem__, seg))
        return decode_pattern(seg, self._items)

    def __iter__(self) -> Iterator[tuple[Pattern, int]]:
        offsets, supports, decode = self._offsets, self._supports, self._decode
        for k in range(len(supports)):
            yield decode(offsets[k], offsets[k + 1]), supports[k]

    def _index(self, k: int) -> int:
        n = len(self)
        try:
            k = operator.index(k)
        except TypeError:
            raise TypeError(f"Patterns indices must be integers, not {type(k).__name__}") from None
        if k < 0:
            k += n
        if not 0 <= k < n:
            raise IndexError("pattern index out of range")
        return k

    def __getitem__(self, k: int) -> tuple[Pattern, int]:
        k = self._index(k)
        return self._decode(self._offsets[k], self._offsets[k + 1]), self._supports[k]

    def _starts(self) -> Any:
        if self._id_starts is None:
            self._id_starts = _sequence_ids.starts(self._supports)
        return self._id_starts

    def sequence_ids(self, k: int) -> Any:
        """The sequences that support ``result[k]`` (negative k counts from the end), in
        increasing order of position: an int64 numpy array of their positions in the input
        (0-based), or of their labels when the input had labels (``from_events``).

        Raises ValueError when the result was mined without ``sequence_ids=True``.
        """
        if self._ids is None:
            raise ValueError(_sequence_ids.NOT_KEPT)
        k = self._index(k)
        starts = self._starts()
        ids = _sequence_ids.as_array(self._ids)[starts[k]:starts[k + 1]]
        return _sequence_ids.named(ids, self._labels)

    def rules(self, min_confidence: float = 0.0) -> pd.DataFrame:
        """Sequential rules X => Y: for every pattern P with two or more itemsets and every
        split of P into a prefix X and a suffix Y at an itemset boundary, a row with
        ``antecedent`` (X), ``consequent`` (Y), ``support`` (that of P), ``confidence``
        (support(P) / support(X)) and ``lift`` (confidence * n_sequences / support(Y)), kept
        when its confidence is at least `min_confidence` (in [0, 1]).

        Rows come in decreasing confidence, then decreasing support, then the patterns' order,
        then shorter antecedent first. X and Y support every sequence P does, so they are in
        the result; a result that may lack them is refused (ValueError): one mined with
        ``min_len`` above 1, or stopped by the time limit.
        """
        from quillex._rules import rules

        return rules(self, min_confidence)

    def __reduce__(self) -> tuple[Any, ...]:
        # The buffers travel as arrays, which pickle portably (byte order included) where
        # memoryviews do not pickle at all; the decoding cache is rebuilt on demand.
        return (_restore, (_array(self._codes), _array(self._offsets),
                           _array(self._supports), self._items, self.complete,
                           self.algorithm, self.n_sequences, self.min_count, self.elapsed,
                           None if self._ids is None else _array(self._ids), self._labels,
                           self._min_len, self.kind, self.top_k))

    def __repr__(self) -> str:
        state = "complete" if self.complete else "stopped by the time limit"
        return (f"<quillex Patterns: {len(self)} patterns ({state}) by {self.algorithm} "
                f"from {self.n_sequences} sequences at support {self.min_count} "
                f"in {self.elapsed:.3f} s>")

    def to_pandas(self) -> pd.DataFrame:
        """The patterns as a DataFrame: ``pattern``, ``support``, ``frequency``, ``length``."""
        try:
            import numpy as np
            import pandas as pd
        except ImportError:
            raise ImportError("Patterns.to_pandas() needs pandas: pip install pandas "
                              "(or quillex[pandas])") from None
        supports = np.frombuffer(self._supports, dtype=np.uint64).astype(np.int64)
        lengths = np.diff(np.frombuffer(self._offsets, dtype=np.uint64)).astype(np.int64)
        patterns = [p for p, _ in self]
        frequency = supports / self.n_sequences if self.n_sequences else supports * 0.0
        columns = {"pattern": patterns, "support": supports, "frequency": frequency,
                   "length": lengths}
        if self._ids is not None:
            ids = _sequence_ids.named(_sequence_ids.as_array(self._ids), self._labels)
            columns["sequence_ids"] = np.split(ids, self._starts()[1:-1]) if len(self) else []
        return pd.DataFrame(columns)


def _array(view: memoryview) -> array:
    copied = array(view.format)
    copied.frombytes(view.cast("B"))  # one copy of the bytes, not an object per element
    return copied


def _restore(codes: array, offsets: array, supports: array, items: Sequence[Any] | None,
             complete: bool, algorithm: str, n_sequences: int, min_count: int,
             elapsed: float, ids: array | None = None, labels: Any = None,
             min_len: int = 1, kind: str = "all",
             top_k: int | None = None) -> Patterns:
    # As bytes, which Patterns casts to its formats; the arrays stay alive as their base.
    raw: dict[str, Any] = {"codes": memoryview(codes).cast("B"),
                           "offsets": memoryview(offsets).cast("B"),
                           "supports": memoryview(supports).cast("B"), "complete": complete}
    if ids is not None:
        raw["ids"], raw["id_width"] = memoryview(ids).cast("B"), ids.itemsize
    return Patterns(raw, items, algorithm=algorithm, n_sequences=n_sequences,
                    min_count=min_count, elapsed=elapsed, labels=labels, min_len=min_len,
                    kind=kind, top_k=top_k)
