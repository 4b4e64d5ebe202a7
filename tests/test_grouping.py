"""The assignment of first items to groups of balanced work."""

import itertools

import pytest

from quillex._grouping import assign_groups


@pytest.mark.parametrize("weights, n_groups, optimum", [
    pytest.param([5, 1, 1, 1, 1, 1], 2, 5, id="heavy-item-alone"),
    pytest.param([3, 3, 2, 2, 2], 2, 6, id="greedy-worst-case"),
    pytest.param([4, 1, 4, 1, 4, 1, 4, 1], 4, 5, id="pairs"),
    pytest.param([1, 1], 5, 1, id="more-groups-than-items"),
    pytest.param([], 3, 0, id="no-items"),
])
def test_assign_groups(weights, n_groups, optimum):
    """A partition into at most n_groups non-empty groups, its largest within 4/3 of the best."""
    groups = assign_groups(weights, n_groups)
    assert sorted(itertools.chain.from_iterable(groups)) == list(range(len(weights)))
    assert len(groups) <= n_groups and all(groups)
    largest = max((sum(weights[i] for i in g) for g in groups), default=0)
    assert optimum <= largest <= optimum * 4 / 3
