"""Calls that overlap: Python code that runs while a call converts its arguments (a
generator, __index__, __fspath__) may call the same function, and other threads may run
then. Each case runs in a child process with a timeout, so that a call that loops forever
fails the test instead of freezing the suite."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest

import quillex

# The inner call differs from the outer one in its data, its items, its settings, or all.
SCRIPT = textwrap.dedent(
    """
    import os, sys, tempfile
    import quillex

    f = getattr(quillex, sys.argv[1])
    trigger = sys.argv[2]
    tmp = tempfile.mkdtemp()
    DB = [[-1, -2, -3], [-1, -3], [-2, -3], [-1, 2, -3]]
    words = os.path.join(tmp, "words.txt")
    with open(words, "w") as w:
        w.write("x y\\ny x\\nz\\n")
    INNER = [
        lambda: f([[-7, -8]] * 3, minsup=2),
        lambda: f([[-9, 10, -11], [-9, 10]] * 3, minsup=1, preproc=True),
        lambda: f([[-1, -2]] * 3, minsup=1, time_limit=0),
        lambda: f(words, 2, use_dic=True, preproc=True, out_file=os.path.join(tmp, "inner.txt")),
    ]

    chosen = []

    def inner():
        for call in chosen:
            try:
                call()
            except ValueError:  # words are no item codes for the functions without a dictionary
                pass

    class Code:
        def __init__(self, value):
            self.value = value
        def __index__(self):
            inner()
            return self.value

    class PathLike:
        def __init__(self, path):
            self.path = path
        def __fspath__(self):
            inner()
            return self.path

    def before():
        inner()
        yield from DB

    def between():
        for s in DB:
            yield s
            inner()

    db_file = os.path.join(tmp, "db.txt")
    with open(db_file, "w") as w:
        w.write("".join(" ".join(map(str, s)) + "\\n" for s in DB))
    out = os.path.join(tmp, "outer.txt")
    expected = f(DB, 2)["patterns"]
    wrong = []
    for k in range(len(INNER) + 1):
        chosen[:] = INNER[k:k + 1] or INNER
        data, out_file = {
            "generator-before": (lambda: (before(), out)),
            "generator-between": (lambda: (between(), out)),
            "index": (lambda: ([[Code(c) for c in s] for s in DB], out)),
            "fspath-data": (lambda: (PathLike(db_file), out)),
            "fspath-out-file": (lambda: (DB, PathLike(out))),
        }[trigger]()
        got = f(data, 2, out_file=out_file)["patterns"]
        written = []
        if os.path.exists(out):
            with open(out) as listing:
                written = [[int(c) for c in codes.split()] for codes in listing.read().splitlines()[::2]]
            os.remove(out)
        if not got == written == expected:
            wrong.append((k, got, written))
    print(wrong)
    """
)

TRIGGERS = ["generator-before", "generator-between", "index", "fspath-data", "fspath-out-file"]


@pytest.mark.parametrize("trigger", TRIGGERS)
def test_call_made_while_arguments_convert_changes_nothing(variant, trigger):
    run = subprocess.run([sys.executable, "-P", "-c", SCRIPT, variant.__name__, trigger],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "[]\n"


THREADS = textwrap.dedent(
    """
    import sys, threading
    import quillex

    f = getattr(quillex, sys.argv[1])
    sys.setswitchinterval(1e-6)
    DBS = [[[-1, -2, -3], [-1, -3], [-2, -3]] * 2, [[-4, -5], [-4, 5], [-4, -5, -6]] * 2]
    expected = [f(db, 2)["patterns"] for db in DBS]
    wrong = []

    def worker(k):
        for _ in range(40):
            got = f((list(s) for s in DBS[k]), 2)["patterns"]
            if got != expected[k]:
                wrong.append((k, got))

    threads = [threading.Thread(target=worker, args=(k,)) for k in (0, 1, 0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(wrong)
    """
)


def test_calls_from_threads_with_generators(variant):
    run = subprocess.run([sys.executable, "-P", "-c", THREADS, variant.__name__],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "[]\n"
