"""Paths and values as Python programs pass them: path objects, bytes and undecodable names,
directories, NUL bytes, values that are no database, and the temporary copy of a list."""

from __future__ import annotations

import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import time

import pytest

import quillex
from conftest import flush_c_stdout, parse_listing, write_db

DB = [[-1, -2, -3], [-1, -3], [-2, -3]]
EXPECTED = [[-2, -3], [-1, -3]]


class PathLike:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


# A name that is not valid UTF-8, as os.listdir returns it.
UNDECODABLE = os.fsdecode(b"caf\xe9.txt")

PATHS = pytest.mark.parametrize(
    "as_path",
    [pathlib.Path, os.fsencode, PathLike, lambda p: PathLike(os.fsencode(p)), str],
    ids=["pathlib", "bytes", "os-pathlike", "os-pathlike-bytes", "str"],
)


@PATHS
def test_path_objects_name_the_database_and_the_output(variant, as_path, tmp_path):
    path = write_db(tmp_path / UNDECODABLE, DB)
    out = tmp_path / f"out-{UNDECODABLE}"
    assert variant(as_path(path), 2, out_file=as_path(str(out)))["patterns"] == EXPECTED
    assert [list(p) for p, _ in parse_listing(out.read_text())] == EXPECTED


@pytest.mark.parametrize(
    "out_file", [bytearray(b"out.txt"), memoryview(b"out.txt"), None, 3],
    ids=["bytearray", "memoryview", "none", "int"],
)
def test_out_file_that_is_no_path(variant, out_file):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        variant(DB, 2, out_file=out_file)


def test_fspath_errors_reach_the_caller(variant):
    class Broken:
        def __fspath__(self):
            raise KeyError("no path today")

    with pytest.raises(KeyError, match="no path today"):
        variant(Broken(), 2)
    with pytest.raises(KeyError, match="no path today"):
        variant(DB, 2, out_file=Broken())
    with pytest.raises(TypeError):
        variant(PathLike(3), 2)


@pytest.mark.parametrize(
    "name", ["db.txt\x00.bak", b"db.txt\x00.bak"], ids=["str", "bytes"],
)
def test_nul_byte_in_a_path(variant, name, tmp_path, monkeypatch, capfd):
    # Cut at the NUL, the name would be db.txt, which exists, and res, which would be made.
    monkeypatch.chdir(tmp_path)
    write_db(tmp_path / "db.txt", DB)
    with pytest.raises(ValueError, match="^embedded null byte$"):
        variant(name, 2)
    out_name = "res\x00ults.txt" if isinstance(name, str) else b"res\x00ults.txt"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        variant("db.txt", 2, out_file=out_name)
    assert sorted(os.listdir(tmp_path)) == ["db.txt"]
    flush_c_stdout()
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("preproc", [False, True])
def test_directory_is_no_database(variant, preproc, tmp_path, capfd):
    with pytest.raises(IsADirectoryError) as info:
        variant(str(tmp_path), 2, preproc=preproc)
    assert info.value.filename == str(tmp_path)
    flush_c_stdout()
    assert "No such file" not in capfd.readouterr().out


def test_read_error_is_no_end_of_file(variant):
    # Reading this file fails with EIO; it must not pass for an empty database.
    with pytest.raises(OSError) as info:
        variant("/proc/self/mem", 2)
    assert (info.value.errno, info.value.filename) == (5, "/proc/self/mem")


def test_missing_undecodable_name_is_reported_as_given(tmp_path, capfd):
    path = str(tmp_path / UNDECODABLE)
    with pytest.raises(RuntimeError) as info:
        quillex.Ostrel(path, 2)
    assert str(info.value) == f"Ostrel: failed to load file: {path}"


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "data, message",
    [
        ([[-1, True]], "item codes must be int, not bool"),
        ([(False, -2)], "item codes must be int, not bool"),
        ([bytearray(b"\x01\x02")], "each sequence must be a sequence of item codes, not bytearray"),
        ([memoryview(b"\x01")], "each sequence must be a sequence of item codes, not memoryview"),
        ([{-1, -2}], "each sequence must be a sequence of item codes, not set"),
        ({0: [-1], 1: frozenset([-2])}.values(),
         "each sequence must be a sequence of item codes, not frozenset"),
        ({(-1, -2), (-2, -1)},
         "data must be a path or a sequence of sequences of item codes, not set"),
        (bytearray(b"db.txt"),
         "data must be a path or a sequence of sequences of item codes, not bytearray"),
        (memoryview(b"db.txt"),
         "data must be a path or a sequence of sequences of item codes, not memoryview"),
    ],
    ids=["bool-item", "bool-first", "bytearray", "memoryview", "set", "frozenset-in-dict-view",
         "set-of-sequences", "bytearray-data", "memoryview-data"],
)
def test_values_that_are_no_database(variant, data, message, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    with pytest.raises(TypeError) as info:
        variant(data, 1)
    assert str(info.value) == message
    assert os.listdir(tmp_path) == []


def test_ordered_iterables_and_integer_like_items_are_databases(variant):
    expected = variant(DB, 2)["patterns"]
    keys = {tuple(s): None for s in DB}.keys()
    assert variant(keys, 2)["patterns"] == expected
    assert variant(map(tuple, DB), 2)["patterns"] == expected
    assert variant([[Index(c) for c in s] for s in DB], 2)["patterns"] == expected


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGKILL], ids=["SIGTERM", "SIGKILL"])
@pytest.mark.parametrize("name", ["Ostrel", "Corvane", "Zentak", "LargeCorvane", "LargeZentak"])
def test_killed_while_mining_a_list_leaves_no_file(name, sig, tmp_path):
    # Every ordered subset of 40 items is frequent: mining goes on until the process is
    # killed. The copy of the list is open all along, and never has a name in the directory.
    tmpdir = tmp_path / "tmp"
    tmpdir.mkdir()
    script = textwrap.dedent(
        f"""
        import quillex
        quillex.{name}([[-i for i in range(1, 41)]] * 50, 1.0)
        """
    )
    proc = subprocess.Popen([sys.executable, "-P", "-c", script], env=dict(os.environ, TMPDIR=str(tmpdir)))
    try:
        fds = pathlib.Path(f"/proc/{proc.pid}/fd")
        deadline = time.monotonic() + 60
        while not any(target.startswith(str(tmpdir)) for target in _open_files(fds)):
            assert proc.poll() is None and time.monotonic() < deadline, "the copy was never opened"
            time.sleep(0.01)
        assert os.listdir(tmpdir) == []
    finally:
        proc.send_signal(sig)
        proc.wait(timeout=60)
    assert os.listdir(tmpdir) == []


def _open_files(fds: pathlib.Path) -> list[str]:
    targets = []
    try:
        for fd in fds.iterdir():
            targets.append(os.readlink(fd))
    except FileNotFoundError:  # the process has ended, or the descriptor was closed
        pass
    return targets
