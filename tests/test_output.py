"""What the hybrid-trie functions print and write: progress, the pattern listing, and the
output file."""

import re

import pytest

import quillex

LISTING = "-3 -4 \n************** Freq: 2\n-1 -2 \n************** Freq: 2\n"
# Items 1, 3, 5 and 7 are kept; the long line keeps 4 of its 10 codes.
ROWS = ["-1 -2 -3 -4 -5 -6 -7 -8 -9 -10", "-1 -3", "-5 -7"]


def test_verbose_progress_and_listing(hybrid, write_db, capfd):
    hybrid(write_db(ROWS), 2, verbose=True)
    out = re.sub(r"in \S+ seconds", "in T seconds", capfd.readouterr().out)
    reduced = "Original number of items: 10 Reduced to: 4\n" if hybrid is quillex.Zentak else ""
    assert out == (
        reduced + "\nPreprocess done in T seconds\n\n"
        "\nMDD Database built in T seconds\n\n"
        "Found 3 sequence, with max line len 4, and 4 items, and 8 enteries\n" + LISTING
    )


def test_silent_without_verbose(hybrid, write_db, capfd):
    assert hybrid(write_db(ROWS), 2)["patterns"] == [[-3, -4], [-1, -2]]
    assert capfd.readouterr() == ("", "")


def test_output_file_appends_the_listing(hybrid, write_db, tmp_path):
    out = tmp_path / "patterns.txt"
    out.write_text("kept\n")
    hybrid(write_db(ROWS), 2, out_file=str(out))
    hybrid(write_db(ROWS), 2, out_file=str(out))
    assert out.read_text() == "kept\n" + LISTING + LISTING


def test_output_file_not_created_without_patterns(hybrid, tmp_path):
    out = tmp_path / "patterns.txt"
    assert hybrid([[-1, -2], [-3]], 2, out_file=str(out))["patterns"] == []
    assert not out.exists()


def test_unwritable_output_file(hybrid, tmp_path):
    with pytest.raises(OSError) as err:
        hybrid([[-1, -2]], 1, out_file=str(tmp_path))
    assert err.value.filename == str(tmp_path)
