"""`Patterns.rules()`: sequential rules X => Y from a result's flat buffers.

Every split of a pattern P at an itemset boundary gives a prefix X and a suffix Y, both
patterns of the result (each supports every sequence P does). They are found without a
Python step per pattern: every prefix of every pattern gets an exact rank, level by level
(the rank of a prefix of t codes is that of the pair (rank of its first t - 1, its t-th
code) among the prefixes of t codes), and likewise every suffix; X is then the pattern whose
whole prefix rank is that of P's prefix, Y the one whose whole suffix rank is that of P's
suffix. Python objects are built only for the patterns the rows name.
"""

from __future__ import annotations

import numbers
from typing import TYPE_CHECKING, Any

from quillex._support import shown

if TYPE_CHECKING:
    import pandas as pd

    from quillex.patterns import Patterns


def rules(result: Patterns, min_confidence: float) -> pd.DataFrame:
    _check(result, min_confidence)
    try:
        import numpy as np
        import pandas as pd
    except ImportError:
        raise ImportError("Patterns.rules() needs pandas: pip install pandas "
                          "(or quillex[pandas])") from None
    codes = np.frombuffer(result._codes, dtype=np.int32)
    offsets = np.frombuffer(result._offsets, dtype=np.uint64).astype(np.int64)
    supports = np.frombuffer(result._supports, dtype=np.uint64).astype(np.int64)
    n = len(supports)

    # The splits: every code that opens an itemset, but the first of its pattern.
    cuts = np.flatnonzero(codes < 0)
    first = np.zeros(len(codes), dtype=bool)
    first[offsets[:-1][offsets[:-1] < len(codes)]] = True
    cuts = cuts[~first[cuts]]
    owner = np.searchsorted(offsets, cuts, side="right") - 1

    support = supports[owner]
    if len(cuts):
        x = _find(codes, offsets, owner, cuts, prefix=True)
        x_support = supports[x]
        confidence = support / x_support
        keep = confidence >= min_confidence
        cuts, owner, x, support, confidence = (a[keep] for a in (cuts, owner, x, support,
                                                                 confidence))
        y = _find(codes, offsets, owner, cuts, prefix=False)
        lift = confidence * result.n_sequences / supports[y]
    else:
        x = y = owner
        confidence = lift = np.zeros(0, dtype=np.float64)
    # The rows come in the patterns' order, each pattern's shorter antecedents first: a
    # stable sort on the other keys keeps that order among their ties. Supports never grow
    # along a result, so confidence alone decides where that holds.
    if np.all(supports[1:] <= supports[:-1]):
        order = np.argsort(-confidence, kind="stable")
    else:
        order = np.lexsort((-support, -confidence))
    x, y, support, confidence, lift = (a[order] for a in (x, y, support, confidence, lift))

    # One object per pattern named, shared by its rows.
    named = np.zeros(n, dtype=bool)
    named[x] = True
    named[y] = True
    index = np.cumsum(named) - 1
    view = result._offsets
    picked = np.flatnonzero(named).tolist()
    # fromiter: never read as nested sequences, whatever the patterns' shapes.
    objects = np.fromiter((result._decode(view[k], view[k + 1]) for k in picked), dtype=object,
                          count=len(picked))
    return pd.DataFrame({
        "antecedent": objects[index[x]],
        "consequent": objects[index[y]],
        "support": support.astype(np.int64),
        "confidence": confidence.astype(np.float64),
        "lift": lift.astype(np.float64),
    })


def _check(result: Patterns, min_confidence: object) -> None:
    if isinstance(min_confidence, bool) or not isinstance(min_confidence, numbers.Real):
        raise TypeError(f"min_confidence must be a number, not {type(min_confidence).__name__}")
    if not 0.0 <= float(min_confidence) <= 1.0:
        raise ValueError(f"min_confidence must be in [0, 1], got {shown(min_confidence)}")
    kind = getattr(result, "kind", "all")
    if kind != "all":
        raise ValueError(f"rules() needs every frequent pattern, kind='all': a result of "
                         f"kind={kind!r} may lack the antecedents and consequents")
    if result._min_len > 1:
        raise ValueError(f"rules() needs the patterns of every length: this result was mined "
                         f"with min_len={result._min_len}, which leaves out the shorter "
                         f"antecedents and consequents")
    if not result.complete:
        raise ValueError("rules() needs a complete result: the time limit stopped this one, "
                         "so antecedents and consequents may be missing")


def _find(codes: Any, offsets: Any, owner: Any, cuts: Any, *, prefix: bool) -> Any:
    """The pattern equal to each split's prefix (codes offsets[owner] .. cuts) or suffix
    (cuts .. offsets[owner + 1])."""
    import numpy as np

    rank = _ranks(codes, offsets, prefix=prefix)
    starts, ends = offsets[:-1], offsets[1:]
    whole = rank[ends - 1] if prefix else rank[starts]
    pattern_of = np.full(int(rank.max()) + 1 if len(rank) else 0, -1, dtype=np.int64)
    pattern_of[whole] = np.arange(len(starts), dtype=np.int64)
    found = pattern_of[rank[cuts - 1] if prefix else rank[cuts]]
    if len(found) and found.min() < 0:
        side = "antecedent" if prefix else "consequent"
        raise ValueError(f"this result lacks the {side} of some rule: it does not hold every "
                         f"frequent pattern")
    return found


def _ranks(codes: Any, offsets: Any, *, prefix: bool) -> Any:
    """Per code position, the rank of the prefix of its pattern that ends there (`prefix`)
    or of the suffix that starts there: equal ranks, equal code sequences."""
    import numpy as np

    starts, ends = offsets[:-1], offsets[1:]
    lengths = ends - starts
    rank = np.zeros(len(codes), dtype=np.int64)
    if not len(codes):
        return rank
    by_length = np.argsort(-lengths, kind="stable")
    sorted_lengths = lengths[by_length]
    previous = np.zeros(len(starts), dtype=np.int64)
    base = 0
    # Codes as non-negative keys below 2**32, beside the previous level's rank.
    wide = len(codes) >= 2**31
    for t in range(1, int(sorted_lengths[0]) + 1):
        active = by_length[:np.searchsorted(-sorted_lengths, -t, side="right")]
        at = starts[active] + (t - 1) if prefix else ends[active] - t
        code = codes[at].astype(np.int64) + 2**31
        if wide:
            _, level = np.unique(np.stack([previous[active], code]), axis=1, return_inverse=True)
            level = level.reshape(-1)
        else:
            keys = (previous[active] << 32) | code
            _, level = np.unique(keys, return_inverse=True)
        previous[active] = level
        rank[at] = base + level
        base += int(level.max()) + 1
    return rank
