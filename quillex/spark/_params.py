"""Parameters of the Spark miner: names and defaults as MLlib's PrefixSpan has, plus our own."""

from __future__ import annotations

from dataclasses import dataclass
import math
from typing import Any, Callable

ALGORITHMS = ("auto", "Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak")

# Item occurrences one group task may receive before its heaviest first item is split by the
# second item. Tens of millions of codes keep a task well under a gigabyte of worker memory.
DEFAULT_MAX_GROUP_SIZE = 20_000_000


def _check_int(name: str, value: Any, low: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, got {type(value).__name__}")
    if value < low:
        raise ValueError(f"{name} must be at least {low}, got {value}")
    return value


def _min_support(value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"minSupport must be a number, got {type(value).__name__}")
    value = float(value)
    if not 0.0 <= value <= 1.0:  # also rejects NaN
        raise ValueError(f"minSupport must be in [0, 1], got {value}")
    return value


def _string(name: str) -> Callable[[Any], str]:
    def check(value: Any) -> str:
        if not isinstance(value, str):
            raise TypeError(f"{name} must be a str, got {type(value).__name__}")
        return value
    return check


def _algorithm(value: Any) -> str:
    if value not in ALGORITHMS:
        raise ValueError(f"algorithm must be one of {', '.join(map(repr, ALGORITHMS))}, got {value!r}")
    return value


def _num_groups(value: Any) -> int | None:
    return None if value is None else _check_int("numGroups", value, 1)


@dataclass(frozen=True)
class Param:
    name: str
    default: Any
    doc: str
    check: Callable[[Any], Any]


PARAMS: dict[str, Param] = {p.name: p for p in [
    Param("minSupport", 0.1,
          "the minimal support level of a pattern, in [0, 1]: a pattern is frequent when it "
          "occurs in at least ceil(minSupport * n) of the n non-null sequences (at least one)",
          _min_support),
    Param("maxPatternLength", 10, "the maximal number of items in a pattern, at least 1",
          lambda v: _check_int("maxPatternLength", v, 1)),
    Param("maxLocalProjDBSize", 32000000,
          "accepted for compatibility with MLlib's PrefixSpan; has no effect (each group is "
          "mined by one task whatever its size)",
          lambda v: _check_int("maxLocalProjDBSize", v, 1)),
    Param("sequenceCol", "sequence",
          "the name of the sequence column (array<array<T>>, T integers or strings); rows where "
          "it is null are ignored", _string("sequenceCol")),
    Param("algorithm", "auto",
          "the quillex miner each task runs: 'auto' or one of the six function names",
          _algorithm),
    Param("numGroups", None,
          "the number of groups the frequent first items are spread over, one task each; "
          "None takes the session's default parallelism", _num_groups),
    Param("maxGroupSize", DEFAULT_MAX_GROUP_SIZE,
          "the most item occurrences a group's task receives; a first item whose sequences "
          "exceed it is mined by several tasks, split by the pattern's second item",
          lambda v: _check_int("maxGroupSize", v, 1)),
]}


def min_count(min_support: float, n_sequences: int) -> int:
    """MLlib's absolute threshold, ceil(minSupport * n) in double precision, and at least 1
    (a pattern that occurs nowhere is never reported)."""
    return max(1, math.ceil(min_support * n_sequences))
