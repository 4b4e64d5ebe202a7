"""User items <-> the dense item codes 1..K that the core mines.

A database is held as `Sequences`: the signed codes of every sequence in one int32 array (-x
opens an itemset with item x, x adds item x to it; the items of an itemset in increasing code
order, each once), the sequences' boundaries, and the table from codes back to the user's
items. Codes follow the items' sorted order when the items can be compared with each other,
else their order of first appearance, so that the core's order on codes is the user's order on
items wherever there is one.
"""

from __future__ import annotations

from collections.abc import Iterable, Iterator, Mapping, Sequence
from typing import TYPE_CHECKING, Any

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

    It is a read-only sequence: `len()` is the number of sequences and each sequence reads
    as a tuple of itemsets, each itemset a tuple of the user's items. `mine()` takes it as
    `data` without encoding it again.
    """

    __slots__ = ("codes", "offsets", "items", "n_sequences")

    def __init__(self, codes: np.ndarray, offsets: np.ndarray, items: list[Any],
                 n_sequences: int) -> None:
        self.codes = codes  # int32, signed codes of all sequences, one after the other
        self.offsets = offsets  # int64, n_sequences + 1: sequence i is codes[o[i]:o[i + 1]]
        self.items = items  # items[x - 1] is the user's item of code x
        self.n_sequences = n_sequences  # empty sequences included

    def __len__(self) -> int:
        return self.n_sequences

    def __getitem__(self, index):  # type: ignore[override]
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        if index < 0:
            index += self.n_sequences
        if not 0 <= index < self.n_sequences:
            raise IndexError("sequence index out of range")
        lo, hi = int(self.offsets[index]), int(self.offsets[index + 1])
        return decode_pattern(self.codes[lo:hi].tolist(), self.items)

    def __iter__(self) -> Iterator[tuple[tuple[Any, ...], ...]]:
        return (self[i] for i in range(self.n_sequences))

    def __repr__(self) -> str:
        return (f"<quillex Sequences: {self.n_sequences} sequences, {len(self.codes)} items, "
                f"{len(self.items)} distinct>")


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
    """Encodes an iterable of sequences, each an iterable of itemsets or bare items."""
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
    ordered, code_of_appearance = assign_codes(distinct)
    _engine.recode(codes, code_of_appearance)
    return Sequences(codes, offsets, ordered, len(offsets) - 1)


def _as_sequence(seq: object, index: int) -> Sequence[Any]:
    if isinstance(seq, (list, tuple)):
        return seq
    if isinstance(seq, _NOT_SEQUENCES):
        raise TypeError(f"data: sequence {index} is of type {type(seq).__name__}; a sequence "
                        "is a list, tuple or other ordered iterable of itemsets")
    try:
        return list(seq)  # type: ignore[call-overload]
    except TypeError:
        raise TypeError(f"data: sequence {index} is of type {type(seq).__name__}, not an "
                        "iterable of itemsets") from None
