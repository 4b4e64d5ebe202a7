"""Runs the core for `mine()` in a worker thread, so that the caller stays responsive.

The core releases the interpreter lock while it works, so other Python threads run meanwhile.
The calling thread waits in short joins: Ctrl-C reaches it at once, and it then asks the core
to stop (`_engine.cancel()`, checked before each line read and each mining step) and waits
briefly for it. The wall-clock time limit is enforced the same way. The core keeps one run
state per process, so one run at a time: `_lock` is taken by the caller (waiting without the
interpreter lock) and released by the worker when the run and its clean-up are over, which also
holds off the next run until an interrupted one has stopped.
"""

from __future__ import annotations

import shutil
import tempfile
import threading
import time
from collections.abc import Callable
from typing import Any, TypeVar

import quillex._engine as _engine

T = TypeVar("T")

_lock = threading.Lock()
# The run that may cancel the core: a call whose worker has finished must not cancel the
# next call's run, which may have started meanwhile.
_running: Control | None = None
_running_guard = threading.Lock()
_POLL_SECONDS = 0.05
# After Ctrl-C, how long to wait for the core to reach a check point before raising anyway
# (the worker then finishes, removes its files and frees the lock on its own).
_INTERRUPT_GRACE_SECONDS = 0.8


class Scratch:
    """A private temporary directory, made on first use and removed with everything in it."""

    def __init__(self) -> None:
        self._dir: str | None = None

    def path(self, name: str) -> str:
        if self._dir is None:
            self._dir = tempfile.mkdtemp(prefix="quillex-")
        return f"{self._dir}/{name}"

    def remove(self) -> None:
        if self._dir is not None:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None


class Control:
    """What the job sees of its run: whether to stop, and when mining proper has begun."""

    def __init__(self) -> None:
        self.stop = threading.Event()
        self.mining = threading.Event()


def run(job: Callable[[Control], T], scratch: Scratch, *, deadline: float | None,
        bar: Any = None) -> T:
    """Runs `job` in a worker thread holding the engine lock; removes `scratch` afterwards.

    `bar`, when given, is a progress bar (tqdm's interface) to advance over the first items
    mined.
    """
    control = Control()
    try:
        while not _lock.acquire(timeout=_POLL_SECONDS):
            if deadline is not None and time.monotonic() >= deadline:
                # The limit ran out waiting for our turn: the job mines nothing.
                control.stop.set()
                try:
                    return job(control)
                finally:
                    scratch.remove()
    except BaseException:
        scratch.remove()
        raise
    worker = _Worker(job, control, scratch)
    try:
        _engine.reset_cancel()
        _set_running(control)
        if deadline is not None and time.monotonic() >= deadline:
            _stop(control)
        worker.start()
    except BaseException:
        _set_running(None)
        scratch.remove()
        _lock.release()
        raise
    try:
        while worker.is_alive():
            worker.join(_POLL_SECONDS)
            if deadline is not None and not control.stop.is_set() \
                    and time.monotonic() >= deadline:
                _stop(control)
            _advance(bar, control)
    except BaseException:  # Ctrl-C, or any other exception a signal handler raises
        _stop(control)
        worker.join(_INTERRUPT_GRACE_SECONDS)
        raise
    if worker.error is not None:
        raise worker.error
    _advance(bar, control)
    return worker.result


def _advance(bar: Any, control: Control) -> None:
    if bar is not None and control.mining.is_set():
        done, total = _engine.progress()
        if total:
            bar.total = total
            bar.update(done - bar.n)


def _stop(control: Control) -> None:
    control.stop.set()
    with _running_guard:
        if _running is control:
            _engine.cancel()


def _set_running(control: Control | None) -> None:
    global _running
    with _running_guard:
        _running = control


class _Worker(threading.Thread):
    # Not a daemon: an interpreter that exits after Ctrl-C waits for the (cancelled) run to
    # stop and remove its files.
    def __init__(self, job: Callable[[Control], Any], control: Control,
                 scratch: Scratch) -> None:
        super().__init__(name="quillex-mine")
        self._job, self._control, self._scratch = job, control, scratch
        self.result: Any = None
        self.error: BaseException | None = None

    def run(self) -> None:
        try:
            self.result = self._job(self._control)
        except BaseException as exc:
            self.error = exc
        finally:
            _set_running(None)
            try:
                self._scratch.remove()
            finally:
                _lock.release()
