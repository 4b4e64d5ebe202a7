"""The core's entry points for `quillex.mine` (private). A loaded database may be mined by any
number of threads at once; every call has its own control."""

from collections.abc import Buffer, Iterable
from typing import Any, TypedDict

import numpy as np
from numpy.typing import NDArray

class _MineResult(TypedDict):
    codes: bytes  # native int32 signed codes, -x opens an itemset
    offsets: bytes  # native uint64, one more than the patterns
    supports: bytes  # native uint64, one per pattern
    complete: bool

class MineResult(_MineResult, total=False):
    # With ids asked for: each pattern's supporting sequences (input positions, increasing),
    # as many as its support, pattern after pattern; native uint32 or uint64 (id_width bytes).
    ids: bytes
    id_width: int

class Control:
    """The stop request and progress of one run, shared by its threads."""
    def __init__(self) -> None: ...
    def cancel(self) -> None: ...
    def abandon(self) -> None: ...
    @property
    def cancelled(self) -> bool: ...
    def progress(self) -> tuple[int, int]: ...  # first items mined, announced
    def work(self) -> tuple[int, int]: ...  # the same weighed by their supports
    @property
    def found(self) -> int: ...  # patterns collected so far, in steps of 4096

class TopK:
    """The rising threshold of one top-k call, shared by its searches (a "TopKPrefix" load
    needs it): the k-th highest support offered so far, never below the floor."""
    def __init__(self, k: int, floor: int) -> None: ...
    @property
    def k(self) -> int: ...
    @property
    def threshold(self) -> int: ...
    def set_floor(self, floor: int) -> None: ...

class Database:
    @property
    def function(self) -> str: ...
    @property
    def n_sequences(self) -> int: ...
    @property
    def complete(self) -> bool: ...
    @property
    def has_times(self) -> bool: ...
    def frequent_items(self) -> tuple[list[int], list[int]]: ...
    def mine(self, control: Control, max_len: int = 0, min_len: int = 1,
             first_items: list[int] | None = None, consume: bool = False,
             ids: int = 0, top_k: TopK | None = None) -> MineResult: ...
    # consume: the search takes over what it mines of the database and frees it as it goes;
    # each first item can then be mined once (again: RuntimeError).
    # ids: 4 or 8 keeps the supporting sequences with that many bytes per id (ValueError for
    # a database whose searches cannot); 0 keeps none.

# (min_gap, max_gap, max_span) in the times' units: ints for int64 times and positions,
# floats for float64 times; None does not apply.
Constraints = tuple[float | None, float | None, float | None]

class SequenceFile:
    """A sequence file read into arrays (normalised), waiting to be loaded once."""
    @property
    def n_sequences(self) -> int: ...
    @property
    def n_codes(self) -> int: ...
    def arrays(self) -> tuple[NDArray[np.int32], NDArray[np.int64]]: ...  # copies
    def load(self, function: str, min_count: int, control: Control,
             threads: int = 1, constraints: Constraints | None = None,
             kind: str = "all") -> Database: ...

def read_file(path: str | bytes, control: Control) -> SequenceFile: ...
def encode_sequences(
    sequences: Iterable[Iterable[Any]],
) -> tuple[NDArray[np.int32], NDArray[np.int64], list[Any], set[type], str | None]: ...
def recode(codes: NDArray[np.int32], code_of_id: NDArray[np.int32]) -> None: ...
def load(function: str, path: str, min_count: int, control: Control) -> Database: ...
def load_arrays(function: str, codes: Buffer, offsets: Buffer, min_count: int, control: Control,
                times: Buffer | None = None, threads: int = 1,
                constraints: Constraints | None = None, kind: str = "all") -> Database: ...
# kind: "closed" or "maximal" loads the condensed search, which reports only those patterns.
def merge_sorted(parts: list[MineResult]) -> MineResult: ...
