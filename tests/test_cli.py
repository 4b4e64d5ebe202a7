"""The command line, run as a user would."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLE = Path(__file__).parent / "data" / "small.txt"


def run_cli(*args: str, cwd: Path | None = None) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-P", "-m", "quillex", *args], capture_output=True,
                          text=True, cwd=cwd)


def test_prints_patterns_with_supports_and_a_summary():
    proc = run_cli(str(EXAMPLE), "--minsup", "2")
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert lines[:5] == ["(2)(3)\t2", "(1 2)\t2", "(1)(2)\t2", "(1)(3)\t4", "(1 2)(3)\t2"]
    assert lines[5].startswith("5 patterns in ") and lines[5].endswith(" s")
    assert len(lines) == 6 and proc.stderr == ""


def test_out_file_receives_the_listing(tmp_path):
    out = tmp_path / "patterns.txt"
    out.write_text("old\n")
    proc = run_cli(str(EXAMPLE), "-s", "4", "--function", "Ostrel", "-o", str(out))
    assert proc.returncode == 0, proc.stderr
    assert out.read_text() == "old\n-1 -3 \n************** Freq: 4\n"


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["missing.txt"], 1, "cannot read sequence file: missing.txt"),
        ([str(EXAMPLE), "--minsup", "nan"], 1, "minsup must be a finite number"),
        ([str(EXAMPLE), "--minsup", "x"], 2, "invalid float value"),
        ([str(EXAMPLE), "--function", "Nope"], 2, "invalid choice"),
        ([str(EXAMPLE), "--time-limit", "-1"], 2, "--time-limit must be between"),
    ],
    ids=["missing-file", "nan-minsup", "bad-number", "bad-function", "negative-limit"],
)
def test_errors_are_one_line_without_traceback(args, status, message, tmp_path):
    proc = run_cli(*args, cwd=tmp_path)
    assert proc.returncode == status
    assert message in proc.stderr and "Traceback" not in proc.stderr


def test_bad_token_in_file(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text("-1 x\n")
    proc = run_cli(str(bad))
    assert proc.returncode == 1
    assert proc.stderr == f"python -m quillex: error: {bad}: a token is not a 32-bit integer\n"


@pytest.mark.parametrize("function", ["Zentak", "LargeZentak"])
def test_hybrid_functions_are_selectable(function):
    reference = run_cli(str(EXAMPLE), "--minsup", "2").stdout.splitlines()
    proc = run_cli(str(EXAMPLE), "--minsup", "2", "--function", function)
    assert proc.returncode == 0, proc.stderr
    lines = proc.stdout.splitlines()
    assert sorted(lines[:-1]) == sorted(reference[:-1]) and lines[-1].startswith("5 patterns in ")


def test_largeostrel_prints_what_ostrel_prints():
    # Integer threshold, sorted itemsets: both report the same patterns in the same order.
    ostrel, large = (run_cli(str(EXAMPLE), "-s", "2", "-f", name) for name in ("Ostrel", "LargeOstrel"))
    assert large.returncode == 0, large.stderr
    assert large.stdout.splitlines()[:-1] == ostrel.stdout.splitlines()[:-1]
    assert len(ostrel.stdout.splitlines()) == 6
