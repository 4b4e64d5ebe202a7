"""Worked examples: databases with the exact patterns and supports each miner reports."""

from __future__ import annotations

from collections import namedtuple

# `expected` lists (pattern, support) in the order the prefix-projection miner reports them.
MiningCase = namedtuple("MiningCase", "id db minsup expected")

MINING_CASES = [
    MiningCase("two-equal-sequences", [[-1, -2], [-1, -2]], 1, [([-1, -2], 2)]),
    MiningCase("itemset-extension-in-first-scan", [[-1, 2], [-1, 2]], 1, [([-1, 2], 2)]),
    MiningCase(
        "three-sequences-order",
        [[-1, 2, -3], [-1, -3, 2], [-1, 2, -2, 3]],
        2,
        [([-2, -3], 2), ([-1, 2], 2), ([-1, -2], 2), ([-1, -3], 3), ([-1, 2, -3], 2)],
    ),
    MiningCase(
        "later-itemset-holds-whole-last-itemset",
        [[-1, -2, -2, 3]],
        1,
        [([-2, 3], 1), ([-2, -2], 1), ([-2, -3], 1), ([-2, -2, 3], 1), ([-1, -2], 1),
         ([-1, -3], 1), ([-1, -2, 3], 1), ([-1, -2, -2], 1), ([-1, -2, -3], 1),
         ([-1, -2, -2, 3], 1)],
    ),
    MiningCase("two-of-three", [[-1, -2, -3], [-1, -3], [-2, -3]], 2, [([-2, -3], 2), ([-1, -3], 2)]),
    MiningCase("no-frequent-pair", [[-1, -2], [-2, -1], [-3]], 2, []),
    MiningCase("fraction-rounds-up", [[-1, -2], [-1, -2], [-2, -1]], 0.5, [([-1, -2], 2)]),
]
