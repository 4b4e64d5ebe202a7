"""Assignment of first items to groups of roughly equal mining work.

Patterns split exactly by their first item, so any partition of the frequent items into groups
gives an exact parallel run; what the grouping decides is how evenly the work spreads.
"""

from __future__ import annotations

from collections.abc import Sequence
import heapq


def work_estimate(support: int, projected_size: int) -> float:
    """Estimated mining work below one first item.

    `projected_size` is the number of item occurrences in the suffixes that follow the item's
    first occurrence in each sequence containing it, i.e. the size of the database the search
    below the item scans. Support alone misjudges skewed data: a frequent item that tends to
    come last has a large support and almost nothing to mine after it.
    """
    return float(projected_size) + float(support)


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
