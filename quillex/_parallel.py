"""`mine(..., n_jobs=k)`: one load, then worker processes that share it, split by first item.

Patterns split exactly by their first item, so the frequent first items are cut into units
(balanced by `_grouping`) and every unit is mined on its own with the core's first-item
restriction. The parent loads the database once and forks the workers, which share its pages
copy-on-write: nothing is pickled or loaded again. The parent hands out units one at a time,
heaviest first, to whichever worker is free, so a misjudged unit delays only its own worker.

The parent forks with no thread of its own running (the loading thread has ended), so the
workers start from a consistent interpreter. A worker mines in a thread and listens on its
command pipe meanwhile, so the parent can cancel it; it writes each unit's result to a file in
the run's private directory, reports it on its message pipe, and leaves with `os._exit`. The
parent waits in short intervals: Ctrl-C kills and reaps every worker and raises
KeyboardInterrupt; the time limit cancels them and keeps what they found.
"""

from __future__ import annotations

import math
import numbers
import os
import select
import signal
import struct
import threading
import time
import warnings
from collections.abc import Callable
from typing import Any

import quillex._engine as _engine
from quillex import _run
from quillex._grouping import assign_groups

# Units per job: enough that the last units to finish are small, few enough that each
# restricted pass over the roots stays cheap.
_UNITS_PER_JOB = 16
_POLL_SECONDS = 0.05
_CPU_MAX = "/sys/fs/cgroup/cpu.max"  # cgroup v2: "quota period", or "max period"
_HEADER = struct.Struct("=QQQQ")  # codes bytes, offsets bytes, supports bytes, complete
_EMPTY_INCOMPLETE = {"codes": b"", "offsets": bytes(8), "supports": b"", "complete": False}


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


def can_fork() -> bool:
    return hasattr(os, "fork")


def plan_units(items: list[int], supports: list[int], n_jobs: int) -> list[list[int]]:
    """Frequent first items cut into units, heaviest first.

    The weight of an item is its support: the core reports only that before mining, and the
    units are handed out as workers become free, so a misjudged one costs little.
    """
    groups = assign_groups([float(s) for s in supports], _UNITS_PER_JOB * n_jobs)
    groups.sort(key=lambda g: -sum(supports[i] for i in g))
    return [[items[i] for i in g] for g in groups]


class _Thread(threading.Thread):
    def __init__(self, fn: Callable[[], Any]) -> None:
        super().__init__(name="quillex-mine")
        self._fn = fn
        self.result: Any = None
        self.error: BaseException | None = None

    def run(self) -> None:
        try:
            self.result = self._fn()
        except BaseException as exc:
            self.error = exc


def run(job: Any, scratch: _run.Scratch, *, deadline: float | None, n_jobs: int,
        make_bar: Callable[[], Any] | None) -> dict[str, Any]:
    """Loads in a thread, then mines the units in `n_jobs` forked workers; merges the results.

    `job` has `load(control)` (None once the core holds the database, else the final result)
    and `mine_options()`. Holds the engine lock throughout.
    """
    control = _run.Control()
    try:
        while not _run._lock.acquire(timeout=_POLL_SECONDS):
            if deadline is not None and time.monotonic() >= deadline:
                control.stop.set()  # the limit ran out waiting for our turn
                return job.load(control)
    finally:
        if control.stop.is_set():
            scratch.remove()
    handed_off = False
    try:
        _engine.reset_cancel()
        _run._set_running(control)
        loader = _Thread(lambda: job.load(control))
        loader.start()
        try:
            _wait_thread(loader, control, deadline)
        except BaseException:
            # Ctrl-C while loading: the loader stops at its next check point; the lock is
            # freed only once it has.
            _run._stop(control)
            loader.join(0.8)
            handed_off = True
            _release_later(loader, scratch)
            raise
        if loader.error is not None:
            raise loader.error
        if loader.result is not None:
            return loader.result
        items, supports = _engine.frequent_items()
        units = plan_units(items, supports, n_jobs)
        if control.stop.is_set():
            return _EMPTY_INCOMPLETE.copy()
        bar = make_bar() if make_bar is not None and len(units) <= 1 else None
        if len(units) <= 1:
            return _mine_in_thread(job, control, deadline, bar)
        _wait_single_thread(loader)
        return _Pool(job, scratch, units, n_jobs, len(items)).run(control, deadline, make_bar)
    finally:
        if not handed_off:
            _run._set_running(None)
            scratch.remove()
            _run._lock.release()


def _release_later(loader: _Thread, scratch: _run.Scratch) -> None:
    """Frees the engine lock once `loader` has stopped, from a thread of its own."""

    def wait() -> None:
        loader.join()
        _run._set_running(None)
        scratch.remove()
        _run._lock.release()

    threading.Thread(target=wait, name="quillex-release").start()


def _wait_thread(thread: _Thread, control: _run.Control, deadline: float | None,
                 bar: Any = None) -> None:
    while thread.is_alive():
        thread.join(_POLL_SECONDS)
        if deadline is not None and not control.stop.is_set() and time.monotonic() >= deadline:
            _run._stop(control)
        _run._advance(bar, control)


def _mine_in_thread(job: Any, control: _run.Control, deadline: float | None,
                    bar: Any) -> dict[str, Any]:
    control.mining.set()
    miner = _Thread(lambda: _engine.mine(**job.mine_options()))
    miner.start()
    try:
        _wait_thread(miner, control, deadline, bar)
    except BaseException:
        _run._stop(control)
        miner.join()  # the core stops at its next check point
        raise
    finally:
        if bar is not None:
            bar.close()
    if miner.error is not None:
        raise miner.error
    _run._advance(bar, control)
    return miner.result


def _wait_single_thread(loader: _Thread) -> None:
    # A joined thread may linger in the kernel for a moment; forking then would copy a
    # process the interpreter counts as threaded.
    loader.join()
    for _ in range(200):
        if not os.path.exists(f"/proc/self/task/{loader.native_id}"):
            return
        time.sleep(0.005)


class _Worker:
    def __init__(self, pid: int, cmd: int, msg: int) -> None:
        self.pid, self.cmd, self.msg = pid, cmd, msg
        self.buffer = b""
        self.unit: int | None = None
        self.alive = True


class _Pool:
    def __init__(self, job: Any, scratch: _run.Scratch, units: list[list[int]], n_jobs: int,
                 n_items: int) -> None:
        self.job, self.scratch, self.units = job, scratch, units
        self.n_jobs, self.n_items = n_jobs, n_items
        self.workers: list[_Worker] = []
        # Every process and pipe end, recorded the moment it exists: Ctrl-C may land anywhere.
        self.pids: list[int] = []
        self.fds: list[int] = []
        self.next_unit = 0
        self.parts: list[dict[str, Any]] = []
        self.items_done = 0
        self.cancelled = False

    def run(self, control: _run.Control, deadline: float | None,
            make_bar: Callable[[], Any] | None) -> dict[str, Any]:
        n_workers = min(self.n_jobs, len(self.units))
        self.scratch.path("unit")  # the directory exists before the workers write to it
        try:
            self._start(n_workers)
            bar = make_bar() if make_bar is not None else None
            try:
                if bar is not None:
                    bar.total = self.n_items
                for w in self.workers:
                    self._assign(w)
                while any(w.alive for w in self.workers):
                    self._poll()
                    if deadline is not None and not self.cancelled \
                            and time.monotonic() >= deadline:
                        self._cancel()
                    if bar is not None:
                        bar.update(self.items_done - bar.n)
            finally:
                if bar is not None:
                    bar.close()
        finally:
            self._end_all()
        complete = not self.cancelled and self.next_unit == len(self.units) \
            and all(p["complete"] for p in self.parts)
        merged = _engine.merge_sorted(self.parts) if self.parts else _EMPTY_INCOMPLETE.copy()
        merged["complete"] = complete
        return merged

    def _start(self, n_workers: int) -> None:
        parent_fds: list[int] = []
        # Ctrl-C waits until every forked worker is on the list that is killed afterwards.
        blocked = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        try:
            self._fork_all(n_workers, parent_fds, blocked)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)

    def _fork_all(self, n_workers: int, parent_fds: list[int], mask: set[Any]) -> None:
        with warnings.catch_warnings():
            # Only threads of the caller's own can be running here (the run's have ended);
            # the worker touches none of their state.
            warnings.simplefilter("ignore", DeprecationWarning)
            for _ in range(n_workers):
                self.fds.extend(os.pipe())
                cmd_r, cmd_w = self.fds[-2:]
                self.fds.extend(os.pipe())
                msg_r, msg_w = self.fds[-2:]
                self.pids.append(os.fork())
                pid = self.pids[-1]
                if pid == 0:  # the worker
                    try:
                        # Ctrl-C reaches the whole process group: the parent decides.
                        signal.signal(signal.SIGINT, signal.SIG_IGN)
                        signal.pthread_sigmask(signal.SIG_SETMASK, mask)
                        for fd in parent_fds + [cmd_w, msg_r]:
                            os.close(fd)
                        _worker_main(cmd_r, msg_w, self.job.mine_options(), self.units,
                                     self.scratch)
                    except BaseException as exc:
                        try:
                            os.write(msg_w, _error_line(exc))
                        except BaseException:
                            pass
                    finally:
                        os._exit(0)
                for fd in (cmd_r, msg_w):
                    self.fds.remove(fd)
                    os.close(fd)
                parent_fds += [cmd_w, msg_r]
                self.workers.append(_Worker(pid, cmd_w, msg_r))

    def _assign(self, w: _Worker) -> None:
        if self.cancelled or self.next_unit == len(self.units):
            self._send(w, b"stop\n")
            return
        w.unit = self.next_unit
        self.next_unit += 1
        self._send(w, f"mine {w.unit}\n".encode())

    def _send(self, w: _Worker, line: bytes) -> None:
        try:
            os.write(w.cmd, line)
        except OSError:  # the worker has gone; its message pipe tells
            pass

    def _cancel(self) -> None:
        self.cancelled = True
        for w in self.workers:
            if w.alive:
                self._send(w, b"cancel\n")

    def _poll(self) -> None:
        live = {w.msg: w for w in self.workers if w.alive}
        ready, _, _ = select.select(list(live), [], [], _POLL_SECONDS)
        for fd in ready:
            w = live[fd]
            data = os.read(fd, 65536)
            if not data:
                w.alive = False
                if w.unit is not None:
                    raise RuntimeError(_death_message(w))
                continue
            w.buffer += data
            while b"\n" in w.buffer:
                line, w.buffer = w.buffer.split(b"\n", 1)
                self._message(w, line.decode())

    def _message(self, w: _Worker, line: str) -> None:
        kind, _, rest = line.partition(" ")
        if kind == "done":
            unit = w.unit
            assert unit is not None
            self.parts.append(_read_part(self._part_path(unit)))
            os.unlink(self._part_path(unit))
            self.items_done += len(self.units[unit])
            w.unit = None
            self._assign(w)
        elif kind == "error":
            name, _, message = rest.partition(" ")
            raise MemoryError(message) if name == "MemoryError" else RuntimeError(message)

    def _part_path(self, unit: int) -> str:
        return self.scratch.path(f"unit-{unit}")

    def _end_all(self) -> None:
        """Kills and reaps every worker still running; closes the pipes."""
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in self.pids:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass
        for fd in self.fds:
            try:
                os.close(fd)
            except OSError:
                pass


def _death_message(w: _Worker) -> str:
    try:
        _, status = os.waitpid(w.pid, os.WNOHANG)
    except ChildProcessError:
        status = 0
    how = f"signal {os.WTERMSIG(status)}" if status and os.WIFSIGNALED(status) else "no result"
    return f"a mining process ended with {how} (out of memory?)"


def _read_part(path: str) -> dict[str, Any]:
    with open(path, "rb") as f:
        n_codes, n_offsets, n_supports, complete = _HEADER.unpack(f.read(_HEADER.size))
        return {"codes": f.read(n_codes), "offsets": f.read(n_offsets),
                "supports": f.read(n_supports), "complete": bool(complete)}


def _write_part(path: str, part: dict[str, Any]) -> None:
    with open(path, "wb") as f:
        f.write(_HEADER.pack(len(part["codes"]), len(part["offsets"]), len(part["supports"]),
                             int(bool(part["complete"]))))
        for key in ("codes", "offsets", "supports"):
            f.write(part[key])


def _error_line(exc: BaseException) -> bytes:
    text = str(exc).replace("\n", " ")
    return f"error {type(exc).__name__} {text}\n".encode()


def _worker_main(cmd: int, msg: int, options: dict[str, Any], units: list[list[int]],
                 scratch: _run.Scratch) -> None:
    buffer = b""
    while True:
        while b"\n" not in buffer:
            data = os.read(cmd, 4096)
            if not data:  # the parent has gone
                return
            buffer += data
        line, buffer = buffer.split(b"\n", 1)
        command = line.decode().split()
        if command[0] != "mine":
            return  # stop, or a cancel that came after the unit ended
        unit = int(command[1])
        _engine.reset_cancel()
        miner = _Thread(lambda: _engine.mine(first_items=units[unit], **options))
        miner.start()
        # A cancel may have come in the same read as the unit.
        stop = b"cancel" in buffer
        if stop:
            _engine.cancel()
        while miner.is_alive():
            ready, _, _ = select.select([cmd], [], [], _POLL_SECONDS)
            if ready and not stop:
                data = os.read(cmd, 4096)
                buffer += data
                if not data or b"cancel" in buffer or b"stop" in buffer:
                    _engine.cancel()
                    stop = True
        miner.join()
        if miner.error is not None:
            os.write(msg, _error_line(miner.error))
            return
        _write_part(scratch.path(f"unit-{unit}"), miner.result)
        os.write(msg, b"done\n")
        if stop:
            return
