"""`mine(..., top_k=k)`: the check of k and the cut of a result to the final threshold."""

from __future__ import annotations

import numbers
from bisect import bisect_right
from typing import Any

import quillex._engine as _engine
from quillex._support import MAX_COUNT, shown


def check(top_k: object) -> int | None:
    """k as an int (numpy integers accepted), or None when top_k is not asked for."""
    if top_k is None:
        return None
    if isinstance(top_k, bool) or not isinstance(top_k, numbers.Integral):
        raise TypeError(f"top_k must be an int or None, not {type(top_k).__name__}")
    k = int(top_k)
    if not 1 <= k <= MAX_COUNT:
        raise ValueError(f"top_k must be at least 1 and at most 2**63 - 1, got {shown(k)}")
    return k


def check_with(kind: str, sequence_ids: bool) -> None:
    """Raises for the options the top-k search does not combine with."""
    if kind != "all":
        raise ValueError(f"top_k is supported with kind='all' only, not {kind!r}")
    if sequence_ids:
        raise ValueError("top_k cannot be combined with sequence_ids=True")


def new_threshold(k: int) -> _engine.TopK:
    """The threshold that every search of one call shares; its floor is set once the input's
    size is known (a fractional min_support needs it)."""
    return _engine.TopK(k, 1)


def cut(raw: dict[str, Any], threshold: _engine.TopK) -> tuple[dict[str, Any], int]:
    """The merged result without the patterns below the final threshold, and that threshold.

    Each search cut its own part at the threshold it saw when it ended; the others may have
    raised it since. The result is in decreasing support, so the cut keeps a head of it.
    """
    final = threshold.threshold
    supports = memoryview(raw["supports"]).cast("Q")
    n = bisect_right(supports, -final, key=lambda s: -s)
    if n == len(supports):
        return raw, final
    offsets = memoryview(raw["offsets"]).cast("Q")
    cut_raw = dict(raw)
    cut_raw["codes"] = bytes(memoryview(raw["codes"])[:offsets[n] * 4])
    cut_raw["offsets"] = bytes(memoryview(raw["offsets"])[:(n + 1) * 8])
    cut_raw["supports"] = bytes(memoryview(raw["supports"])[:n * 8])
    return cut_raw, final
