"""Worked examples, one row each: a database, `minsup`, the listing expected from both
hybrid-trie functions in emission order (None where only supports are checked), and the
cut depths that Zentak and LargeZentak choose for it (None where the row is about mining)."""

from collections import namedtuple

Case = namedtuple("Case", "id db minsup expected cut", defaults=[None])

HYBRID_CASES = [
    Case(
        "nine-patterns",
        [[-1, -2, -1, -2]],
        1,
        [((-2, -1), 1), ((-2, -2), 1), ((-2, -1, -2), 1), ((-1, -1), 1), ((-1, -2), 1),
         ((-1, -2, -1), 1), ((-1, -2, -2), 1), ((-1, -2, -1, -2), 1), ((-1, -1, -2), 1)],
    ),
    Case("siblings-by-sign", [[-1, -2], [-1, 2]], 1, [((-1, -2), 1), ((-1, 2), 1)]),
    # The second (1 2) lies after the match of (1 2): no second credit for the same sequences.
    Case(
        "itemset-credited-once",
        [[-1, 2, -3, -1, 2]] * 3,
        3,
        [((-3, -1), 3), ((-3, -2), 3), ((-3, -1, 2), 3), ((-2, -1), 3), ((-2, -2), 3),
         ((-2, -3), 3), ((-2, -3, -1), 3), ((-2, -3, -2), 3), ((-2, -3, -1, 2), 3),
         ((-2, -1, 2), 3), ((-1, -1), 3), ((-1, -2), 3), ((-1, 2), 3), ((-1, -3), 3),
         ((-1, -3, -1), 3), ((-1, -3, -2), 3), ((-1, -3, -1, 2), 3), ((-1, 2, -1), 3),
         ((-1, 2, -2), 3), ((-1, 2, -3), 3), ((-1, 2, -3, -1), 3), ((-1, 2, -3, -2), 3),
         ((-1, 2, -3, -1, 2), 3), ((-1, 2, -1, 2), 3), ((-1, -1, 2), 3)],
    ),
    # (1 2) is only found in the third itemset, after its 1 has been matched.
    Case(
        "itemset-found-later",
        [[-1, -3, -1, 2]] * 2,
        2,
        [((-3, -1), 2), ((-3, -2), 2), ((-3, -1, 2), 2), ((-1, -1), 2), ((-1, -2), 2),
         ((-1, 2), 2), ((-1, -3), 2), ((-1, -3, -1), 2), ((-1, -3, -2), 2),
         ((-1, -3, -1, 2), 2), ((-1, -1, 2), 2)],
    ),
    # Both functions cut after two arcs. Below the arcs -1 -2 hang four remainders: the
    # first (-3 -4) and a chain of three; -4 -5 -4 credits item 4 once, and items 1 and 2
    # of the later remainders are reached through their arcs.
    Case(
        "remainder-chain",
        [[-1, -2, -3, -4], [-1, -2, -4, -5, -4], [-1], [-3, -2, -5, -3, -2, -4],
         [-1, -2, -1, -2, -1, -3], [-1, -2, -4, -1, -4, -4], [-3], [-3]],
        1,
        None,
        (1, 1),
    ),
    # Zentak finds the sparse depth at 0 (LargeZentak at 1); both keep one arc per sequence.
    Case(
        "cut-after-first-arc",
        [[-1, -2, -3, -4], [-2, -1, -3, -4], [-1, -3, -2, -4, -1], [-2, -4, -3, -1],
         [-1, -2, -4, -3]],
        1,
        None,
        (0, 0),
    ),
    # The single arc of the first line comes from a positive code, with a remainder below.
    Case("positive-first-code-cut", [[1, -3, -1, -1], [-1, -4, -1, -2]], 1, None, (0, 0)),
]
