"""The supporting sequences of patterns (`mine(..., sequence_ids=True)`): the argument's
checks, the ids' width, and reading them out of a result's flat buffer."""

from __future__ import annotations

from typing import Any

# Algorithms whose searches collect the ids as they mine.
KEEPING = ("auto", "prefix")
# From this many sequences on an id needs 8 bytes.
_WIDE_FROM = 2**32

NOT_KEPT = ("this result has no sequence ids: ask for them with "
            "quillex.mine(..., sequence_ids=True)")


def check(sequence_ids: object, algorithm: str) -> None:
    if not isinstance(sequence_ids, bool):
        raise TypeError(f"sequence_ids must be True or False, not {type(sequence_ids).__name__}")
    if sequence_ids and algorithm not in KEEPING:
        raise ValueError(f"sequence_ids=True is supported by algorithm 'prefix' (and 'auto', "
                         f"which then chooses it), not {algorithm!r}")


def width(n_sequences: int) -> int:
    """Bytes per id for a database of `n_sequences`."""
    return 8 if n_sequences >= _WIDE_FROM else 4


def complete_raw(raw: dict[str, Any], options: dict[str, Any]) -> dict[str, Any]:
    """`raw` with ids, empty ones for a run that ended before mining (no pattern either)."""
    if "ids" not in raw:
        raw = dict(raw, ids=b"", id_width=options.get("ids", 4))
    return raw


def starts(supports: Any) -> Any:
    """Where each pattern's ids begin in the flat buffer (the supports' running sum), with
    the total last: int64, one more than the patterns."""
    import numpy as np

    out = np.zeros(len(supports) + 1, dtype=np.int64)
    np.cumsum(np.frombuffer(supports, dtype=np.uint64).view(np.int64), out=out[1:])
    return out


def as_array(ids: memoryview) -> Any:
    """The flat buffer as a numpy array of its own width (no copy)."""
    import numpy as np

    return np.frombuffer(ids, dtype=np.uint32 if ids.itemsize == 4 else np.uint64)


def named(positions: Any, labels: Any) -> Any:
    """int64 positions, or the labels at those positions."""
    import numpy as np

    positions = positions.astype(np.int64)
    return positions if labels is None else labels[positions]
