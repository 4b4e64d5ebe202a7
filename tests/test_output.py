"""What the module prints and writes: the verbose listing and the output file."""

from __future__ import annotations

import errno
import re

import pytest

import quillex
from cases import MINING_CASES
from conftest import flush_c_stdout, listing_text, write_db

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


def test_out_file_is_appended(tmp_path, capfd):
    out = tmp_path / "patterns.txt"
    out.write_text("kept\n")
    quillex.Ostrel(CASE.db, CASE.minsup, out_file=str(out))
    quillex.Ostrel(CASE.db, CASE.minsup, out_file=str(out))
    assert out.read_text() == "kept\n" + LISTING + LISTING
    flush_c_stdout()
    assert capfd.readouterr().out == ""


def test_out_file_not_created_without_patterns(tmp_path):
    out = tmp_path / "patterns.txt"
    assert quillex.Ostrel([[-1], [-2]], 1, out_file=str(out))["patterns"] == []
    assert not out.exists()


@pytest.mark.parametrize(
    "target, code",
    [("missing-dir/patterns.txt", errno.ENOENT), ("", errno.EISDIR)],
    ids=["missing-directory", "directory"],
)
def test_out_file_that_cannot_be_opened(tmp_path, target, code):
    path = str(tmp_path / target) if target else str(tmp_path)
    with pytest.raises(OSError) as info:
        quillex.Ostrel(CASE.db, CASE.minsup, out_file=path)
    assert info.value.errno == code and info.value.filename == path


def test_out_file_on_a_full_disk():
    # Enough patterns to fill the write buffer: the failure surfaces during the call.
    db = [[-i for i in range(1, 9)]] * 2
    with pytest.raises(OSError) as info:
        quillex.Ostrel(db, 1, out_file="/dev/full")
    assert info.value.errno == errno.ENOSPC and info.value.filename == "/dev/full"
