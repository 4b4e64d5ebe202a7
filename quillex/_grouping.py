"""Assignment of first items to groups of roughly equal mining work.

Patterns split exactly by their first item, so any partition of the frequent items into groups
gives an exact parallel run; what the grouping decides is how evenly the work spreads.
"""

from __future__ import annotations

from collections.abc import Sequence
import heapq


def work_estimate(support: int, volume: int) -> float:
    """Estimated mining work below one first item: its volume.

    `volume` is the number of item occurrences in the sequences holding the item. Measured
    against the processor time of mining each first item alone (LargeOstrel; msnbc 318,
    kosarak10k 15, bms2 39, quest_c10t5n1k_d20k 196), the correlation was 0.80 / 0.13 / 0.44 /
    0.88 for the volume, 0.82 / 0.11 / 0.47 / 0.89 for the support, and 0.92 / 0.18 / 0.56 /
    0.90 for the projected size (occurrences from the item's first one on), which costs more to
    count. On the skewed sets the work follows the number of patterns below an item (0.99),
    which nothing cheaper than mining predicts; a few items carry a fifth of it each there.
    The volume also bounds the data a group receives, which the support does not.
    """
    return float(volume)


def assign_groups(weights: Sequence[float], n_groups: int) -> list[list[int]]:
    """Splits the indices of `weights` into at most `n_groups` groups of balanced total weight.

    Greedy longest-processing-time-first: the heaviest remaining unit goes to the group with
    the smallest total so far, which is within 4/3 of the optimal largest group. Returns only
    non-empty groups, each sorted, ordered by their smallest index; ties break by index, so the
    result is deterministic.
    """
    if n_groups < 1:
        raise ValueError(f"n_groups must be at least 1, got {n_groups}")
    order = sorted(range(len(weights)), key=lambda i: (-weights[i], i))
    k = min(n_groups, len(order))
    heap = [(0.0, g) for g in range(k)]
    groups: list[list[int]] = [[] for _ in range(k)]
    for i in order:
        load, g = heapq.heappop(heap)
        groups[g].append(i)
        heapq.heappush(heap, (load + weights[i], g))
    return sorted((sorted(g) for g in groups if g), key=lambda g: g[0])
