"""What the module prints and writes: the verbose listing and the output file."""

from __future__ import annotations

import errno
import os
import re
import subprocess
import sys
import time

import pytest

import quillex
from cases import MINING_CASES, TRIE_CASES
from conftest import flush_c_stdout, listing_text, parse_listing, write_db

CASE = next(c for c in MINING_CASES if c.id == "three-sequences-order")
LISTING = listing_text(CASE.expected)
TIME = r"[0-9.e+-]+"


def test_ostrel_verbose_listing(tmp_path, capfd):
    path = write_db(tmp_path / "db.txt", CASE.db)
    quillex.Ostrel(path, CASE.minsup, verbose=True)
    flush_c_stdout()
    out, err = capfd.readouterr()
    head = ("\nMDD Database built in TIME seconds\n\n"
            "Found 3 sequence, with max line len 4, and 3 items, and 10 enteries\n")
    assert re.fullmatch(re.escape(head).replace("TIME", TIME) + re.escape(LISTING), out)
    assert err == ""


def test_ostrel_verbose_preprocessing_messages(tmp_path, capfd):
    path = write_db(tmp_path / "db.txt", ["-1 -2 -7", "-1 -2", "-3"])
    quillex.Ostrel(path, 2, preproc=True, verbose=True)
    flush_c_stdout()
    out = capfd.readouterr().out
    head = ("Original number of items: 7 Reduced to: 2\n"
            "\nPreprocess done in TIME seconds\n\n"
            "\nMDD Database built in TIME seconds\n\n"
            "Found 2 sequence, with max line len 2, and 2 items, and 4 enteries\n")
    assert re.fullmatch(re.escape(head).replace("TIME", TIME) + re.escape(listing_text([([-1, -2], 2)])), out)


def test_quiet_call_prints_nothing(capfd):
    quillex.Ostrel(CASE.db, CASE.minsup)
    flush_c_stdout()
    assert capfd.readouterr() == ("", "")


TRIE_CASE = next(c for c in TRIE_CASES if c.id == "three-sequences-order")


@pytest.mark.parametrize("preproc", [False, True])
def test_corvane_verbose_echo_progress_and_listing(preproc, tmp_path, capfd):
    path = write_db(tmp_path / "db.txt", TRIE_CASE.db)
    quillex.Corvane(path, 0.5, preproc=preproc, verbose=True)
    flush_c_stdout()
    out, err = capfd.readouterr()
    assert err == f"[Corvane] path={path} minsup=0.5 preproc={int(preproc)} use_dic=0\n"
    head = ("Original number of items: 3 Reduced to: 3\n\nPreprocess done in TIME seconds\n\n"
            if preproc else "")
    head += ("\nMDD Database built in TIME seconds\n\n"
             "Found 3 sequence, with max line len 4, and 3 items, and 10 enteries\n")
    assert re.fullmatch(re.escape(head).replace("TIME", TIME) + re.escape(listing_text(TRIE_CASE.corvane)),
                        out)


def test_largecorvane_verbose_prints_only_the_listing(tmp_path, capfd):
    path = write_db(tmp_path / "db.txt", TRIE_CASE.db)
    quillex.LargeCorvane(path, 2, use_dic=True, verbose=True)
    flush_c_stdout()
    out, err = capfd.readouterr()
    assert err == f"[LargeCorvane] path={path} minsup=2 preproc=0 use_dic=1\n"
    assert out == listing_text(TRIE_CASE.largecorvane)


@pytest.mark.parametrize("name", ["Corvane", "LargeCorvane"])
def test_trie_echo_shows_the_temporary_file_and_default_minsup(name, capfd):
    # The temporary file has no name; the echo shows the path it is read by.
    getattr(quillex, name)([[-1]], verbose=True)
    flush_c_stdout()
    err = capfd.readouterr().err
    assert re.fullmatch(rf"\[{name}\] path=/proc/self/fd/\d+ minsup=0\.01 preproc=0 use_dic=0\n", err)


# ---------------------------------------------------------------------------------------
# Hybrid-trie functions (Zentak, LargeZentak)

# Items 1, 3, 5 and 7 are kept; the long line keeps 4 of its 10 codes.
HYBRID_LINES = ["-1 -2 -3 -4 -5 -6 -7 -8 -9 -10", "-1 -3", "-5 -7"]
HYBRID_LISTING = listing_text([([-3, -4], 2), ([-1, -2], 2)])


def test_hybrid_verbose_progress_and_listing(hybrid, tmp_path, capfd):
    path = write_db(tmp_path / "db.txt", HYBRID_LINES)
    hybrid(path, 2, verbose=True)
    flush_c_stdout()
    out = capfd.readouterr().out
    head = ("Original number of items: 10 Reduced to: 4\n" if hybrid is quillex.Zentak else "")
    head += ("\nPreprocess done in TIME seconds\n\n"
             "\nMDD Database built in TIME seconds\n\n"
             "Found 3 sequence, with max line len 4, and 4 items, and 8 enteries\n")
    assert re.fullmatch(re.escape(head).replace("TIME", TIME) + re.escape(HYBRID_LISTING), out)


def test_hybrid_quiet_call_prints_nothing(hybrid, tmp_path, capfd):
    path = write_db(tmp_path / "db.txt", HYBRID_LINES)
    assert hybrid(path, 2)["patterns"] == [[-3, -4], [-1, -2]]
    flush_c_stdout()
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize(
    "preproc, head",
    [
        (False, "\nMDD Database built in TIME seconds\n"
                "Found 4 sequence, with max line len 4, and 7 items, and 12 enteries\n"),
        (True, "Original number of items: 7  Reduced to: 3\n"
               "\nPreprocess done in TIME seconds\n\n"
               "\nMDD Database built in TIME seconds\n"
               "Found 3 sequence, with max line len 4, and 3 items, and 10 enteries\n"),
    ],
    ids=["plain", "preprocessed"],
)
def test_largeostrel_verbose_listing(preproc, head, tmp_path, capfd):
    # The extra line holds only item 7, which preprocessing drops.
    path = write_db(tmp_path / "db.txt", CASE.db + [[-7, -7]])
    quillex.LargeOstrel(path, CASE.minsup, preproc=preproc, verbose=True)
    flush_c_stdout()
    out, err = capfd.readouterr()
    assert re.fullmatch(re.escape(head).replace("TIME", TIME) + re.escape(LISTING), out)
    assert err == ""
    # List input loads silently.
    quillex.LargeOstrel(CASE.db, CASE.minsup, verbose=True)
    flush_c_stdout()
    assert capfd.readouterr() == (LISTING, "")


def test_largeostrel_verbose_listing_is_flushed_per_pattern(tmp_path):
    # Killed while mining far more patterns than it can finish, with standard output
    # redirected to a file (fully buffered: PYTHONUNBUFFERED would unbuffer it), the process
    # has written whole pattern records only.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONUNBUFFERED"}
    script = "import quillex; quillex.LargeOstrel([[-i for i in range(1, 31)]] * 2, 1, verbose=True)"
    listing = tmp_path / "stdout.txt"
    with open(listing, "wb") as out:
        proc = subprocess.Popen([sys.executable, "-P", "-c", script], stdout=out,
                                stderr=subprocess.PIPE, env=env)
    try:
        deadline = time.monotonic() + 60
        while listing.stat().st_size < 50_000 and time.monotonic() < deadline:
            assert proc.poll() is None, proc.stderr.read()
            time.sleep(0.01)
    finally:
        proc.kill()
        _, err = proc.communicate()
    text = listing.read_text()
    assert len(text) >= 50_000 and err == b""
    assert text.endswith("\n") and len(parse_listing(text)) > 0


# ---------------------------------------------------------------------------------------
# The output file, per function: the listing of CASE in each function's own order.

HYBRID_ORDER = [([-2, -3], 2), ([-1, -2], 2), ([-1, 2], 2), ([-1, -3], 3), ([-1, 2, -3], 2)]
LISTINGS = {
    "Ostrel": LISTING,
    "Corvane": listing_text(TRIE_CASE.corvane),
    "Zentak": listing_text(HYBRID_ORDER),
    "LargeOstrel": LISTING,
    "LargeCorvane": listing_text(TRIE_CASE.largecorvane),
    "LargeZentak": listing_text(HYBRID_ORDER),
}


@pytest.mark.parametrize("source", ["list", "file"])
def test_out_file_is_appended(variant, source, tmp_path, capfd):
    out = tmp_path / "patterns.txt"
    out.write_text("kept\n")
    data = CASE.db if source == "list" else write_db(tmp_path / "db.txt", CASE.db)
    for _ in range(2):
        variant(data, CASE.minsup, out_file=str(out))
    assert out.read_text() == "kept\n" + LISTINGS[variant.__name__] * 2
    flush_c_stdout()
    assert capfd.readouterr() == ("", "")


def test_out_file_not_created_without_patterns(variant, tmp_path):
    out = tmp_path / "patterns.txt"
    assert variant([[-1], [-2]], 1, out_file=str(out))["patterns"] == []
    assert not out.exists()


@pytest.mark.parametrize(
    "target, code",
    [("missing-dir/patterns.txt", errno.ENOENT), ("", errno.EISDIR), ("/dev/full", errno.ENOSPC)],
    ids=["missing-directory", "directory", "full-disk"],
)
def test_out_file_that_cannot_be_written(variant, tmp_path, target, code):
    # Enough patterns to fill the write buffer: a full disk surfaces during the call.
    path = target if target.startswith("/") else str(tmp_path / target) if target else str(tmp_path)
    with pytest.raises(OSError) as info:
        variant([[-i for i in range(1, 9)]] * 2, 1, out_file=path)
    assert info.value.errno == code and info.value.filename == path
