"""Reading databases: the file format, list input through a temporary file, and bad input."""

from __future__ import annotations

import ast
import os
import random
import subprocess
import sys
import textwrap

import pytest

import quillex
from conftest import SANITIZED, brute_force, flush_c_stdout, mine_with_supports, write_db

DB = [[-1, -2, -3], [-1, -3], [-2, -3]]


@pytest.mark.parametrize(
    "text",
    [
        "-1 -2 -3\n-1 -3\n-2 -3\n",
        "-1\t-2\t-3\n-1   -3\n  -2 -3  \n",
        "-1 -2 -3\r\n-1 -3\r\n-2 -3\r\n",
        "\n-1 -2 -3\n \t\n-1 -3\n\n-2 -3",
        "-1 -2 -3\n-1 -3.9\n+-2 -3\n".replace("+-2", "-2abc"),
    ],
    ids=["spaces", "tabs-and-runs", "crlf", "blank-lines-no-final-newline", "number-prefixes"],
)
def test_ostrel_file_layouts_read_alike(text, tmp_path):
    path = tmp_path / "db.txt"
    path.write_text(text)
    assert quillex.Ostrel(str(path), 2)["patterns"] == quillex.Ostrel(DB, 2)["patterns"]


FILE_READERS = ["Ostrel", "Corvane", "LargeCorvane", "Zentak", "LargeZentak", "LargeOstrel"]


@pytest.mark.parametrize(
    "token, code",
    [
        ("7", 7),
        ("-7", -7),
        ("+7", 7),
        ("12abc", 12),
        ("1234567", 1234567),
        ("-12345678", -12345678),
        ("-3.9", -3),
        ("00000000000000000005", 5),
        ("+0002147483647", 2147483647),
        ("-2147483647", -2147483647),
        ("2147483648", IndexError),
        ("-2147483649", IndexError),
        ("-99999999999999999999", IndexError),
        ("x1", ValueError),
        ("-", ValueError),
        ("+-2", ValueError),
        ("0", ValueError),
        ("-2147483648", ValueError),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
@pytest.mark.parametrize("name", FILE_READERS)
def test_token_rules(name, token, code, tmp_path):
    # Every reader decodes a token's leading integer alike; LargeCorvane skips a token that
    # the others reject.
    fn = getattr(quillex, name)
    path = write_db(tmp_path / "db.txt", [f"-1 {token}\v-9"] * 2)
    if isinstance(code, int):
        assert fn(path, 2)["patterns"] == fn([[-1, code, -9]] * 2, 2)["patterns"]
    elif name == "LargeCorvane":
        assert fn(path, 2)["patterns"] == fn([[-1, -9]] * 2, 2)["patterns"]
    else:
        with pytest.raises(code):
            fn(path, 2)


def test_str_subclass_is_a_path(tmp_path):
    class PathText(str):
        pass

    path = write_db(tmp_path / "db.txt", DB)
    assert quillex.Ostrel(PathText(path), 2)["patterns"] == [[-2, -3], [-1, -3]]


@pytest.mark.parametrize("db", [[], [[]], [[], [-1, -2], []]], ids=["empty", "one-empty", "mixed"])
def test_list_input_leaves_no_temporary_file(db, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    expected = [[-1, -2]] if any(db) else []
    assert quillex.Ostrel(db, 1)["patterns"] == expected
    assert os.listdir(tmp_path) == []


def test_caller_file_is_never_removed(tmp_path):
    path = write_db(tmp_path / "db.txt", DB)
    quillex.Ostrel(path, 2)
    with pytest.raises(ValueError):
        quillex.Ostrel(write_db(tmp_path / "bad.txt", ["-1 x"]), 1)
    assert os.path.exists(path) and os.path.exists(tmp_path / "bad.txt")


def test_temporary_file_that_cannot_be_written_whole(tmp_path):
    # A file-size limit makes the disk "full" after a few bytes; Python ignores SIGXFSZ.
    script = textwrap.dedent(
        """
        import os, resource, sys
        import quillex
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        try:
            quillex.Ostrel([[-1, -2, -3]] * 5000, 1)
        except RuntimeError as e:
            print("RuntimeError", e)
        print(os.listdir(os.environ["TMPDIR"]))
        """
    )
    env = dict(os.environ, TMPDIR=str(tmp_path))
    out = subprocess.run([sys.executable, "-P", "-c", script], env=env, capture_output=True,
                         text=True, check=True).stdout
    assert out == f"RuntimeError Failed to write temporary file in '{tmp_path}': File too large\n[]\n"


@pytest.mark.parametrize(
    "name, reason",
    [("no-such-dir", "No such file or directory"), ("a-file", "Not a directory")],
)
def test_unusable_temporary_directory(name, reason, tmp_path, monkeypatch):
    (tmp_path / "a-file").write_text("")
    monkeypatch.setenv("TMPDIR", str(tmp_path / name))
    with pytest.raises(RuntimeError) as info:
        quillex.Ostrel([[-1, -2]], 1)
    assert str(info.value) == f"Failed to open temporary file for writing in '{tmp_path / name}': {reason}"


@pytest.mark.parametrize(
    "lines, minsup, expected",
    [
        # A dropped item that opened an itemset hands the opening to the next kept item.
        (["-5 3 -4", "-5 3 -4", "-3 -4"], 3, [[-1, -2]]),
        # 2.5 sequences are needed as 2.
        (["-1 -2", "-1 -2", "-3"], 2.5, [[-1, -2]]),
    ],
    ids=["opener-moves", "fractional-count-truncated"],
)
def test_ostrel_preprocessing(lines, minsup, expected, tmp_path):
    path = write_db(tmp_path / "db.txt", lines)
    assert quillex.Ostrel(path, minsup, preproc=True)["patterns"] == expected


def test_ostrel_preprocessing_counts_unreadable_lines_then_fails(tmp_path):
    # Three lines count for the fraction, so 0.9 needs 3 sequences and nothing is frequent
    # before the reading pass reaches the bad line.
    path = write_db(tmp_path / "db.txt", ["-1 -2", "-1 -2", "x y"])
    with pytest.raises(ValueError, match="^stoi$"):
        quillex.Ostrel(path, 0.5, preproc=True)


DB_BIG = [[-2147483647, -5, 2147483646], [-2147483647, -5, 2147483646], [-7]]


@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under AddressSanitizer")
@pytest.mark.parametrize("name", ["Ostrel", "LargeOstrel"])
def test_largest_item_numbers_need_no_large_tables(name, tmp_path):
    # Memory follows the distinct items, not the largest item number: under a 1 GiB address
    # space limit, items near 2**31 load and mine from a list, and from a file with
    # preprocessing.
    path = write_db(tmp_path / "db.txt", DB_BIG)
    script = f"DB_BIG, PATH, NAME = {DB_BIG!r}, {path!r}, {name!r}\n" + textwrap.dedent(
        """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        import quillex
        fn = getattr(quillex, NAME)
        print(fn(DB_BIG, 2)["patterns"])
        print(fn(PATH, 2, preproc=True)["patterns"])
        """
    )
    out = subprocess.run([sys.executable, "-P", "-c", script], capture_output=True, text=True,
                         check=True).stdout
    plain, renumbered = (sorted(map(tuple, ast.literal_eval(line))) for line in out.splitlines())
    assert plain == sorted(brute_force(DB_BIG, 2))
    # 5, 2147483646 and 2147483647 are kept as 1, 2 and 3.
    assert renumbered == sorted(brute_force([[-3, -1, 2], [-3, -1, 2]], 2))


# ---------------------------------------------------------------------------------------
# Loading into the trie (Corvane, LargeCorvane).


@pytest.mark.parametrize(
    "lines, minsup, preproc, counters, patterns",
    [
        # Every line read counts, the blank one too; it inserts nothing.
        (["-1 -2", "", "-1 -2", "-1"], 0.5, False, (4, 2, 2), [[-1, -2]]),
        # The first pass counts the blank line for theta; the loaded lines are the 3 that
        # keep an item.
        (["-1 -2", "", "-1 -2", "-1"], 0.5, True, (3, 2, 2), [[-1, -2]]),
        # Without preprocessing L is the largest item number.
        (["-1 -9", "-1 -9"], 2.9, False, (2, 9, 2), [[-1, -9]]),
        (["-1 -9", "-1 -9"], 2.9, True, (2, 2, 2), [[-1, -2]]),
        # theta is reported as computed; patterns still need one sequence.
        (["-1 -2"], 0, False, (1, 2, 0), [[-1, -2]]),
        (["-1 -2"], 1e10, False, (1, 2, 2147483647), []),
    ],
    ids=["blank-line-counts", "blank-line-counts-first-pass", "largest-item", "kept-items",
         "zero-minsup", "huge-minsup"],
)
def test_corvane_counters(lines, minsup, preproc, counters, patterns, tmp_path):
    result = quillex.Corvane(write_db(tmp_path / "db.txt", lines), minsup, preproc=preproc)
    assert (result["N"], result["L"], result["theta"]) == counters
    assert result["patterns"] == patterns and result["num_patterns"] == len(patterns)


@pytest.mark.parametrize(
    "lines, without, with_preproc",
    [
        # Reading skips x; the first pass stops the line there, so item 2 has support 1.
        (["-1 x -2", "-1 -2"], [[-1, -2]], []),
        # Out of range ends the first pass's line; reading skips the token.
        (["-1 2147483648 -2", "-1 -2"], [[-1, -2]], []),
        # 0 and -2147483648 name no item and are skipped everywhere.
        (["-1 0 -2", "-1 -2147483648 -2"], [[-1, -2]], [[-1, -2]]),
    ],
    ids=["word", "out-of-range", "bad-codes"],
)
def test_largecorvane_skips_what_it_cannot_read(lines, without, with_preproc, tmp_path):
    path = write_db(tmp_path / "db.txt", lines)
    assert quillex.LargeCorvane(path, 2)["patterns"] == without
    assert quillex.LargeCorvane(path, 2, preproc=True)["patterns"] == with_preproc


@pytest.mark.skipif(SANITIZED, reason="address-space limits do not apply under AddressSanitizer")
def test_trie_largest_item_numbers_need_no_large_tables():
    script = f"DB_BIG = {DB_BIG!r}\n" + textwrap.dedent(
        """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        import quillex
        for name in ("Corvane", "LargeCorvane"):
            for preproc in (False, True):
                r = getattr(quillex, name)(DB_BIG, 2, preproc=preproc)
                print(sorted(map(tuple, r["patterns"])), r.get("L"))
        """
    )
    out = subprocess.run([sys.executable, "-P", "-c", script], capture_output=True, text=True,
                         check=True).stdout
    plain = sorted(brute_force(DB_BIG, 2))
    renumbered = sorted(brute_force([[-3, -1, 2], [-3, -1, 2]], 2))
    assert out.splitlines() == [f"{plain} 2147483647", f"{renumbered} 3",
                                f"{plain} None", f"{renumbered} None"]


# ---------------------------------------------------------------------------------------
# Hybrid-trie functions (Zentak, LargeZentak): they always drop infrequent items first.


@pytest.mark.parametrize(
    "lines, minsup, expected",
    [
        # Item 5 is dropped; the kept item after it takes over the itemset it opened.
        (["-3 -5 4", "-3 -5 4", "-3 -4", "-3 -4"], 3, [((-1, -2), 4)]),
        (["-5 3 -4", "-5 3 -4", "-3 -4"], 3, [((-1, -2), 3)]),
        # A dropped item inside an itemset changes nothing else.
        (["-3 4 5", "-3 4", "-3 4"], 3, [((-1, 2), 3)]),
        # A line whose first code is positive opens its itemset with it.
        (["3 -4", "3 -4", "-3 -4"], 3, [((-1, -2), 3)]),
        (["3 4 -5", "-3 4 -5"], 2, [((-2, -3), 2), ((-1, 2), 2), ((-1, -3), 2), ((-1, 2, -3), 2)]),
        # Kept items are renumbered densely in increasing order, whatever their size.
        (["-2147483647 -20 -3", "-2147483647 -20"], 2, [((-2, -1), 2)]),
    ],
    ids=["dropped-opens", "dropped-first", "dropped-inside", "positive-first",
         "positive-first-itemset", "renumbered"],
)
def test_hybrid_kept_codes(hybrid, lines, minsup, expected, tmp_path):
    path = write_db(tmp_path / "db.txt", lines)
    assert mine_with_supports(hybrid, path, minsup, tmp_path) == expected


def test_hybrid_blank_lines_count_toward_the_threshold(hybrid, tmp_path):
    lines = ["-1 2 -3", "-1 -3", "-4"]
    # 3 lines: 2 of 3 needed; with a blank line: 3 of 4, which no item reaches.
    assert hybrid(write_db(tmp_path / "a.txt", lines), 0.6)["patterns"] == [[-1, -2]]
    assert hybrid(write_db(tmp_path / "b.txt", lines + [""]), 0.6)["patterns"] == []


# The loaders that read a file twice keep the first pass's codes for the second while the
# file names few items; past 64 items, or (LargeCorvane) at a token that is not a plain
# number, they read the file again. Either way they find what a brute-force count finds.


def _few_then_many_items(rare_from: int | None) -> list[list[int]]:
    rng = random.Random(11)
    db = [[rng.choice((-1, 1)) * rng.randint(1, 6) for _ in range(rng.randint(1, 6))] for _ in range(300)]
    for seq in db:
        seq[0] = -abs(seq[0])
    if rare_from is not None:
        # One infrequent item per line from there on: the 65th distinct item comes late.
        for i, seq in enumerate(db[rare_from:]):
            seq.append(-(1000 + i))
    return db


@pytest.mark.parametrize(
    "rare_from", [None, 0, 250], ids=["few-items", "many-items-from-the-start", "many-items-late"]
)
@pytest.mark.parametrize("name", ["Zentak", "LargeZentak", "LargeCorvane"])
def test_two_pass_loaders_keep_or_reread_alike(name, rare_from, tmp_path):
    db = _few_then_many_items(rare_from)
    path = write_db(tmp_path / "db.txt", db)
    # Kept items are 1 .. 6 whichever way: their codes are unchanged by renumbering.
    found = sorted(mine_with_supports(getattr(quillex, name), path, 40, tmp_path))
    assert found == sorted(brute_force(db, 40).items())


# LargeOstrel: every line read is a sequence, and lists are loaded without a file.


@pytest.mark.parametrize(
    "text, preproc, minsup, expected",
    [
        # Three sequences, the middle one empty: 0.67 of 3 needs 3.
        ("-1 -2\n\n-1 -2\n", False, 0.67, []),
        ("-1 -2\n \t\r\n-1 -2\n", False, 0.67, []),
        ("-1 -2\n\n-1 -2\n", False, 0.5, [[-1, -2]]),
        # The first pass counts the blank line too.
        ("-1 -2\n\n-1 -2\n", True, 0.67, []),
        ("-1 -2\n\n-1 -2\n", True, 0.5, [[-1, -2]]),
        # The final newline ends the last line; it does not start an empty one.
        ("-1 -2\n-1 -2\n", False, 0.67, [[-1, -2]]),
        ("-1 -2\n-1 -2", True, 0.67, [[-1, -2]]),
    ],
    ids=["blank", "whitespace-only", "blank-half", "pre-blank", "pre-blank-half", "final-newline",
         "pre-no-final-newline"],
)
def test_largeostrel_blank_lines_are_sequences(text, preproc, minsup, expected, tmp_path):
    path = tmp_path / "db.txt"
    path.write_text(text)
    assert quillex.LargeOstrel(str(path), minsup, preproc=preproc)["patterns"] == expected


def test_largeostrel_list_counts_empty_sequences():
    assert quillex.LargeOstrel([[-1, -2], [], [-1, -2]], 0.67)["patterns"] == []
    assert quillex.LargeOstrel([[-1, -2], [], [-1, -2]], 0.5)["patterns"] == [[-1, -2]]


def test_largeostrel_preprocessing_renumbers_and_moves_itemset_openers(tmp_path):
    # Supports 3:3 4:3 5:2 with 3 required: 3 and 4 become 1 and 2, and in the first lines
    # the kept 3 opens the itemset that the dropped -5 opened.
    lines = ["-5 3 -4", "-5 3 -4", "-3 -4"]
    path = write_db(tmp_path / "db.txt", lines)
    assert quillex.LargeOstrel(path, 3, preproc=True)["patterns"] == [[-1, -2]]
    # List input is never preprocessed.
    db = [[int(c) for c in line.split()] for line in lines]
    assert quillex.LargeOstrel(db, 3, preproc=True)["patterns"] == [[-3, -4]]


def test_largeostrel_lists_need_no_temporary_directory(tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path / "no-such-dir"))
    assert quillex.LargeOstrel([[-1, -2], [-1, -2]], 0.5)["patterns"] == [[-1, -2]]


# ---------------------------------------------------------------------------------------
# Bad input and missing files, per function.

# LargeCorvane's reader skips what it cannot read; every other reader rejects it.
SKIPS_BAD_TOKENS = {"LargeCorvane"}

BAD_TOKENS = [
    pytest.param("-1 x -2", ValueError, "^stoi$", id="not-a-number"),
    pytest.param("-1 -2147483649", IndexError, "^stoi$", id="below-32-bits"),
    pytest.param("-1 2147483648", IndexError, "^stoi$", id="above-32-bits"),
    pytest.param("-1 0 -2", ValueError, "^invalid item code 0: item numbers run from 1 to 2147483647$",
                 id="zero"),
    pytest.param("-1 -2147483648", ValueError,
                 "^invalid item code -2147483648: item numbers run from 1 to 2147483647$", id="int-min"),
]


@pytest.mark.parametrize("line, error, message", BAD_TOKENS)
@pytest.mark.parametrize("preproc", [False, True], ids=["plain", "preproc"])
def test_bad_tokens_in_files(variant, line, error, message, preproc, tmp_path):
    # A first preprocessing pass may skip such tokens; the reading pass still rejects them.
    path = write_db(tmp_path / "db.txt", ["-1 -2", line])
    if variant.__name__ in SKIPS_BAD_TOKENS:
        assert variant(path, 1, preproc=preproc)["patterns"] == [[-1, -2]]
    else:
        with pytest.raises(error, match=message):
            variant(path, 1, preproc=preproc)


@pytest.mark.parametrize("bad", [0, -2147483648], ids=["zero", "int-min"])
def test_bad_codes_in_lists(variant, bad, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    db = [[-1, -2], [-1, bad]]
    if variant.__name__ in SKIPS_BAD_TOKENS:
        assert variant(db, 1)["patterns"] == [[-1, -2]]
    else:
        with pytest.raises(ValueError, match=f"^invalid item code {bad}: "):
            variant(db, 1)
    assert os.listdir(tmp_path) == []


# The error a missing file raises, and whether the loader reports it on standard output.
MISSING_FILE = {
    "Ostrel": ("Ostrel: failed to load file: {path}", True),
    "Corvane": ("Corvane: failed to load instance from: {path}", True),
    "Zentak": ("Zentak: failed to load instance from: {path}", True),
    "LargeOstrel": ("LargeOstrel: failed to load", True),
    "LargeCorvane": ("LargeCorvane: failed to load instance from: {path}", False),
    "LargeZentak": ("LargeZentak: failed to load instance from: {path}", False),
}


@pytest.mark.parametrize("preproc", [False, True], ids=["plain", "preproc"])
@pytest.mark.parametrize("where", ["empty", "relative", "absolute"])
def test_missing_file(variant, where, preproc, tmp_path, capfd, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    path = {"empty": "", "relative": "missing.txt", "absolute": str(tmp_path / "missing.txt")}[where]
    message, printed = MISSING_FILE[variant.__name__]
    with pytest.raises(RuntimeError) as info:
        variant(path, preproc=preproc)
    assert str(info.value) == message.format(path=path)
    flush_c_stdout()
    assert capfd.readouterr() == (f"!!!!!! No such file exists: {path} !!!!!!\n" if printed else "", "")
    assert os.listdir(tmp_path) == []
