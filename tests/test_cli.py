"""The command line, run as a user would."""

from __future__ import annotations

import csv
import io
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

import quillex
from conftest import write_db

EXAMPLE = Path(__file__).parent / "data" / "small.txt"
LAUNCH = [sys.executable, "-P", "-m", "quillex"]


def run_cli(*args: str, cwd: Path | None = None) -> subprocess.CompletedProcess:
    return subprocess.run([*LAUNCH, *args], capture_output=True, text=True, cwd=cwd,
                          timeout=120)


SUMMARY = re.compile(r"(\d+) patterns in \d+\.\d{3} s\n")


def test_mines_items_with_supports_in_order():
    # Only patterns on standard output (so `| wc -l` counts them), the summary on stderr.
    proc = run_cli(str(EXAMPLE), "--minsup", "2")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["(1)\t4", "(3)\t4", "(1)(3)\t4", "(2)\t3", "(1)(2)\t2",
                                        "(1 2)\t2", "(2)(3)\t2", "(2 3)\t2", "(1)(2 3)\t2",
                                        "(1 2)(3)\t2"]
    assert SUMMARY.fullmatch(proc.stderr).group(1) == "10"


@pytest.mark.parametrize(
    "args, expected",
    [
        (["-s", "2", "--min-len", "2", "--max-len", "2"],
         ["(1)(3)\t4", "(1)(2)\t2", "(1 2)\t2", "(2)(3)\t2", "(2 3)\t2"]),
        (["-s", "1"], 18),  # an integer is a count: 1 sequence, not all of them
        (["-s", "1.0"], ["(1)\t4", "(3)\t4", "(1)(3)\t4"]),
        (["-s", "0.75", "--max-len", "1"], ["(1)\t4", "(3)\t4", "(2)\t3"]),
    ],
    ids=["length-bounds", "integer-is-count", "one-is-everyone", "fraction"],
)
def test_thresholds_and_lengths(args, expected):
    proc = run_cli(str(EXAMPLE), *args)
    assert proc.returncode == 0, proc.stderr
    patterns = proc.stdout.splitlines()
    assert (len(patterns) if isinstance(expected, int) else patterns) == expected


def test_csv_and_json_formats():
    rows = list(csv.reader(io.StringIO(run_cli(str(EXAMPLE), "-s", "3", "--format",
                                               "csv").stdout)))
    assert rows == [["pattern", "support", "frequency", "length"], ["(1)", "4", "1.0", "1"],
                    ["(3)", "4", "1.0", "1"], ["(1)(3)", "4", "1.0", "2"],
                    ["(2)", "3", "0.75", "1"]]
    doc = json.loads(run_cli(str(EXAMPLE), "-s", "3", "--format", "json").stdout)
    assert doc["complete"] is True and doc["n_sequences"] == 4 and doc["min_count"] == 3
    assert doc["patterns"][2] == {"pattern": [[1], [3]], "support": 4, "frequency": 1.0,
                                  "length": 2}
    assert doc["patterns"][3] == {"pattern": [[2]], "support": 3, "frequency": 0.75,
                                  "length": 1}
    assert len(doc["patterns"]) == 4


def test_event_log_csv(tmp_path):
    log = tmp_path / "log.csv"
    log.write_text("user,when,page,extra\n"
                   "u1,2024-01-02,cart,x\nu1,2024-01-01,home,x\nu1,2024-01-01,search,x\n"
                   "u2,2024-01-05,home,x\nu2,2024-01-07,cart,x\nu3,2024-01-01,home,x\n")
    proc = run_cli(str(log), "-s", "2", "--sequence-col", "user", "--time-col", "when",
                   "--item-col", "page", "--format", "csv")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines()[1:] == ["(home),3,1.0,1", "(cart),2,0.6666666666666666,1",
                                            "(home)(cart),2,0.6666666666666666,2"]


def test_function_runs_the_low_level_call_as_before():
    proc = run_cli(str(EXAMPLE), "--minsup", "2", "--function", "Ostrel")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == ["(2)(3)\t2", "(1 2)\t2", "(1)(2)\t2", "(1)(3)\t4",
                                        "(1 2)(3)\t2"]
    assert SUMMARY.fullmatch(proc.stderr).group(1) == "5"


@pytest.mark.parametrize("function", ["Zentak", "LargeZentak", "LargeOstrel"])
def test_every_function_is_selectable(function):
    reference = run_cli(str(EXAMPLE), "--minsup", "2", "-f", "Ostrel").stdout.splitlines()
    proc = run_cli(str(EXAMPLE), "--minsup", "2", "-f", function)
    assert sorted(proc.stdout.splitlines()) == sorted(reference)
    assert proc.stderr.startswith("5 patterns")


def test_out_file_receives_the_listing(tmp_path):
    out = tmp_path / "patterns.txt"
    out.write_text("old\n")
    proc = run_cli(str(EXAMPLE), "-s", "4", "--function", "Ostrel", "-o", str(out))
    assert proc.returncode == 0, proc.stderr
    assert out.read_text() == "old\n-1 -3 \n************** Freq: 4\n"


def test_out_file_is_checked_before_mining_and_not_left_empty(tmp_path):
    unwritable = tmp_path / "no-such-dir" / "patterns.txt"
    proc = run_cli(str(EXAMPLE), "-s", "2", "-f", "Ostrel", "-o", str(unwritable))
    assert (proc.returncode, proc.stdout) == (1, "")
    assert proc.stderr == f"python -m quillex: error: {unwritable}: No such file or directory\n"
    nothing = tmp_path / "nothing.txt"
    for verbose in ([], ["-v"]):
        proc = run_cli(str(EXAMPLE), "-s", "5", "-f", "Ostrel", "-o", str(nothing), *verbose)
        assert proc.returncode == 0, proc.stderr
        assert not nothing.exists()


@pytest.mark.parametrize("extra", [[], ["-f", "Ostrel"], ["-f", "Ostrel", "-v"]],
                         ids=["mine", "function", "function-verbose"])
def test_closed_pipe_ends_quietly(extra, tmp_path):
    # A long listing: every subsequence of 16 items. With -v the function prints while it
    # mines, and must stop when the reader has gone rather than mine on.
    many = write_db(tmp_path / "many.txt", [[-i for i in range(1, 17)]] * 2)
    proc = subprocess.Popen([*LAUNCH, many, "-s", "2", *extra], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    assert proc.stdout.readline()
    proc.stdout.close()
    _, err = proc.communicate(timeout=120)
    # The reader has what it wanted: no failure, no message (the summary may come when the
    # whole listing fitted in the pipe before it closed).
    assert proc.returncode == 0
    assert err == b"" or SUMMARY.fullmatch(err.decode()), err


@pytest.mark.parametrize("extra", [[], ["-f", "Ostrel", "-v"]], ids=["mine", "function-verbose"])
@pytest.mark.parametrize(
    "redirect, message",
    [(">&-", "standard output is closed: redirect it to a file, or to /dev/null to discard "
             "the patterns"),
     (">/dev/full", "standard output: No space left on device")],
    ids=["closed", "full"])
def test_unwritable_stdout_is_an_error(extra, redirect, message):
    # As a shell runs it. With stdout closed, the function would print from C++ into whatever
    # file took over the descriptor.
    command = shlex.join([*LAUNCH, str(EXAMPLE), "-s", "2", *extra]) + " " + redirect
    proc = subprocess.run(command, shell=True, capture_output=True, text=True, timeout=120)
    assert proc.returncode == 1
    assert proc.stderr == f"python -m quillex: error: {message}\n"


# Bare tokens, quoted items (JSON strings) and the parentheses of itemsets.
_TOKEN = re.compile(r'\(|\)|"(?:[^"\\]|\\.)*"|[^\s()"]+|\s+')


def parse_pattern(text: str) -> tuple[tuple[str, ...], ...]:
    """Reads a pattern back from its text, as a reader of the output would."""
    itemsets: list[list[str]] = []
    for token in _TOKEN.findall(text):
        if token == "(":
            itemsets.append([])
        elif token.startswith('"'):
            itemsets[-1].append(json.loads(token))
        elif token != ")" and not token.isspace():
            itemsets[-1].append(token)
    assert "".join(_TOKEN.findall(text)) == text
    return tuple(map(tuple, itemsets))


@pytest.mark.parametrize(
    "sequence, text",
    [
        ([("a", "b")], "(a b)"),
        (["a b"], '("a b")'),
        ([("a b", "c")], '("a b" c)'),
        (["x(y)", ")"], '("x(y)")(")")'),
        (['say "hi"'], r'("say \"hi\"")'),
        (["new\nline", "tab\there"], r'("new\nline")("tab\there")'),
        (["back\\slash", "O'Reilly", "é,ü"], "(back\\slash)(O'Reilly)(é,ü)"),
        ([""], '("")'),
        (["\xa0", "a\u200bb"], r'("\u00a0")("a\u200bb")'),
        ([1.5, -2], "(1.5)(-2)"),
    ],
    ids=["itemset", "blank", "blank-in-itemset", "parentheses", "quotes", "control",
         "plain-punctuation", "empty", "unprintable", "numbers"],
)
def test_items_are_written_unambiguously(sequence, text):
    from quillex.__main__ import _write_csv, _write_text

    n_items = sum(len(x) if isinstance(x, tuple) else 1 for x in sequence)
    result = quillex.mine([sequence], 1, min_len=n_items)
    (pattern, _), = result
    out = io.StringIO()
    _write_text(result, out)
    assert out.getvalue() == f"{text}\t1\n"
    strings = tuple(tuple(map(str, itemset)) for itemset in pattern)
    assert parse_pattern(text) == strings
    out = io.StringIO()
    _write_csv(result, out)
    out.seek(0)
    rows = list(csv.reader(out))
    assert rows[1][0] == text and parse_pattern(rows[1][0]) == strings


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["missing.txt"], 1, "missing.txt"),
        (["missing.txt", "-f", "Ostrel"], 1, "cannot read sequence file: missing.txt"),
        ([str(EXAMPLE), "-f", "Ostrel", "--minsup", "nan"], 1, "minsup must be a finite number"),
        ([str(EXAMPLE), "--minsup", "0"], 1, "min_support must be at least 1"),
        ([str(EXAMPLE), "--minsup", "1.5"], 1, "write an int for a count"),
        ([str(EXAMPLE), "--minsup", "x"], 2, "invalid number"),
        ([str(EXAMPLE), "--function", "Nope"], 2, "invalid choice"),
        ([str(EXAMPLE), "-f", "Ostrel", "--time-limit", "-1"], 2, "--time-limit must be between"),
        ([str(EXAMPLE), "--time-limit", "0"], 2, "--time-limit must be a positive number"),
        ([str(EXAMPLE), "--min-len", "0"], 2, "--min-len must be at least 1"),
        ([str(EXAMPLE), "--max-len", "2", "--min-len", "3"], 1, "min_len (3) is greater"),
        ([str(EXAMPLE), "--preproc"], 2, "--preproc: only with --function"),
        ([str(EXAMPLE), "-f", "Ostrel", "--format", "csv"], 2, "--format: not with --function"),
        ([str(EXAMPLE), "--item-col", "x"], 2, "needs all of --sequence-col"),
    ],
    ids=["missing-file", "missing-file-function", "nan-minsup-function", "zero-minsup",
         "float-count", "bad-number", "bad-function", "negative-limit-function", "zero-limit",
         "zero-min-len", "empty-length-range", "preproc-without-function",
         "format-with-function", "partial-columns"],
)
def test_errors_are_one_line_with_status(args, status, message, tmp_path):
    proc = run_cli(*args, cwd=tmp_path)
    assert proc.returncode == status
    assert message in proc.stderr and proc.stderr.count("\n") == 1, proc.stderr
    assert proc.stderr.startswith("python -m quillex: error: ") and proc.stdout == ""


@pytest.mark.parametrize("extra, token, message",
                         [([], "1,2", "line 2: '1,2' is not an item code"),
                          (["-f", "Ostrel"], "x", "a token is not a 32-bit integer")],
                         ids=["mine", "function"])
def test_bad_token_in_file(extra, token, message, tmp_path):
    bad = write_db(tmp_path / "bad.txt", ["-1 -2", f"-1 {token}"])
    proc = run_cli(bad, *extra)
    assert proc.returncode == 1
    assert proc.stderr.startswith(f"python -m quillex: error: {bad}: {message}")
    assert proc.stderr.count("\n") == 1


def run_with_stdin(data: bytes, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([*LAUNCH, *args], input=data, capture_output=True, timeout=120)


@pytest.mark.parametrize(
    "args",
    [["-s", "2"], ["-s", "2", "--format", "json"], ["-s", "2", "-f", "LargeCorvane"],
     ["-s", "2", "-f", "Ostrel", "--preproc"]],
    ids=["mine", "json", "function-two-passes", "function-preproc"],
)
@pytest.mark.parametrize("compress", [False, True], ids=["plain", "gzip"])
def test_dash_reads_standard_input(args, compress):
    import gzip

    text = EXAMPLE.read_bytes()
    proc = run_with_stdin(gzip.compress(text) if compress else text, "-", *args)
    assert proc.returncode == 0, proc.stderr
    expected = run_cli(str(EXAMPLE), *args).stdout
    if "json" in args:  # the same document but for the time it took
        assert ({**json.loads(proc.stdout), "elapsed": 0}
                == {**json.loads(expected), "elapsed": 0})
    else:
        assert proc.stdout.decode() == expected


def test_standard_input_errors_name_it():
    proc = run_with_stdin(b"-1 -2\n-1 x\n", "-")
    assert proc.returncode == 1
    assert proc.stderr.decode().startswith("python -m quillex: error: standard input: line 2")


def test_version():
    proc = run_cli("--version")
    assert (proc.returncode, proc.stdout) == (0, f"python -m quillex {quillex.__version__}\n")


@pytest.mark.parametrize("fmt", ["text", "csv", "json"])
def test_output_file_holds_what_stdout_would(fmt, tmp_path):
    out = tmp_path / "patterns"
    out.write_text("old content that is replaced\n")
    proc = run_cli(str(EXAMPLE), "-s", "2", "--format", fmt, "--output", str(out))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "" and SUMMARY.fullmatch(proc.stderr)
    expected = run_cli(str(EXAMPLE), "-s", "2", "--format", fmt).stdout
    if fmt == "json":
        assert {**json.loads(out.read_text()), "elapsed": 0} == {**json.loads(expected),
                                                                  "elapsed": 0}
    else:
        assert out.read_text() == expected


def test_output_errors(tmp_path):
    # Checked before mining; a file that exists is left as it was when the run fails.
    missing_dir = tmp_path / "no-such-dir" / "out.txt"
    proc = run_cli(str(EXAMPLE), "--output", str(missing_dir))
    assert proc.returncode == 1 and f"{missing_dir}: No such file or directory" in proc.stderr
    kept = tmp_path / "kept.txt"
    kept.write_text("keep me\n")
    bad = write_db(tmp_path / "bad.txt", ["-1 x"])
    assert run_cli(bad, "--output", str(kept)).returncode == 1
    assert kept.read_text() == "keep me\n"
    proc = run_cli(str(EXAMPLE), "-f", "Ostrel", "--output", str(kept))
    assert proc.returncode == 2 and "--output: not with --function" in proc.stderr


LOG_ARGS = ["-s", "2", "--min-len", "2", "--sequence-col", "user", "--time-col", "at",
            "--item-col", "page"]


@pytest.mark.parametrize(
    "times, extra, expected",
    [
        # As text 10:15 would sort before 9:30, putting b before a.
        (["9:30", "10:15", "9:05", "11:00"], [], "(a)(b)\t2"),
        (["9.5", "10", "9", "11"], [], "(a)(b)\t2"),
        (["2024-01-02", "2024-01-02 10:00", "2024-01-01", "2024-01-03"], [], "(a)(b)\t2"),
        (["30/01/2024", "01/02/2024", "30/01/2024", "01/02/2024"],
         ["--time-format", "%d/%m/%Y"], "(a)(b)\t2"),
        # With a format, digits are a timestamp: 20240201 as a day, not a number.
        (["20240201", "20240301", "20240101", "20240102"], ["--time-format", "%Y%m%d"],
         "(a)(b)\t2"),
    ],
    ids=["times-of-day", "numbers-as-text", "dates-and-datetimes", "format", "format-digits"],
)
def test_event_log_times_are_parsed(times, extra, expected, tmp_path):
    log = tmp_path / "log.csv"
    rows = [("u1", "a"), ("u1", "b"), ("u2", "a"), ("u2", "b")]
    log.write_text("user,at,page\n" + "".join(f"{u},{t},{p}\n"
                                              for (u, p), t in zip(rows, times)))
    proc = run_cli(str(log), *LOG_ARGS, *extra)
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.splitlines() == [expected]
    with log.open("rb") as f:  # the same from standard input
        piped = subprocess.run([*LAUNCH, "-", *LOG_ARGS, *extra], stdin=f, capture_output=True,
                               text=True, timeout=120)
    assert piped.stdout == proc.stdout


@pytest.mark.parametrize(
    "times, extra, message",
    [
        (["9:30", "soon", "9:05", "later"], [],
         "--time-col 'at': row 2 holds 'soon', which is neither a number nor a timestamp "
         "(give --time-format)"),
        (["30/01/2024", "2024-02-01", "30/01/2024", "01/02/2024"],
         ["--time-format", "%d/%m/%Y"],
         "--time-col 'at': row 2 holds '2024-02-01', which is not a timestamp in the format "
         "'%d/%m/%Y'"),
    ],
    ids=["neither", "not-the-format"],
)
def test_event_log_times_that_are_neither(times, extra, message, tmp_path):
    log = tmp_path / "log.csv"
    log.write_text("user,at,page\n" + "".join(f"u{k % 2},{t},x\n" for k, t in enumerate(times)))
    proc = run_cli(str(log), *LOG_ARGS, *extra)
    assert proc.returncode == 1 and proc.stdout == ""
    assert proc.stderr == f"python -m quillex: error: {log}: {message}\n"
    assert run_cli(str(EXAMPLE), "--time-format", "%H").returncode == 2


# u1 visits a, then b the next day; u2 visits a, then c, then b three days later (positions
# 0 and 2), as timestamps, as day numbers, and as a sequence file (a=1, b=2, c=3).
GAP_LOG = ("user,at,page\nu1,2024-01-01,a\nu1,2024-01-02,b\n"
           "u2,2024-01-01,a\nu2,2024-01-02,c\nu2,2024-01-04,b\n")
GAP_INPUTS = {"stamps": GAP_LOG, "days": re.sub(r"2024-01-0(\d)", r"\1", GAP_LOG)}


def gap_input(times, tmp_path):
    if times is None:
        return [write_db(tmp_path / "v.txt", ["-1 -2", "-1 -3 -2"])]
    (tmp_path / "log.csv").write_text(GAP_INPUTS[times])
    return [str(tmp_path / "log.csv"), "--sequence-col", "user", "--time-col", "at",
            "--item-col", "page"]


@pytest.mark.parametrize(
    "times, flags, expected",
    [
        (None, [], 2),  # no constraint: (a)(b) in both
        (None, ["--max-gap", "1"], 1),  # positions: adjacent itemsets only
        (None, ["--min-gap", "2"], 1),
        (None, ["--max-span", "2"], 2),
        ("days", ["--max-gap", "1"], 1),  # numbers in the time column's units
        ("days", ["--max-span", "2.5"], 1),  # a real bound on whole numbers
        ("stamps", ["--max-gap", "36h"], 1),  # timestamps take a duration
        ("stamps", ["--max-gap", "3D"], 2),
    ],
    ids=["none", "file-max-gap", "file-min-gap", "file-span", "log-numbers", "log-real",
         "log-duration", "log-days"],
)
def test_gap_flags(times, flags, expected, tmp_path):
    proc = run_cli(*gap_input(times, tmp_path), "-s", "1", "--min-len", "2", "--format", "json",
                   *flags)
    assert proc.returncode == 0, proc.stderr
    supports = {tuple(map(tuple, r["pattern"])): r["support"]
                for r in json.loads(proc.stdout)["patterns"]}
    ab = ((1,), (2,)) if times is None else (("a",), ("b",))
    assert supports.get(ab, 0) == expected


@pytest.mark.parametrize(
    "times, flags, message",
    [
        (None, ["--max-gap", "1.5"], "--max-gap: '1.5' is not a whole number of positions"),
        ("stamps", ["--max-span", "soon"], "--max-span: 'soon' is not a duration"),
        (None, ["--max-gap", "0"], "max_gap"),
    ],
    ids=["float-positions", "bad-duration", "zero-gap"],
)
def test_gap_flag_errors(times, flags, message, tmp_path):
    proc = run_cli(*gap_input(times, tmp_path), *flags)
    assert proc.returncode in (1, 2) and message in proc.stderr, proc.stderr
