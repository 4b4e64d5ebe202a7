"""User items <-> the dense item codes 1..K that the core mines.

A database is held as `Sequences`: the signed codes of every sequence in one int32 array (-x
opens an itemset with item x, x adds item x to it; the items of an itemset in increasing code
order, each once), the sequences' boundaries, and the table from codes back to the user's
items; optionally a time per itemset and a label per sequence. Codes follow the items' sorted
order when the items can be compared with each other, else their order of first appearance,
so that the core's order on codes is the user's order on items wherever there is one.
"""

from __future__ import annotations

import numbers
import operator
import sys
from collections.abc import Iterable, Iterator, Mapping, Sequence
from typing import TYPE_CHECKING, Any, overload

import quillex._engine as _engine

# numpy is imported where a database is encoded, not with the package: mining a file never
# needs it, and it weighs more than the rest of the package together.
if TYPE_CHECKING:
    import numpy as np

# Not sequences: texts would silently become sequences of characters, and unordered
# collections lose the order of the itemsets.
_NOT_SEQUENCES = (str, bytes, bytearray, memoryview, set, frozenset, Mapping)


class Sequences(Sequence):
    """A database of sequences in encoded form, as `from_events` returns it.

    It is a read-only sequence: ``len()`` is the number of sequences, ``seqs[i]`` is the i-th
    sequence as a tuple of itemsets, each itemset a tuple of the user's items, and
    ``seqs[a:b:c]`` is a `Sequences` of the chosen sequences (with their times and labels).
    `mine()` takes it as `data` without encoding it again. It equals another `Sequences`
    holding the same sequences, times and labels, never a list (compare ``list(seqs)``).

    Attributes:

    - ``codes``: int32, the signed codes of all sequences one after the other; -x opens an
      itemset with item x, x adds item x to it, the items of an itemset in increasing code
      order, each once. The k-th negative code opens the k-th itemset.
    - ``offsets``: int64, ``n_sequences + 1`` of them: sequence i is
      ``codes[offsets[i]:offsets[i + 1]]`` (empty sequences included).
    - ``items``: ``items[x - 1]`` is the user's item of code x.
    - ``times``: None, or one time per itemset in the order of the itemsets in ``codes``:
      float64, int64 or datetime64 (any unit), never decreasing within a sequence.
      ``seqs.times_of(i)`` is the part of sequence i.
    - ``labels``: None, or a 1-D numpy array with one label per sequence (for `from_events`
      the names in its `sequence` column); ``seqs.labels[i]`` names sequence i.

    Built by `from_events`, or from the arrays above; the constructor checks them and raises
    TypeError for a wrong type and ValueError for values that break the rules.
    """

    __slots__ = ("codes", "offsets", "items", "n_sequences", "times", "labels",
                 "_itemset_offsets", "order_only")

    def __init__(self, codes: Any, offsets: Any, items: Sequence[Any],
                 n_sequences: int | None = None, *, times: Any = None,
                 labels: Any = None) -> None:
        import numpy as np

        items = _checked_items(items)
        codes = _checked_codes(codes, len(items))
        offsets = _checked_offsets(offsets, len(codes), n_sequences)
        _check_structure(codes, offsets)
        n_itemsets = int(np.count_nonzero(codes < 0))
        n = len(offsets) - 1
        self._set(codes, offsets, items, n,
                  None if times is None else _checked_times(times, codes, offsets, n_itemsets),
                  None if labels is None else _checked_labels(labels, n))

    def _set(self, codes: np.ndarray, offsets: np.ndarray, items: list[Any], n_sequences: int,
             times: np.ndarray | None, labels: np.ndarray | None) -> None:
        self.codes = codes
        self.offsets = offsets
        self.items = items
        self.n_sequences = n_sequences
        self.times = times
        self.labels = labels
        self._itemset_offsets: np.ndarray | None = None
        # Set by from_events for a time column that orders the itemsets without measuring
        # time (strings, say): mine() then refuses gap constraints instead of counting positions.
        self.order_only = False

    @classmethod
    def _of(cls, codes: np.ndarray, offsets: np.ndarray, items: list[Any], n_sequences: int,
            times: np.ndarray | None = None, labels: np.ndarray | None = None) -> Sequences:
        """Without the checks, for arrays this package built and knows to be valid."""
        new = cls.__new__(cls)
        new._set(codes, offsets, items, n_sequences, times, labels)
        return new

    def __len__(self) -> int:
        return self.n_sequences

    @overload
    def __getitem__(self, index: int) -> tuple[tuple[Any, ...], ...]: ...
    @overload
    def __getitem__(self, index: slice) -> Sequences: ...

    def __getitem__(self, index):
        if isinstance(index, slice):
            return self._slice(index)
        i = self._position(index)
        lo, hi = int(self.offsets[i]), int(self.offsets[i + 1])
        return decode_pattern(self.codes[lo:hi].tolist(), self.items)

    def _position(self, index: Any) -> int:
        try:
            i = operator.index(index)
        except TypeError:
            if isinstance(index, numbers.Real):
                hint = f"; for a whole number write [int({index!r})]"
            else:
                hint = ("; sequences are indexed by position (a sequence by its label: "
                        "[list(s.labels).index(label)], when it has labels)")
            raise TypeError(f"sequence indices must be integers or slices, not "
                            f"{type(index).__name__}{hint}") from None
        if i < 0:
            i += self.n_sequences
        if not 0 <= i < self.n_sequences:
            raise IndexError("sequence index out of range")
        return i

    def times_of(self, index: int) -> np.ndarray | None:
        """The times of sequence `index`'s itemsets (a view of ``times``), or None without
        times."""
        i = self._position(index)
        if self.times is None:
            return None
        bounds = self._itemsets()
        return self.times[bounds[i]:bounds[i + 1]]

    def _itemsets(self) -> np.ndarray:
        """Itemset boundaries: sequence i's itemsets are those from bounds[i] to bounds[i + 1]."""
        if self._itemset_offsets is None:
            self._itemset_offsets = _itemset_bounds(self.codes, self.offsets)
        return self._itemset_offsets

    def _slice(self, index: slice) -> Sequences:
        import numpy as np

        start, stop, step = index.indices(self.n_sequences)
        times, labels = self.times, self.labels
        if step == 1:  # contiguous: views of the arrays, new offsets
            stop = max(start, stop)
            lo, hi = int(self.offsets[start]), int(self.offsets[stop])
            codes = self.codes[lo:hi]
            offsets = self.offsets[start:stop + 1] - lo
            if times is not None:
                bounds = self._itemsets()
                times = times[bounds[start]:bounds[stop]]
            if labels is not None:
                labels = labels[start:stop]
        else:
            picked = np.arange(start, stop, step, dtype=np.int64)
            codes, offsets = _gather(self.codes, self.offsets, picked)
            if times is not None:
                times = _gather(times, self._itemsets(), picked)[0]
            if labels is not None:
                labels = labels[picked]
        out = Sequences._of(codes, offsets, self.items, len(offsets) - 1, times, labels)
        out.order_only = self.order_only
        return out

    def __iter__(self) -> Iterator[tuple[tuple[Any, ...], ...]]:
        return (self[i] for i in range(self.n_sequences))

    def __eq__(self, other: object) -> bool:
        # Like range: equal to another Sequences holding the same sequences, times and labels;
        # never to a list (compare list(seqs) for that).
        if not isinstance(other, Sequences):
            return NotImplemented
        import numpy as np

        if self.n_sequences != other.n_sequences:
            return False
        for mine, theirs in ((self.times, other.times), (self.labels, other.labels)):
            if (mine is None) != (theirs is None):
                return False
            if mine is not None and not np.array_equal(mine, theirs):
                return False
        if self.items == other.items:  # one table: the codes say it all
            return (np.array_equal(self.codes, other.codes)
                    and np.array_equal(self.offsets, other.offsets))
        return list(self) == list(other)

    __hash__ = None  # type: ignore[assignment]

    def __reduce__(self) -> tuple[Any, ...]:
        # Slots and a cache: pickle the data only, and skip the checks on loading.
        return (_restore, (self.codes, self.offsets, self.items, self.n_sequences, self.times,
                           self.labels, self.order_only))

    def __repr__(self) -> str:
        import numpy as np

        distinct = int(np.count_nonzero(np.bincount(np.abs(self.codes), minlength=1)[1:]))
        extra = [f"times ({self.times.dtype})"] if self.times is not None else []
        extra += ["labels"] if self.labels is not None else []
        return (f"<quillex Sequences: {self.n_sequences} sequences, {len(self.codes)} items, "
                f"{distinct} distinct" + (", with " + " and ".join(extra) if extra else "")
                + ">")


def _restore(codes: np.ndarray, offsets: np.ndarray, items: list[Any], n_sequences: int,
             times: np.ndarray | None, labels: np.ndarray | None,
             order_only: bool = False) -> Sequences:
    out = Sequences._of(codes, offsets, items, n_sequences, times, labels)
    out.order_only = order_only
    return out


def _itemset_bounds(codes: np.ndarray, offsets: np.ndarray) -> np.ndarray:
    import numpy as np

    opened = np.zeros(len(codes) + 1, dtype=np.int64)
    np.cumsum(codes < 0, out=opened[1:])
    return opened[offsets]


def _gather(values: np.ndarray, bounds: np.ndarray,
            picked: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The runs values[bounds[p]:bounds[p + 1]] for p in picked, one after the other, and
    their boundaries."""
    import numpy as np

    starts = bounds[picked]
    lengths = bounds[picked + 1] - starts
    new_bounds = np.zeros(len(picked) + 1, dtype=np.int64)
    np.cumsum(lengths, out=new_bounds[1:])
    index = np.repeat(starts - new_bounds[:-1], lengths) + np.arange(new_bounds[-1])
    return values[index], new_bounds


def decode_pattern(codes: list[int], items: list[Any] | None) -> tuple[tuple[Any, ...], ...]:
    """Signed codes -> tuple of itemsets of the user's items (codes themselves when no table)."""
    itemsets: list[list[Any]] = []
    for code in codes:
        if code < 0 or not itemsets:
            itemsets.append([])
        x = -code if code < 0 else code
        itemsets[-1].append(items[x - 1] if items is not None else x)
    return tuple(map(tuple, itemsets))


def assign_codes(distinct: list[Any]) -> tuple[list[Any], np.ndarray]:
    """Orders the distinct items (given in order of first appearance).

    Returns the items in code order and, for each item in appearance order, its code.
    """
    import numpy as np

    try:
        ordered = sorted(distinct)
    except TypeError:  # items that do not compare: first appearance
        return distinct, np.arange(1, len(distinct) + 1, dtype=np.int32)
    position = {item: i for i, item in enumerate(distinct)}
    code_of_appearance = np.empty(len(distinct), dtype=np.int32)
    code_of_appearance[[position[item] for item in ordered]] = np.arange(
        1, len(distinct) + 1, dtype=np.int32)
    return ordered, code_of_appearance


def refuse_bools(types: Iterable[type], where: str) -> None:
    for t in types:
        if issubclass(t, bool) or (t.__module__ == "numpy" and t.__name__ in ("bool", "bool_")):
            raise TypeError(f"{where}: bool is not accepted as an item (True would be the "
                            "item 1); use ints or strings")


def encode(data: Iterable[Iterable[Any]]) -> Sequences:
    """Encodes an iterable of sequences, each an iterable of itemsets or bare items.

    A numpy array holds values, never codes: as `data` its rows are the sequences (a 2-D
    array: each value its own itemset); as a sequence each value is an itemset of one item; in
    a sequence it is one itemset. A pyarrow list<list<...>> array or column is read without a
    Python step per item.
    """
    if _is_ndarray(data):
        if data.ndim == 0:
            raise TypeError("data must be a path or an iterable of sequences, not a "
                            "0-dimensional array")
        data = data.tolist()  # Python objects: ints, not numpy scalars
    elif (arrow := arrow_lists(data)) is not None:
        return arrow
    if isinstance(data, _NOT_SEQUENCES):
        raise TypeError(f"data must be a path or an iterable of sequences, not "
                        f"{type(data).__name__}")
    try:
        sequences = data if isinstance(data, (list, tuple)) else list(data)
    except TypeError:
        raise TypeError(f"data must be a path or an iterable of sequences, not "
                        f"{type(data).__name__}") from None
    if not set(map(type, sequences)) <= {list, tuple}:
        sequences = [_as_sequence(s, i) for i, s in enumerate(sequences)]
    # One pass in the core, without a Python object per item: ids in order of first
    # appearance, then the codes of the ordered items in their place.
    codes, offsets, distinct, item_types, unhashable = _engine.encode_sequences(sequences)
    refuse_bools(item_types, "data")
    if unhashable is not None:
        raise TypeError(f"data: every item must be hashable ({unhashable})")
    if any(t.__module__ == "numpy" for t in item_types):
        distinct = [_plain(x) for x in distinct]
    ordered, code_of_appearance = assign_codes(distinct)
    _engine.recode(codes, code_of_appearance)
    return Sequences._of(codes, offsets, ordered, len(offsets) - 1)


def _is_ndarray(value: object) -> bool:
    np = sys.modules.get("numpy")
    return np is not None and isinstance(value, np.ndarray)


def _plain(item: Any) -> Any:
    """A numpy number or string as the Python object a user would write (1, not np.int64(1));
    other items as they are (a datetime64 of nanoseconds would become an int)."""
    import numpy as np

    if isinstance(item, np.generic) and item.dtype.kind in "iufcUS":
        return item.item()
    return item


def _as_sequence(seq: object, index: int) -> Sequence[Any]:
    if isinstance(seq, (list, tuple)):
        return seq
    if _is_ndarray(seq):
        if seq.ndim == 0:  # type: ignore[attr-defined]
            raise TypeError(f"data: sequence {index} is a 0-dimensional array, not an "
                            "iterable of itemsets")
        return seq.tolist()  # type: ignore[attr-defined]
    if isinstance(seq, _NOT_SEQUENCES):
        raise TypeError(f"data: sequence {index} is of type {type(seq).__name__}; a sequence "
                        "is a list, tuple or other ordered iterable of itemsets")
    try:
        return list(seq)  # type: ignore[call-overload]
    except TypeError:
        raise TypeError(f"data: sequence {index} is of type {type(seq).__name__}, not an "
                        "iterable of itemsets") from None


# The constructor's checks: what `mine()` and the core rely on, and what the times and labels
# must be for the itemsets and sequences they describe.


def _checked_items(items: Any) -> list[Any]:
    if isinstance(items, _NOT_SEQUENCES) or not isinstance(items, Iterable):
        raise TypeError(f"items must be a list of the items by code, not {type(items).__name__}")
    items = items if type(items) is list else list(items)
    refuse_bools(set(map(type, items)), "items")
    try:
        distinct = len(set(items))
    except TypeError as exc:
        raise TypeError(f"items: every item must be hashable ({exc})") from None
    if distinct != len(items):
        raise ValueError("items must be distinct: two codes would stand for the same item")
    return items


def _int_array(values: Any, name: str) -> np.ndarray:
    import numpy as np

    if isinstance(values, (str, bytes)):
        raise TypeError(f"{name} must be an array of integers, not {type(values).__name__}")
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    if array.dtype.kind not in "iu" and array.size:
        raise TypeError(f"{name} must be integers, not {array.dtype}")
    return array


def _checked_codes(codes: Any, n_items: int) -> np.ndarray:
    import numpy as np

    array = _int_array(codes, "codes")
    bad = np.flatnonzero((array == 0) | (array < -n_items) | (array > n_items))
    if bad.size:
        k = int(bad[0])
        raise ValueError(f"codes[{k}] is {array[k]}: a code is an item's number (1 to "
                         f"{n_items}, the length of items) or its negative")
    return np.ascontiguousarray(array, dtype=np.int32)


def _checked_offsets(offsets: Any, n_codes: int, n_sequences: int | None) -> np.ndarray:
    import numpy as np

    array = _int_array(offsets, "offsets")
    if not array.size or array[0] != 0 or array[-1] != n_codes:
        raise ValueError(f"offsets must start at 0 and end at the number of codes ({n_codes})")
    falls = np.flatnonzero(array[1:] < array[:-1])
    if falls.size:
        k = int(falls[0])
        raise ValueError(f"offsets must not decrease: offsets[{k + 1}] ({array[k + 1]}) is "
                         f"below offsets[{k}] ({array[k]})")
    if n_sequences is not None:
        if isinstance(n_sequences, bool):
            raise TypeError("n_sequences must be an int, not bool")
        n = operator.index(n_sequences)
        if n != len(array) - 1:
            raise ValueError(f"n_sequences is {n} but offsets bound {len(array) - 1} sequences")
    return np.ascontiguousarray(array, dtype=np.int64)


def _check_structure(codes: np.ndarray, offsets: np.ndarray) -> None:
    import numpy as np

    starts = offsets[:-1][offsets[1:] > offsets[:-1]]
    positive = np.flatnonzero(codes[starts] > 0)
    if positive.size:
        s = int(np.searchsorted(offsets, starts[positive[0]], side="right")) - 1
        raise ValueError(f"sequence {s} begins with the positive code "
                         f"{codes[starts[positive[0]]]}: a sequence's first code opens an "
                         "itemset, so it is negative")
    size = np.abs(codes)
    unordered = np.flatnonzero((codes[1:] > 0) & (size[1:] <= size[:-1]))
    if unordered.size:
        k = int(unordered[0]) + 1
        s = int(np.searchsorted(offsets, k, side="right")) - 1
        raise ValueError(f"codes[{k}] (sequence {s}): the items of an itemset must be in "
                         "increasing code order, each once")


def _checked_times(times: Any, codes: np.ndarray, offsets: np.ndarray,
                   n_itemsets: int) -> np.ndarray:
    import numpy as np

    if isinstance(times, (str, bytes)):
        raise TypeError(f"times must be an array of numbers or datetime64 values, not "
                        f"{type(times).__name__}")
    array = np.asarray(times)
    if array.ndim != 1:
        raise ValueError(f"times must be one-dimensional, not of shape {array.shape}")
    kind = array.dtype.kind
    if kind in "iu":
        if kind == "u" and array.size and array.max() > np.iinfo(np.int64).max:
            raise ValueError(f"times: {array.max()} does not fit in int64")
        array = array.astype(np.int64, copy=False)
    elif kind == "f":
        array = array.astype(np.float64, copy=False)
    elif kind != "M":
        raise TypeError(f"times must be numbers (int64, float64) or datetime64 values, not "
                        f"{array.dtype}")
    if len(array) != n_itemsets:
        raise ValueError(f"times has {len(array)} entries for {n_itemsets} itemsets: one time "
                         "per itemset, in the order of the itemsets in codes")
    missing = np.isnan(array) if kind == "f" else np.isnat(array) if kind == "M" else None
    if missing is not None and missing.any():
        k = int(np.flatnonzero(missing)[0])
        raise ValueError(f"times[{k}] is {array[k]}: every itemset needs a time")
    if len(array) > 1:
        bounds = _itemset_bounds(codes, offsets)
        # A fall from one sequence's last itemset to the next one's first is no fault.
        first = np.zeros(len(array), dtype=bool)
        first[bounds[:-1][bounds[:-1] < len(array)]] = True
        falls = np.flatnonzero((array[1:] < array[:-1]) & ~first[1:])
        if falls.size:
            k = int(falls[0]) + 1
            s = int(np.searchsorted(bounds, k, side="right")) - 1
            raise ValueError(f"times must not decrease within a sequence: in sequence {s}, "
                             f"times[{k}] ({array[k]}) comes after times[{k - 1}] "
                             f"({array[k - 1]})")
    return np.ascontiguousarray(array)


def _checked_labels(labels: Any, n_sequences: int) -> np.ndarray:
    import numpy as np

    if isinstance(labels, _NOT_SEQUENCES) or not isinstance(labels, Iterable):
        raise TypeError(f"labels must be a list or array with one label per sequence, not "
                        f"{type(labels).__name__}")
    if isinstance(labels, np.ndarray):
        array = labels
    elif hasattr(labels, "to_numpy"):  # a pandas Series or Index
        array = labels.to_numpy()
    else:  # the objects as given: numpy would turn tuples into rows and str into np.str_
        values = list(labels)
        array = np.fromiter(values, dtype=object, count=len(values))
    if array.ndim != 1:
        raise ValueError(f"labels must be one-dimensional, not of shape {array.shape}")
    if len(array) != n_sequences:
        raise ValueError(f"labels has {len(array)} entries for {n_sequences} sequences: one "
                         "label per sequence")
    return array


def arrow_lists(data: Any) -> Sequences | None:
    """A pyarrow array or column of sequences (or a polars Series of lists, through pyarrow)
    as `Sequences`, or None for anything else.

    Each value is a list of itemsets, each a list of items (list<list<...>>), or a list of
    items, each its own itemset (list<...>). The items are numbered by pyarrow's hashing and
    the itemsets sorted by numpy: no Python step per item.
    """
    pl = sys.modules.get("polars")
    if pl is not None and isinstance(data, pl.Series) and isinstance(data.dtype, pl.List):
        try:  # the same layout in Arrow's memory, without a Python list per row
            data = data.to_arrow()
        except ImportError:
            return None
    pa = sys.modules.get("pyarrow")
    if pa is None or not isinstance(data, (pa.Array, pa.ChunkedArray)):
        return None
    import numpy as np
    import pyarrow.compute as pc

    array = data.combine_chunks() if isinstance(data, pa.ChunkedArray) else data
    if not _is_list(pa, array.type):
        raise TypeError(f"data: a pyarrow array of sequences holds lists of itemsets "
                        f"(list<list<...>>), not {array.type}")
    _refuse_nulls(array, "sequence")
    seq_lengths = pc.list_value_length(array).to_numpy(zero_copy_only=False)
    inner = array.flatten()
    if _is_list(pa, inner.type):
        _refuse_nulls(inner, "itemset")
        set_lengths = pc.list_value_length(inner).to_numpy(zero_copy_only=False)
        values = inner.flatten()
    else:  # a list of items: each its own itemset
        set_lengths = np.ones(len(inner), dtype=np.int64)
        values = inner
    if pa.types.is_nested(values.type):
        raise TypeError(f"data: items must be hashable values, not {values.type}")
    if pa.types.is_boolean(values.type):
        refuse_bools([bool], "data")
    _refuse_nulls(values, "item")

    encoded = values.dictionary_encode() if not pa.types.is_dictionary(values.type) else values
    ids = encoded.indices.to_numpy(zero_copy_only=False).astype(np.int64, copy=False)
    distinct = encoded.dictionary.to_pylist()
    if pa.types.is_dictionary(values.type):  # a dictionary may hold values no row uses
        used = np.zeros(len(distinct), dtype=bool)
        used[ids] = True
        first = np.full(len(distinct), len(ids), dtype=np.int64)
        np.minimum.at(first, ids, np.arange(len(ids)))
        appearance = np.argsort(first, kind="stable")[:int(used.sum())]
        renumber = np.empty(len(distinct), dtype=np.int64)
        renumber[appearance] = np.arange(len(appearance))
        ids, distinct = renumber[ids], [distinct[k] for k in appearance]
    ordered, code_of_appearance = assign_codes(distinct)
    codes = code_of_appearance[ids]

    # Each itemset's items in increasing code order, each once; empty itemsets vanish, as
    # they do from Python lists.
    itemset = np.repeat(np.arange(len(set_lengths), dtype=np.int64), set_lengths)
    codes = codes[np.lexsort((codes, itemset))]
    kept = np.ones(len(codes), dtype=bool)
    kept[1:] = (itemset[1:] != itemset[:-1]) | (codes[1:] != codes[:-1])
    opens = np.ones(len(codes), dtype=bool)
    opens[1:] = itemset[1:] != itemset[:-1]
    codes = np.where(opens, -codes, codes)[kept]
    set_bounds = np.zeros(len(set_lengths) + 1, dtype=np.int64)
    np.cumsum(set_lengths, out=set_bounds[1:])
    seq_bounds = np.zeros(len(seq_lengths) + 1, dtype=np.int64)
    np.cumsum(seq_lengths, out=seq_bounds[1:])
    kept_before = np.zeros(len(kept) + 1, dtype=np.int64)
    np.cumsum(kept, out=kept_before[1:])
    offsets = kept_before[set_bounds[seq_bounds]]
    return Sequences._of(np.ascontiguousarray(codes, dtype=np.int32), offsets, ordered,
                         len(seq_lengths))


def _is_list(pa: Any, dtype: Any) -> bool:
    kinds = (pa.types.is_list, pa.types.is_large_list, pa.types.is_fixed_size_list,
             pa.types.is_list_view, pa.types.is_large_list_view)
    return any(kind(dtype) for kind in kinds)


def _refuse_nulls(array: Any, what: str) -> None:
    if array.null_count:
        import numpy as np

        k = int(np.flatnonzero(array.is_null().to_numpy(zero_copy_only=False))[0])
        raise ValueError(f"data: {what} {k} (counted across the array) is null; every {what} "
                         "must hold a value")
