"""Runs the core for `mine()` in worker threads, so that the caller stays responsive.

The core releases the interpreter lock while it works, so other Python threads run meanwhile.
Every call has its own `_engine.Control` (the stop request and the progress that its threads
share) and its own loaded database, so calls run side by side, in any threads, without taking
turns. The calling thread waits in short joins: Ctrl-C reaches it at once, and it then asks the
core to stop (checked before each line read and each mining step) and waits briefly for it;
the wall-clock time limit stops the core the same way and keeps what it found.

With `n_jobs` above one the database is loaded once (the load's passes over the arrays using
the threads too) and mined by that many threads. Patterns split exactly by their first item,
so the frequent first items are cut into units (balanced by `_parallel.plan_units`) and every
unit is mined on its own with the core's first-item restriction; each thread takes the next
unit, heaviest first, as it becomes free, so a misjudged unit delays only its own thread. The
units' results, each sorted, are merged into the order of one job.
"""

from __future__ import annotations

import threading
import time
from collections.abc import Callable
from typing import Any

import quillex._engine as _engine
from quillex._parallel import plan_units

_POLL_SECONDS = 0.05
# After Ctrl-C, how long to wait for the core to reach a check point before raising anyway
# (the threads then finish on their own, within a check point).
_INTERRUPT_GRACE_SECONDS = 0.8
# After the time limit, how long to wait for the load to stop before returning without it
# (a stream that gives no data, a read the system holds up): the call keeps its time.
_LOAD_GRACE_SECONDS = 0.3
# Processor seconds that putting one found pattern in order takes once the search stops (the
# sort of each search's patterns, the merge of the jobs' parts, their copy out; measured up to
# 1.3 us), with a margin. The search is stopped that much ahead of the deadline, in wall
# seconds at the share of the processors the run has been getting (on a busy machine the sort
# takes several times its processor time), so that the call returns within its limit.
_FINISH_CPU_SECONDS_PER_PATTERN = 2.0e-6
_LEAST_SHARE = 0.05

Load = Callable[[_engine.Control], "_engine.Database | dict[str, Any]"]


def run(load: Load, options: dict[str, Any], *, deadline: float | None, n_jobs: int,
        bar: Any = None) -> dict[str, Any]:
    """Loads with `load(control)` in a thread, then mines in that thread (one job) or in
    `n_jobs` threads.

    `load` returns the loaded database, or the whole result of a run that ends before mining.
    `options` are `Database.mine`'s bounds. `bar`, when given, is a progress bar (tqdm's
    interface) advanced over the first items mined.
    """
    control = _engine.Control()
    if deadline is not None and time.monotonic() >= deadline:
        control.cancel()
    loaded_event = threading.Event()

    def load_then_mine() -> Any:
        loaded = load(control)
        loaded_event.set()
        if isinstance(loaded, dict) or n_jobs > 1:
            return loaded
        # One job mines in the thread that loaded: what the load freed is at hand for the
        # search, where another thread would take memory from a pool of its own.
        return loaded.mine(control, consume=True, **options)

    first = _Thread(load_then_mine)
    if not _wait([first], control, deadline, bar, give_up=_LOAD_GRACE_SECONDS,
                 unless=loaded_event):
        control.abandon()  # the loader stops at its next check and its result is dropped
        return {"codes": b"", "offsets": bytes(8), "supports": b"", "complete": False}
    loaded = first.result
    if isinstance(loaded, dict):
        return loaded
    items, supports = loaded.frequent_items()
    units = plan_units(items, supports, n_jobs)
    if bar is not None:
        _start_bar(bar, len(items), sum(supports))
    if len(units) <= 1:
        miner = _Thread(lambda: loaded.mine(control, consume=True, **options))
        _wait([miner], control, deadline, bar)
        return miner.result
    return _mine_units(loaded, control, options, units, n_jobs, deadline, bar)


def _mine_units(db: Any, control: _engine.Control, options: dict[str, Any],
                units: list[list[int]], n_jobs: int, deadline: float | None,
                bar: Any) -> dict[str, Any]:
    parts: list[dict[str, Any]] = []
    pending = list(reversed(units))  # heaviest last: popped first
    guard = threading.Lock()

    def work() -> None:
        while not control.cancelled:
            with guard:
                if not pending:
                    return
                unit = pending.pop()
            part = db.mine(control, first_items=unit, consume=True, **options)
            with guard:
                parts.append(part)

    threads = [_Thread(work) for _ in range(min(n_jobs, len(units)))]
    _wait(threads, control, deadline, bar)
    merged = _engine.merge_sorted(parts)
    merged["complete"] = not pending and all(p["complete"] for p in parts) \
        and len(parts) == len(units)
    return merged


def _wait(threads: list[_Thread], control: _engine.Control, deadline: float | None,
          bar: Any = None, give_up: float | None = None,
          unless: threading.Event | None = None) -> bool:
    """Starts `threads` and waits for them; stops them at the deadline, on Ctrl-C or when one
    fails, and raises the first failure. With `give_up`, returns False when they still run
    that many seconds after the deadline and `unless` (when given) is not set (the load has
    not ended: a search stops within a check point and keeps what it found); else True once
    they have finished.

    It waits on each thread's `finished` event, never in `Thread.join`: a KeyboardInterrupt
    landing inside `join` can leave a running thread marked as stopped, and the interpreter
    would then exit without waiting for it.
    """
    try:
        for t in threads:
            t.start()
        wall_start, cpu_start = time.monotonic(), time.process_time()
        while running := [t for t in threads if not t.finished.is_set()]:
            running[0].finished.wait(_POLL_SECONDS)
            if deadline is not None and not control.cancelled and \
                    time.monotonic() + _finish_seconds(control.found, wall_start, cpu_start,
                                                       len(threads)) >= deadline:
                control.cancel()
            if give_up is not None and deadline is not None \
                    and time.monotonic() >= deadline + give_up \
                    and (unless is None or not unless.is_set()):
                return False
            if any(t.error is not None for t in threads):
                control.cancel()
            _advance(bar, control)
    except BaseException:  # Ctrl-C, or any other exception a signal handler raises
        control.abandon()
        end = time.monotonic() + _INTERRUPT_GRACE_SECONDS
        for t in threads:
            if t.ident is not None:
                t.finished.wait(max(0.0, end - time.monotonic()))
        raise
    for t in threads:
        if t.error is not None:
            raise t.error
    _advance(bar, control)
    return True


def _finish_seconds(found: int, wall_start: float, cpu_start: float, n_threads: int) -> float:
    """Wall seconds that putting `found` patterns in order will take, at the share of the
    processors the run's `n_threads` threads have had since `wall_start`."""
    if not found:
        return 0.0
    wall = time.monotonic() - wall_start
    share = (time.process_time() - cpu_start) / (wall * n_threads) if wall > 0 else 1.0
    return found * _FINISH_CPU_SECONDS_PER_PATTERN / min(1.0, max(_LEAST_SHARE, share))


def _start_bar(bar: Any, n_items: int, work: int) -> None:
    """The bar advances by the first items' supports, the work estimate that `plan_units`
    splits them by, so that its time left weighs a heavy item as more than a light one; the
    count of first items done is its postfix. Its clock starts with the mining: the load's
    time says nothing of the search's pace."""
    bar.reset(total=work)
    bar.set_postfix_str(f"0/{n_items} first items", refresh=False)


def _advance(bar: Any, control: _engine.Control) -> None:
    if bar is None:
        return
    done, total = control.progress()
    work_done, work_total = control.work()
    if work_total and not bar.total:
        bar.total = work_total
    if total:
        bar.set_postfix_str(f"{done}/{total} first items", refresh=False)
    if work_done > bar.n:
        bar.update(work_done - bar.n)


class _Thread(threading.Thread):
    # Not a daemon: an interpreter that exits after Ctrl-C waits for the (stopped) core.
    def __init__(self, fn: Callable[[], Any]) -> None:
        super().__init__(name="quillex-mine")
        self._fn = fn
        self.result: Any = None
        self.error: BaseException | None = None
        self.finished = threading.Event()

    def run(self) -> None:
        try:
            self.result = self._fn()
        except BaseException as exc:
            self.error = exc
        finally:
            self._fn = None  # type: ignore[assignment]  # drops the database with the thread
            self.finished.set()
