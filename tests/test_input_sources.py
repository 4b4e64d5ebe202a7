"""Input that is no plain regular file, or not a steady one: pipes, FIFOs, huge lines, gzip
data with something after it, gzip data given to the low-level functions, names that are not
valid text."""

from __future__ import annotations

import gzip
import os
import signal
import subprocess
import sys
import textwrap

import pytest

import quillex
import quillex._engine as _engine
from conftest import flush_c_stdout, write_db

DB = [[-1, -2, -3], [-1, -3], [-2, -3]]
TEXT = "".join(" ".join(map(str, row)) + "\n" for row in DB)
FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]


@pytest.fixture
def pipe_path(tmp_path):
    """Makes paths that read data from a pipe, written by another process, as `<(...)` gives
    one."""
    writers: list[subprocess.Popen] = []

    def make(data: str | bytes) -> str:
        source = tmp_path / f"source{len(writers)}"
        source.write_bytes(data.encode() if isinstance(data, str) else data)
        writers.append(subprocess.Popen(["cat", str(source)], stdout=subprocess.PIPE))
        return f"/dev/fd/{writers[-1].stdout.fileno()}"

    yield make
    for w in writers:
        w.stdout.close()
        w.wait()


def test_mine_reads_a_pipe_once(tmp_path, pipe_path):
    expected = list(quillex.mine(write_db(tmp_path / "db.txt", DB), 2))
    assert list(quillex.mine(pipe_path(TEXT), 2)) == expected
    assert list(quillex.mine(pipe_path(gzip.compress(TEXT.encode())), 2)) == expected


@pytest.mark.parametrize("function", FUNCTIONS)
def test_low_level_functions_read_a_pipe_in_every_pass(function, tmp_path, pipe_path, capfd):
    # Their passes (preproc=True) each read the data anew: a pipe is copied first.
    miner = getattr(quillex, function)
    expected = miner(write_db(tmp_path / "db.txt", DB), 2, preproc=True)["patterns"]
    assert expected
    path = pipe_path(TEXT)
    assert miner(path, 2, preproc=True, verbose=True)["patterns"] == expected
    flush_c_stdout()
    err = capfd.readouterr().err
    # The call's echo (the trie and hybrid functions') names the data as given, not the copy.
    assert "/proc/self" not in err and ("Ostrel" in function or path in err)


def test_command_line_reads_standard_input(tmp_path):
    command = [sys.executable, "-P", "-m", "quillex", "/dev/stdin", "--minsup", "2"]
    from_pipe = subprocess.run(command, input=TEXT, capture_output=True, text=True, timeout=120)
    from_file = subprocess.run(command[:4] + [write_db(tmp_path / "db.txt", DB)] + command[5:],
                               capture_output=True, text=True, timeout=120)
    assert from_pipe.returncode == 0, from_pipe.stderr
    assert from_pipe.stdout.splitlines()[:-1] == from_file.stdout.splitlines()[:-1]
    assert len(from_pipe.stdout.splitlines()) > 1
    function = [*command, "--function", "LargeCorvane", "--preproc"]
    assert subprocess.run(function, input=TEXT, capture_output=True, text=True,
                          timeout=120).stdout.startswith("(2)(3)\t2\n(1)(3)\t2\n")


# A FIFO that nobody opens for writing: the time limit and Ctrl-C end the wait for it.
FIFO_CHILD = textwrap.dedent("""
    import faulthandler, signal, sys, threading, time, quillex
    faulthandler.dump_traceback_later(60, exit=True)  # a hang fails the test, not the suite
    signal.signal(signal.SIGINT, signal.default_int_handler)
    r = quillex.mine(sys.argv[1], 2, time_limit=0.5)
    print(len(r), r.complete, flush=True)

    def announce():  # once the second call waits
        while not any(t.name == "quillex-mine" for t in threading.enumerate()):
            time.sleep(0.01)
        print("waiting", flush=True)

    threading.Thread(target=announce, daemon=True).start()
    try:
        quillex.mine(sys.argv[1], 2)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
""")


def test_time_limit_and_ctrl_c_end_a_wait_for_a_fifo(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with subprocess.Popen([sys.executable, "-P", "-c", FIFO_CHILD, str(fifo)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as child:
        try:
            assert child.stdout.readline() == "0 False\n"
            assert child.stdout.readline() == "waiting\n"
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=60)
        finally:
            child.kill()
    assert (out, child.returncode) == ("interrupted\n", 0), err


def test_huge_line_is_read_in_parts(tmp_path):
    # One line of about 6 MB, longer than a part of the reader, between two short lines: the
    # parts are cut at blanks; itemsets across a cut are normalised as one (unsorted, a
    # repeated item); the line after it keeps its number.
    itemset = [-3, 1, 2, 2]
    long_line = [code for _ in range(750_000) for code in itemset]
    rows = [[-1, 2], long_line, [-2, -3]]
    path = write_db(tmp_path / "long.txt", rows)
    seqs = _engine.read_file(path, _engine.Control())
    codes, offsets = seqs.arrays()
    assert offsets.tolist() == [0, 2, 2 + 3 * 750_000, 4 + 3 * 750_000]
    assert codes[2:8].tolist() == [-1, 2, 3, -1, 2, 3] and codes[-5:].tolist() == [-1, 2, 3, -2, -3]
    with open(path, "a") as f:
        f.write("-1 x\n")
    with pytest.raises(ValueError, match="line 4: 'x' is not an item code"):
        quillex.mine(path, 2)


# Mines one line of 6,000,000 short tokens; prints the peak memory it added, in bytes per
# token (a whole-line text buffer and its growth cost about 16).
HUGE_LINE_CHILD = textwrap.dedent("""
    import resource, sys, quillex
    with open(sys.argv[1], "w") as f:
        f.write(" ".join(["-1 2 3", "-4 5 6"] * 1_000_000) + "\\n")
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    r = quillex.mine(sys.argv[1], 1, max_len=1)
    assert r.complete and len(r) == 6, list(r)
    print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base) * 1024 / 6_000_000)
""")


def test_huge_line_is_mined_in_little_memory(tmp_path):
    # The line is never held whole as text, nor its codes twice over.
    out = subprocess.run([sys.executable, "-P", "-c", HUGE_LINE_CHILD, str(tmp_path / "l.txt")],
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert float(out.stdout) <= 12


@pytest.mark.parametrize("after, error", [
    (b"", None),
    (bytes(100), None),  # zero padding, as tape and block tools leave it
    (gzip.compress(b"-2 -3\n"), None),  # a second member
    (b"garbage", "data after the gzip data that is not a gzip member"),
    (bytes(4) + b"\x1f", "data after the gzip data that is not a gzip member"),
    (gzip.compress(b"-2 -3\n")[:-4], "truncated or corrupt gzip data"),
], ids=["nothing", "zeros", "member", "garbage", "zeros-then-byte", "cut-member"])
def test_what_may_follow_gzip_data(after, error, tmp_path):
    path = tmp_path / "db.gz"
    path.write_bytes(gzip.compress(TEXT.encode()) + after)
    if error is None:
        assert quillex.mine(path, 2).n_sequences == len(DB) + (after[:2] == b"\x1f\x8b")
        return
    with pytest.raises(OSError, match=error) as info:
        quillex.mine(path, 2)
    assert info.value.filename == str(path)


@pytest.mark.parametrize("preproc", [False, True])
def test_low_level_functions_refuse_gzip_data(variant, preproc, tmp_path, capfd):
    path = tmp_path / "db.txt.gz"
    path.write_bytes(gzip.compress(TEXT.encode()))
    with pytest.raises(ValueError, match=f"^{path} is gzip-compressed: .*quillex.mine reads .gz"):
        variant(path, 2, preproc=preproc)
    flush_c_stdout()
    assert capfd.readouterr() == ("", "")


def test_undecodable_name_for_mine_and_command_line(tmp_path):
    name = os.fsdecode(b"caf\xe9.txt")
    path = write_db(tmp_path / name, DB)
    expected = list(quillex.mine(os.fsencode(path), 2))
    assert expected and list(quillex.mine(path, 2)) == expected
    out = subprocess.run([sys.executable, "-P", "-m", "quillex", os.fsencode(path), "-s", "2"],
                         capture_output=True, timeout=120)
    # One line a pattern; the summary goes to standard error.
    assert out.returncode == 0 and out.stdout.count(b"\n") == len(expected), out.stderr


@pytest.mark.parametrize("index, hint", [(1.5, r"\[int\(1.5\)\]"), ("s0", r"\.labels")])
def test_sequences_index_of_a_wrong_type_says_what_to_do(index, hint):
    seqs = quillex.Sequences([-1, 2, -3], [0, 3], ["a", "b", "c"], labels=["s0"])
    with pytest.raises(TypeError, match=f"integers or slices, not {type(index).__name__}; .*{hint}"):
        seqs[index]


# A low-level function copying a stream into its private file, killed meanwhile.
COPY_CHILD = textwrap.dedent("""
    import sys, quillex
    print("start", flush=True)
    quillex.LargeOstrel(sys.argv[1], 2, preproc=True)
""")


def test_killed_copy_of_a_stream_leaves_nothing(tmp_path):
    fifo, tmp = tmp_path / "fifo", tmp_path / "tmp"
    os.mkfifo(fifo)
    tmp.mkdir()
    with subprocess.Popen([sys.executable, "-P", "-c", COPY_CHILD, str(fifo)],
                          stdout=subprocess.PIPE, text=True,
                          env={**os.environ, "TMPDIR": str(tmp)}) as child:
        try:
            assert child.stdout.readline() == "start\n"
            with open(fifo, "w") as writer:  # the child copies what comes, waiting for more
                writer.write("-1 2\n" * 1000)
                writer.flush()
                child.send_signal(signal.SIGKILL)
                child.wait(timeout=60)
        finally:
            child.kill()
    assert os.listdir(tmp) == []
