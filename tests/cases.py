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

# The trie miners report the same patterns in orders of their own: `corvane` extends by
# itemset then by sequence, each in increasing item order; `largecorvane` follows its
# candidate list, in which each item stands as a sequence then as an itemset extension.
TrieCase = namedtuple("TrieCase", "id db minsup corvane largecorvane")

TRIE_CASES = [
    TrieCase("two-sequence-trie", [[-1, 2, -3], [-1, -3, -1]], 2,
             [([-1, -3], 2)], [([-1, -3], 2)]),
    TrieCase(
        "three-sequences-order",
        [[-1, 2, -3], [-1, -3, 2], [-1, 2, -2, 3]],
        2,
        [([-2, -3], 2), ([-1, 2], 2), ([-1, -2], 2), ([-1, -3], 3), ([-1, 2, -3], 2)],
        [([-2, -3], 2), ([-1, -2], 2), ([-1, 2], 2), ([-1, -3], 3), ([-1, 2, -3], 2)],
    ),
    # (1 2) recurs in later itemsets of the first sequence; each pattern counts it once.
    TrieCase(
        "recurring-itemset-counts-once",
        [[-1, -2, -1, 2, -1, 2], [-1, -1, 2]],
        2,
        [([-1, 2], 2), ([-1, -1], 2), ([-1, -2], 2), ([-1, -1, 2], 2)],
        [([-1, -1], 2), ([-1, -2], 2), ([-1, 2], 2), ([-1, -1, 2], 2)],
    ),
    TrieCase("repeated-pattern-in-one-sequence", [[-1, -3, -1, 2, -1, 2], [-1, 2]], 2,
             [([-1, 2], 2)], [([-1, 2], 2)]),
    TrieCase("no-frequent-item", [[-1, -2], [-3]], 2, [], []),
]


# Hybrid-trie examples: `expected` lists (pattern, support) in the order both Zentak and
# LargeZentak emit them (None where only the supports are checked); `cut` gives the depths
# after which Zentak and LargeZentak store remainders (None where the row is about mining).
HybridCase = namedtuple("HybridCase", "id db minsup expected cut", defaults=[None])

HYBRID_CASES = [
    HybridCase(
        "nine-patterns",
        [[-1, -2, -1, -2]],
        1,
        [((-2, -1), 1), ((-2, -2), 1), ((-2, -1, -2), 1), ((-1, -1), 1), ((-1, -2), 1),
         ((-1, -2, -1), 1), ((-1, -2, -2), 1), ((-1, -2, -1, -2), 1), ((-1, -1, -2), 1)],
    ),
    HybridCase("siblings-by-sign", [[-1, -2], [-1, 2]], 1, [((-1, -2), 1), ((-1, 2), 1)]),
    # The second (1 2) lies after the match of (1 2): no second credit for the same sequences.
    HybridCase(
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
    HybridCase(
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
    HybridCase(
        "remainder-chain",
        [[-1, -2, -3, -4], [-1, -2, -4, -5, -4], [-1], [-3, -2, -5, -3, -2, -4],
         [-1, -2, -1, -2, -1, -3], [-1, -2, -4, -1, -4, -4], [-3], [-3]],
        1,
        None,
        (1, 1),
    ),
    # Zentak finds the sparse depth at 0 (LargeZentak at 1); both keep one arc per sequence.
    HybridCase(
        "cut-after-first-arc",
        [[-1, -2, -3, -4], [-2, -1, -3, -4], [-1, -3, -2, -4, -1], [-2, -4, -3, -1],
         [-1, -2, -4, -3]],
        1,
        None,
        (0, 0),
    ),
    # The single arc of the first line comes from a positive code, with a remainder below.
    HybridCase("positive-first-code-cut", [[1, -3, -1, -1], [-1, -4, -1, -2]], 1, None, (0, 0)),
]
