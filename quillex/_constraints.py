"""`mine()`'s gap and span constraints: their checks and their values in the times' units.

An itemset's time is its position in its sequence unless the data carries times. Values
for positions are ints; for a numeric time column, finite real numbers in its units; for a
datetime column, timedeltas. The core compares differences of times exactly: for int64
times (positions and datetimes included) a bound becomes the whole number that admits the
same differences (a minimum rounded up, a maximum down).
"""

from __future__ import annotations

import datetime
import math
import numbers
from fractions import Fraction
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    import numpy as np

NAMES = ("min_gap", "max_gap", "max_span")
# Differences of two int64 times lie in [0, 2**64 - 1].
_LARGEST_DIFFERENCE = 2**64 - 1
_TIMEDELTA = "a timedelta (datetime.timedelta, numpy.timedelta64 or pandas.Timedelta)"


def given(values: tuple[Any, Any, Any]) -> bool:
    return any(v is not None for v in values)


def core_values(values: tuple[Any, Any, Any], times: np.ndarray | None,
                order_only: bool = False) -> tuple[Any, Any, Any]:
    """The constraints (min_gap, max_gap, max_span) as the core takes them for `times` (None:
    positions), after their checks: TypeError for a value of the wrong kind, ValueError for
    one out of range or for times that only order the itemsets (`order_only`)."""
    if order_only:
        raise ValueError("min_gap, max_gap and max_span measure time, but this data's time "
                         "column only orders its itemsets (its values are not numbers or "
                         "datetimes): use a numeric or datetime time column, or none to count "
                         "positions")
    if times is None:
        exact = [_position(name, v) for name, v in zip(NAMES, values)]
    elif times.dtype.kind == "M":
        exact = [_duration(name, v, times.dtype) for name, v in zip(NAMES, values)]
    else:
        exact = [_number(name, v, times.dtype) for name, v in zip(NAMES, values)]
    _check_ranges(exact)
    if times is not None and times.dtype.kind == "f":
        return _as_floats(exact)
    return _as_whole(exact)


def core_times(times: np.ndarray | None) -> np.ndarray | None:
    """`times` as the core reads them: int64 or float64 (datetimes as int64 in their unit)."""
    if times is None or times.dtype.kind != "M":
        return times
    import numpy as np

    return times.view(np.int64)


def _wrong(name: str, value: Any, want: str) -> TypeError:
    return TypeError(f"{name} must be {want}, not {type(value).__name__}")


def _position(name: str, value: Any) -> int | None:
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise _wrong(name, value, "an int (a number of itemsets: this data has no times)")
    return int(value)


def _number(name: str, value: Any, dtype: np.dtype) -> Fraction | None:
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise _wrong(name, value, f"a real number (in the units of the {dtype} times)")
    if isinstance(value, numbers.Integral):
        return Fraction(int(value))
    as_float = float(value)
    if not math.isfinite(as_float):
        raise ValueError(f"{name} must be finite, got {value!r}")
    return Fraction(value) if isinstance(value, (float, numbers.Rational)) else Fraction(as_float)


def _duration(name: str, value: Any, dtype: np.dtype) -> Fraction | None:
    """A timedelta as an exact number of the datetime column's units."""
    if value is None:
        return None
    import numpy as np  # the times are a numpy array: it is loaded already

    unit, count = np.datetime_data(dtype)
    per_unit = _seconds(np.timedelta64(count, unit))
    if isinstance(value, datetime.timedelta) and hasattr(value, "asm8"):  # pandas.Timedelta
        value = value.asm8
    if isinstance(value, np.timedelta64):
        if np.isnat(value):
            raise ValueError(f"{name} must be a duration, got NaT")
        if np.datetime_data(value.dtype)[0] in ("Y", "M", "generic"):
            raise TypeError(f"{name} must have a fixed length: a numpy.timedelta64 in "
                            f"weeks or shorter units, not {value.dtype}")
        return _seconds(value) / per_unit
    if isinstance(value, datetime.timedelta):
        micro = (value.days * 86_400 + value.seconds) * 1_000_000 + value.microseconds
        return Fraction(micro, 1_000_000) / per_unit
    raise _wrong(name, value, f"{_TIMEDELTA} for datetime times")


def _seconds(value: np.timedelta64) -> Fraction:
    import numpy as np

    unit, count = np.datetime_data(value.dtype)
    scale = {"W": Fraction(604_800), "D": Fraction(86_400), "h": Fraction(3_600),
             "m": Fraction(60), "s": Fraction(1), "ms": Fraction(1, 10**3),
             "us": Fraction(1, 10**6), "ns": Fraction(1, 10**9), "ps": Fraction(1, 10**12),
             "fs": Fraction(1, 10**15), "as": Fraction(1, 10**18)}[unit]
    return int(value.astype(np.int64)) * count * scale


def _check_ranges(exact: list[Fraction | int | None]) -> None:
    min_gap, max_gap, max_span = exact
    if max_gap is not None and max_gap <= 0:
        raise ValueError(f"max_gap must be positive, got {_shown(max_gap)}")
    for name, v in (("min_gap", min_gap), ("max_span", max_span)):
        if v is not None and v < 0:
            raise ValueError(f"{name} must not be negative, got {_shown(v)}")
    if min_gap is not None and max_gap is not None and min_gap > max_gap:
        raise ValueError(f"min_gap ({_shown(min_gap)}) is greater than max_gap "
                         f"({_shown(max_gap)})")


def _shown(v: Fraction | int) -> str:
    return str(v) if isinstance(v, int) or v.denominator == 1 else str(float(v))


def _as_whole(exact: list[Fraction | int | None]) -> tuple[Any, Any, Any]:
    min_gap, max_gap, max_span = exact
    low = None if min_gap is None else math.ceil(min_gap)
    high = [None if v is None or v >= _LARGEST_DIFFERENCE else math.floor(v)
            for v in (max_gap, max_span)]
    if low is not None and low > _LARGEST_DIFFERENCE:
        # No two itemsets are that far apart: only patterns of one itemset remain, which a
        # span of 0 with a gap of at least 1 expresses.
        return (1, high[0], 0)
    return (low, high[0], high[1])


def _as_floats(exact: list[Fraction | int | None]) -> tuple[Any, Any, Any]:
    out: list[float | None] = []
    for k, v in enumerate(exact):
        if v is None:
            out.append(None)
            continue
        try:
            out.append(float(v))
        except OverflowError:  # beyond every float: no bound for a maximum
            if k == 0:
                return (1.0, None, 0.0)
            out.append(None)
    return (out[0], out[1], out[2])
