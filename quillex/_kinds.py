"""`kind=` of `mine()`: every frequent pattern, or only the closed or the maximal ones."""

from __future__ import annotations

from typing import Literal

Kind = Literal["all", "closed", "maximal"]
KINDS = ("all", "closed", "maximal")
# What `.algorithm` names for a condensed kind: the prefix family's search that tests every
# pattern against the database and skips the subtrees it absorbs.
FUNCTIONS = {"closed": "ClosedPrefix", "maximal": "MaximalPrefix"}


def check(kind: object, algorithm: str, constrained: bool) -> None:
    """Raises when `kind` is unknown or cannot go with the other arguments."""
    if not isinstance(kind, str):
        raise TypeError(f"kind must be 'all', 'closed' or 'maximal', not {type(kind).__name__}")
    if kind not in KINDS:
        raise ValueError(f"kind must be 'all', 'closed' or 'maximal', not {kind!r}")
    if kind == "all":
        return
    if constrained:
        # A longer pattern can then be more frequent than one it contains (with max_gap=1,
        # <a, c, b> in two of [acb, acb, ab], <a, b> in one): containment condenses nothing.
        raise ValueError(f"kind={kind!r} cannot be combined with min_gap, max_gap or max_span: "
                         f"under a gap constraint a pattern can be less frequent than a longer "
                         f"one that contains it, so containment does not condense the result")
    if algorithm not in ("auto", "prefix"):
        raise ValueError(f"kind={kind!r} is supported by algorithm 'prefix' (and 'auto', which "
                         f"chooses it), not {algorithm!r}")
