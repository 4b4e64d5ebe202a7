"""`mine(..., n_jobs=k)`: how many threads a call asks for, and its units of first items."""

from __future__ import annotations

import math
import numbers
import os

from quillex._grouping import assign_groups

# Units per job: enough that the last units to finish are small, few enough that each
# restricted pass over the roots stays cheap.
_UNITS_PER_JOB = 16
_CPU_MAX = "/sys/fs/cgroup/cpu.max"  # cgroup v2: "quota period", or "max period"


def resolve_jobs(n_jobs: object) -> int:
    """The number of jobs `n_jobs` asks for, by joblib's convention."""
    if n_jobs is None:
        return 1
    if isinstance(n_jobs, bool) or not isinstance(n_jobs, numbers.Integral):
        raise TypeError(f"n_jobs must be an int or None, not {type(n_jobs).__name__}")
    n_jobs = int(n_jobs)
    if n_jobs == 0:
        raise ValueError("n_jobs must not be 0 (1 or None: one job; -1: every usable core)")
    if n_jobs > 0:
        return n_jobs
    return max(1, usable_cpus() + 1 + n_jobs)


# Set in a child forked from this process: see load_threads.
_forked = False


def _note_fork() -> None:
    global _forked
    _forked = True


if hasattr(os, "register_at_fork"):
    os.register_at_fork(after_in_child=_note_fork)


def load_threads() -> int:
    """Threads the core's load may start: the usable cores, but one in a forked child. A
    child forked while another thread of the parent ran holds whatever locks that thread
    held at the fork (the C library's among them), and the threads the load would start there
    could wait on them for ever; its searches run in threads as usual."""
    return 1 if _forked else usable_cpus()


def usable_cpus() -> int:
    """Cores this process may run on: its CPU affinity, capped by a cgroup CPU quota."""
    try:
        cpus = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cpus = os.cpu_count() or 1
    try:
        with open(_CPU_MAX) as f:
            quota, period = f.read().split()[:2]
        if quota != "max":
            cpus = min(cpus, max(1, math.ceil(int(quota) / int(period))))
    except (OSError, ValueError):
        pass
    return max(1, cpus)


def plan_units(items: list[int], supports: list[int], n_jobs: int) -> list[list[int]]:
    """Frequent first items cut into units, heaviest first.

    The weight of an item is its support: the core reports only that before mining, and the
    units are handed out as threads become free, so a misjudged one costs little.
    """
    groups = assign_groups([float(s) for s in supports], _UNITS_PER_JOB * n_jobs)
    groups.sort(key=lambda g: -sum(supports[i] for i in g))
    return [[items[i] for i in g] for g in groups]
