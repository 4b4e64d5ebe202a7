"""mine() while it runs: length pruning, the time limit, progress, other threads, Ctrl-C."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

import quillex
import quillex._run

# Mining this takes minutes: every item of 40 random permutations of 25,000 items is
# frequent at a support of 40, and each costs a pass over the rest of every sequence.
HARD_DB = textwrap.dedent("""
    import random
    rng = random.Random(1)
    HARD = [rng.sample(range(25_000), 25_000) for _ in range(40)]
""")
# Every subsequence of 40 items is frequent: 2**40 patterns.
EXPLOSIVE = [list(range(40))] * 3


def hard_db() -> list[list[int]]:
    scope: dict = {}
    exec(HARD_DB, scope)
    return scope["HARD"]


@pytest.mark.parametrize("algorithm", ["prefix", "trie", "hybrid"])
def test_max_len_prunes_an_explosive_search(algorithm):
    result = quillex.mine(EXPLOSIVE, 3, max_len=2, algorithm=algorithm, time_limit=120)
    assert result.complete
    assert len(result) == 40 + 40 * 39 // 2
    assert result[-1] == (((38,), (39,)), 3)


@pytest.mark.parametrize("algorithm", ["prefix", "trie", "hybrid"])
def test_time_limit_returns_what_was_found(algorithm):
    result = quillex.mine(EXPLOSIVE, 3, algorithm=algorithm, time_limit=0.5)
    assert not result.complete
    assert len(result) > 0 and all(support == 3 for _, support in result)
    # The next call starts afresh.
    assert quillex.mine(EXPLOSIVE, 3, max_len=1).complete


def test_progress_bar_counts_first_items(capsys):
    result = quillex.mine([["a", "b", "c"], ["a", "c"], ["b", "d"]], 2, progress=True)
    assert len(result) == 4
    err = capsys.readouterr().err
    assert "3/3" in err and "mining" in err


def test_importing_quillex_leaves_the_high_level_api_unloaded():
    # A script calling one of the six functions alone should not carry mine()'s modules.
    code = "import sys, quillex; print(sorted(m for m in sys.modules if m.startswith('quillex')))"
    out = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True,
                         env=_child_env(), check=True).stdout
    assert out == "['quillex', 'quillex._quillex']\n"


def test_mining_a_file_imports_no_optional_package():
    code = ("import sys, quillex; quillex.mine(sys.argv[1], 2); "
            "print(sorted({'numpy', 'pandas', 'tqdm'} & set(sys.modules)))")
    example = str(Path(__file__).parent / "data" / "small.txt")
    out = subprocess.run([sys.executable, "-P", "-c", code, example], capture_output=True,
                         text=True, env=_child_env(), check=True).stdout
    assert out == "[]\n"


@pytest.mark.parametrize("algorithm", ["prefix", "trie", "hybrid"])
def test_a_load_stopped_part_way_is_not_complete(algorithm, monkeypatch):
    # Cancelled while loading, the core holds some sequences only: whatever it would find in
    # them, the result must not claim to be complete.
    load = quillex._engine.load_arrays

    def cancelled_load(function, codes, offsets, min_count, control, **options):
        control.cancel()
        return load(function, codes, offsets, min_count, control, **options)

    monkeypatch.setattr(quillex._engine, "load_arrays", cancelled_load)
    result = quillex.mine([["a", "b"]] * 500, 1, algorithm=algorithm)
    assert not result.complete


def test_calls_in_other_threads_run_while_the_core_mines():
    db = hard_db()
    results: dict = {}
    miner = threading.Thread(target=lambda: results.update(
        hard=quillex.mine(db, len(db), algorithm="prefix", time_limit=20)))
    miner.start()
    while not any(t.name == "quillex-mine" for t in threading.enumerate()):
        pass
    # A second call does not wait for the first: each has its own run state ...
    other = threading.Thread(target=lambda: results.update(small=quillex.mine([["a"]], 1)))
    other.start()
    other.join(10)
    # ... and this thread, too, gets its work done while the first is under way.
    total = sum(i * i for i in range(300_000))
    assert total > 0 and "small" in results and miner.is_alive()
    assert results["small"].complete and list(results["small"]) == [((("a",),), 1)]
    miner.join()
    assert not results["hard"].complete


# Forks while a thread of this process mines; the child mines on its own and exits.
FORKED = HARD_DB + textwrap.dedent("""
    import os, threading, warnings
    import quillex

    miner = threading.Thread(target=lambda: quillex.mine(HARD, len(HARD), time_limit=3))
    miner.start()
    while not any(t.name == "quillex-mine" for t in threading.enumerate()):
        pass
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # forking a threaded process
        pid = os.fork()
    if pid == 0:
        ok = list(quillex.mine([["a", "b"]] * 2, 2, n_jobs=2))[-1] == ((("a",), ("b",)), 2)
        os._exit(0 if ok else 1)
    print(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), flush=True)
    miner.join()
""")


def test_a_child_forked_while_a_thread_mines_can_mine():
    out = subprocess.run([sys.executable, "-P", "-c", FORKED], capture_output=True, text=True,
                         env=_child_env(), timeout=60)
    assert out.stdout == "0\n", out.stderr


# A child that mines HARD from a list and says "mining" once the core mines.
MINING_CHILD = HARD_DB + textwrap.dedent("""
    import faulthandler, signal, sys, threading, time
    import quillex

    # As at a terminal, whatever the test runner's own handling of SIGINT passed down.
    signal.signal(signal.SIGINT, signal.default_int_handler)

    def announce():  # once the core mines (nothing ran before here)
        while not any(t.name == "quillex-mine" for t in threading.enumerate()):
            time.sleep(0.01)
        time.sleep(0.3)
        print("mining", flush=True)
        # Should the run not stop, say where every thread is before the parent gives up.
        faulthandler.dump_traceback_later(100, exit=True, file=sys.stderr)

    threading.Thread(target=announce, daemon=True).start()
    try:
        quillex.mine(HARD, len(HARD), algorithm="prefix")
        print("finished", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    print(list(quillex.mine([["a", "b"]] * 2, 2)), flush=True)
""")


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGKILL], ids=["ctrl-c", "kill"])
def test_a_stopped_run_leaves_nothing_behind(sig, tmp_path):
    with subprocess.Popen([sys.executable, "-P", "-c", MINING_CHILD], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, env=_child_env(tmp_path)) as child:
        try:
            assert child.stdout.readline() == "mining\n", child.communicate(timeout=60)
            child.send_signal(sig)
            # Mining to the end would take minutes.
            out, err = child.communicate(timeout=120)
        except BaseException:
            child.kill()
            raise
    if sig == signal.SIGINT:
        # KeyboardInterrupt, and the next call runs as usual.
        assert out.splitlines() == [
            "interrupted", "[((('a',),), 2), ((('b',),), 2), ((('a',), ('b',)), 2)]"], err
        assert child.returncode == 0, err
    assert os.listdir(tmp_path) == []


def _child_env(tmpdir=None) -> dict:
    env = dict(os.environ)
    if tmpdir is not None:
        env["TMPDIR"] = str(tmpdir)
    return env
