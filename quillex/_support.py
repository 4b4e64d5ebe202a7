"""The `min_support` rule of `mine()`: a count of sequences or a fraction of them."""

from __future__ import annotations

import math
import numbers
from fractions import Fraction

# The core's counts are signed 64-bit: a larger threshold or length would not reach it intact.
MAX_COUNT = 2**63 - 1


def min_count(min_support: object, n_sequences: int) -> int:
    """The absolute support threshold that `min_support` means on `n_sequences` sequences.

    An int (not bool) >= 1 is a number of sequences. A float in (0, 1] is a fraction f of them,
    meaning ceil(f * n) computed on the decimal value of f, so that 0.3 of 10 is 3 and not 4
    through the binary rounding of 0.3. The result is at least 1.
    """
    if isinstance(min_support, bool) or not isinstance(min_support, numbers.Real):
        raise TypeError("min_support must be an int (a number of sequences) or a float "
                        f"(a fraction of them), not {type(min_support).__name__}")
    if isinstance(min_support, numbers.Integral):
        count = int(min_support)
        if not 1 <= count <= MAX_COUNT:
            raise ValueError(f"min_support must be at least 1 and at most 2**63 - 1 as a "
                             f"count of sequences, got {shown(count)}")
        return count
    try:
        value = float(min_support)
    except OverflowError:  # a Fraction beyond any float: far above 1
        value = math.inf
    if not (math.isfinite(value) and 0.0 < value <= 1.0):
        hint = " (write an int for a count of sequences)" if value > 1 and math.isfinite(value) else ""
        raise ValueError(f"min_support must be in (0, 1] as a fraction of the sequences, "
                         f"got {shown(min_support)}{hint}")
    # repr gives the shortest decimal that reads back as the same float: its exact value is
    # what the user wrote.
    fraction = min_support if isinstance(min_support, Fraction) else Fraction(repr(value))
    return max(1, math.ceil(fraction * n_sequences))


def shown(value: object) -> str:
    """repr(value), or the size of a number too long to print (Python refuses ints of more
    than 4300 digits)."""
    try:
        return repr(value)
    except ValueError:
        return f"a number of {int(value).bit_length()} bits"  # type: ignore[call-overload]
