"""Command line: mine the frequent sequential patterns of a sequence file or an event log.

    python -m quillex DATA [--minsup X] [--max-len N] [--min-len N] [--algorithm A]
                           [--time-limit S] [--format text|csv|json]
                           [--sequence-col C --time-col C --item-col C]
    python -m quillex DATA --function NAME [--minsup X] [--time-limit S] [--preproc]
                           [--use-dic] [--verbose] [--out-file PATH]

Items are written bare, or as a JSON string when they are empty or hold whitespace,
parentheses, a double quote or a character that does not print.

Exit status: 0 on success, 2 for a usage error, 1 for any other error (one line on stderr).
"""

from __future__ import annotations

import argparse
import contextlib
import csv
import json
import os
import re
import signal
import sys
import tempfile
from collections.abc import Iterable, Iterator
from typing import Any, NoReturn, TextIO

import quillex

PROG = "python -m quillex"
FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]
FUNCTION_ONLY = ("preproc", "use_dic", "verbose", "out_file")
MINE_ONLY = ("max_len", "min_len", "algorithm", "format", "sequence_col", "time_col",
             "item_col")
EVENT_COLUMNS = ("sequence_col", "time_col", "item_col")


class UsageError(Exception):
    """A command line that cannot be run as written (exit status 2)."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:  # one line, as for every other error
        self.exit(2, f"{PROG}: error: {message} (see --help)\n")


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROG,
        description="Mine frequent sequential patterns. DATA is a sequence file (one sequence "
        "per line; -x opens an itemset with item x, x adds item x to it; .gz files are read "
        "too) or, with --sequence-col, --time-col and --item-col, an event-log CSV file.",
        epilog="Without --function the patterns are printed with their supports, in decreasing "
        "support: each itemset in parentheses, its items separated by blanks. An item that is "
        "empty or holds whitespace, a parenthesis, a double quote or a character that does "
        "not print is written as a JSON string (\"a b\" is one item, a b two). --function "
        "runs one of the six low-level functions as they are.")
    parser.add_argument("data", help="path of the sequence file or event-log CSV")
    parser.add_argument("-s", "--minsup", default="0.01",
                        help="minimum support: an integer is a number of sequences, a decimal "
                        "in (0, 1] a fraction of them (default: %(default)s)")
    parser.add_argument("-t", "--time-limit", default=None,
                        help="stop after this many wall seconds and print the patterns found "
                        "so far (with --function: whole seconds of processor time, default "
                        "36000)")
    mined = parser.add_argument_group("mining (the default)")
    mined.add_argument("--max-len", type=int, default=None,
                       help="longest pattern, in items (prunes the search)")
    mined.add_argument("--min-len", type=int, default=None, help="shortest pattern, in items "
                       "(default: 1)")
    mined.add_argument("-a", "--algorithm", choices=["auto", "prefix", "trie", "hybrid"],
                       default=None, help="search algorithm (default: auto)")
    mined.add_argument("--format", choices=["text", "csv", "json"], default=None,
                       help="output format (default: text)")
    mined.add_argument("--sequence-col", help="event log: column naming the sequence")
    mined.add_argument("--time-col", help="event log: column giving the time (sortable)")
    mined.add_argument("--item-col", help="event log: column giving the item")
    low = parser.add_argument_group("low-level functions")
    low.add_argument("-f", "--function", choices=FUNCTIONS, default=None,
                     help="run this function instead, printing its patterns as it returns them")
    low.add_argument("--preproc", action="store_true", default=None,
                     help="drop infrequent items before loading")
    low.add_argument("--use-dic", action="store_true", default=None,
                     help="read tokens as texts through a dictionary")
    low.add_argument("-v", "--verbose", action="store_true", default=None,
                     help="let the function print its progress and every pattern")
    low.add_argument("-o", "--out-file", default=None,
                     help="append the function's pattern listing to this file")
    return parser


def main(argv: list[str] | None = None) -> int:
    if sys.stdout is None:
        # Started with standard output closed (`>&-`): the patterns, or the help, would have
        # nowhere to go, and a file opened meanwhile could take over its descriptor.
        _error("standard output is closed: redirect it to a file, or to /dev/null to discard "
               "the patterns")
        return 1
    parser = _parser()
    args = parser.parse_args(argv)
    try:
        if args.function is None:
            return _mine(args)
        return _run_function(args)
    except UsageError as exc:
        _error(f"{exc} (see --help)")
        return 2
    except BrokenPipeError:
        # The reader went away (`| head`): stop quietly.
        _discard_stdout()
        return 1
    except KeyboardInterrupt:
        _error("interrupted")
        return 130
    except (ValueError, TypeError, IndexError, RuntimeError, OSError, MemoryError,
            ImportError) as exc:
        _error(_message(exc, args.data))
        return 1


def _discard_stdout() -> None:
    """Points standard output at /dev/null, so that the interpreter's flush at exit does not
    fail again on what is left in its buffer."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


@contextlib.contextmanager
def _writing_stdout() -> Iterator[None]:
    """Names standard output in a write error (a full disk, say); a closed pipe passes."""
    try:
        yield
        sys.stdout.flush()
    except BrokenPipeError:
        raise
    except OSError as exc:
        _discard_stdout()
        raise OSError(f"standard output: {exc.strerror or exc}") from None


def _error(message: str) -> None:
    print(f"{PROG}: error: {' '.join(message.split())}", file=sys.stderr)


def _message(exc: BaseException, data: str) -> str:
    if isinstance(exc, ValueError) and str(exc) == "stoi":
        return f"{data}: a token is not a 32-bit integer"
    if isinstance(exc, OSError) and exc.strerror and exc.filename:
        return f"{exc.filename}: {exc.strerror}"
    return str(exc) or type(exc).__name__


def _given(args: argparse.Namespace, names: Iterable[str]) -> list[str]:
    return ["--" + n.replace("_", "-") for n in names if getattr(args, n) is not None]


def _minsup(text: str) -> int | float:
    """An integer is a count of sequences; anything else a fraction."""
    if re.fullmatch(r"\s*[+-]?\d+\s*", text):
        return int(text)
    try:
        return float(text)
    except ValueError:
        raise UsageError(f"argument -s/--minsup: invalid number: {text!r}") from None


# ---------------------------------------------------------------------------------------
# mine()


def _mine(args: argparse.Namespace) -> int:
    if extra := _given(args, FUNCTION_ONLY):
        raise UsageError(f"{', '.join(extra)}: only with --function")
    columns = _given(args, EVENT_COLUMNS)
    if columns and len(columns) != len(EVENT_COLUMNS):
        raise UsageError("an event log needs all of --sequence-col, --time-col and --item-col")
    min_support = _minsup(args.minsup)
    time_limit = None
    if args.time_limit is not None:
        try:
            time_limit = float(args.time_limit)
        except ValueError:
            raise UsageError(f"argument -t/--time-limit: invalid number: "
                             f"{args.time_limit!r}") from None
        if not time_limit > 0:
            raise UsageError("--time-limit must be a positive number of seconds")
    for name in ("max_len", "min_len"):
        if getattr(args, name) is not None and getattr(args, name) < 1:
            raise UsageError(f"--{name.replace('_', '-')} must be at least 1")

    data: Any = args.data
    if columns:
        data = _read_event_log(args)
    result = quillex.mine(data, min_support, max_len=args.max_len, min_len=args.min_len or 1,
                          algorithm=args.algorithm or "auto", time_limit=time_limit)
    fmt = args.format or "text"
    with _writing_stdout():
        if fmt == "text":
            _write_text(result, sys.stdout)
            note = "" if result.complete else " (time limit reached: incomplete)"
            print(f"{len(result)} patterns in {result.elapsed:.3f} s{note}")
        elif fmt == "csv":
            _write_csv(result, sys.stdout)
        else:
            _write_json(result, sys.stdout)
    if fmt != "text" and not result.complete:
        _error_free_note("time limit reached: the patterns are incomplete")
    return 0


def _error_free_note(message: str) -> None:
    print(f"{PROG}: {message}", file=sys.stderr)


def _read_event_log(args: argparse.Namespace) -> Any:
    try:
        import pandas as pd
    except ImportError:
        raise ImportError("reading an event log needs pandas: pip install pandas") from None
    try:
        df = pd.read_csv(args.data, usecols=lambda c: c in (args.sequence_col, args.time_col,
                                                            args.item_col))
    except (pd.errors.ParserError, pd.errors.EmptyDataError, UnicodeDecodeError) as exc:
        raise ValueError(f"{args.data}: not a readable CSV file ({exc})") from None
    return quillex.from_events(df, sequence=args.sequence_col, time=args.time_col,
                               item=args.item_col)


# What an item's text may not hold to be written bare: the blank between items, the
# parentheses around itemsets, the quote that opens a quoted item (other whitespace too, since
# readers split on it).
_NOT_BARE = re.compile(r'[\s()"]')


def _item_text(item: Any) -> str:
    """An item as written in a pattern: its str() when that is unambiguous, else its str() as
    a JSON string, so that the item "a b" is not the itemset of a and b."""
    text = str(item)
    if text and text.isprintable() and not _NOT_BARE.search(text):
        return text
    # Printable characters stay as they are; the rest are escaped as JSON escapes them.
    return '"' + "".join(ch if ch.isprintable() and ch not in '"\\' else json.dumps(ch)[1:-1]
                         for ch in text) + '"'


class _ItemTexts(dict):
    """Each item's text, worked out once: a listing repeats the same items many times."""

    def __missing__(self, item: Any) -> str:
        text = self[item] = _item_text(item)
        return text


def _pattern_text(pattern: tuple[tuple[Any, ...], ...], texts: _ItemTexts) -> str:
    return "".join("(" + " ".join(map(texts.__getitem__, itemset)) + ")"
                   for itemset in pattern)


def _write_text(result: quillex.Patterns, out: TextIO) -> None:
    lines = []
    texts = _ItemTexts()
    for pattern, support in result:
        lines.append(f"{_pattern_text(pattern, texts)}\t{support}\n")
        if len(lines) == 4096:
            out.write("".join(lines))
            lines.clear()
    out.write("".join(lines))


def _write_csv(result: quillex.Patterns, out: TextIO) -> None:
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["pattern", "support", "frequency", "length"])
    n = result.n_sequences
    texts = _ItemTexts()
    for pattern, support in result:
        writer.writerow([_pattern_text(pattern, texts), support, support / n,
                         sum(map(len, pattern))])


def _write_json(result: quillex.Patterns, out: TextIO) -> None:
    head = {"algorithm": result.algorithm, "complete": result.complete,
            "n_sequences": result.n_sequences, "min_count": result.min_count,
            "elapsed": round(result.elapsed, 6)}
    out.write(json.dumps(head)[:-1] + ', "patterns": [')
    sep = "\n"
    for pattern, support in result:
        out.write(sep + json.dumps({"pattern": pattern, "support": support}, default=str))
        sep = ",\n"
    out.write("\n]}\n")


# ---------------------------------------------------------------------------------------
# The six functions, as they are.


def _run_function(args: argparse.Namespace) -> int:
    if extra := _given(args, MINE_ONLY):
        raise UsageError(f"{', '.join(extra)}: not with --function")
    minsup = float(_minsup(args.minsup))
    time_limit = 36000
    if args.time_limit is not None:
        try:
            time_limit = int(args.time_limit)
        except ValueError:
            time_limit = -1
        if not 0 <= time_limit <= 0xFFFFFFFF:
            raise UsageError("--time-limit must be between 0 and 4294967295 whole seconds "
                             "with --function")
    # A stream (a pipe as DATA) is fine: the function copies it before its passes.
    if not os.path.exists(args.data) or os.path.isdir(args.data) \
            or not os.access(args.data, os.R_OK):
        raise OSError(f"cannot read sequence file: {args.data}")
    if args.out_file:
        _check_writable(args.out_file)
    miner = getattr(quillex, args.function)
    options = dict(minsup=minsup, time_limit=time_limit, preproc=bool(args.preproc),
                   use_dic=bool(args.use_dic))
    if args.verbose:
        # The function prints every pattern itself, from C++: let a closed pipe end the
        # process at once instead of mining on for a reader that has gone.
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        result = miner(args.data, verbose=True, out_file=args.out_file or "", **options)
        with _writing_stdout():
            print(f"{len(result['patterns'])} patterns in {result['time']:.3f} s")
        return 0
    # The function writes supports only to its listing, so mine into a private listing file
    # and read the supports back from it. The file has no name (the function appends to it
    # through its descriptor), so a command that is killed leaves nothing behind.
    with tempfile.TemporaryFile() as f:
        through = f"/proc/self/fd/{f.fileno()}"
        if os.path.exists(through):
            result = miner(args.data, verbose=False, out_file=through, **options)
            f.seek(0)
            listing = f.read().decode("ascii")
        else:  # no /proc: a named file in a private directory
            with tempfile.TemporaryDirectory(prefix="quillex-cli-") as tmp:
                named = os.path.join(tmp, "patterns.txt")
                result = miner(args.data, verbose=False, out_file=named, **options)
                listing = ""
                if os.path.exists(named):
                    with open(named, encoding="ascii") as g:
                        listing = g.read()
    if args.out_file and listing:
        with open(args.out_file, "a", encoding="ascii") as f:
            f.write(listing)
    supports = _supports(listing)
    out = [f"{_format_codes(p)}\t{n}\n" for p, n in zip(result["patterns"], supports)]
    with _writing_stdout():
        sys.stdout.write("".join(out))
        print(f"{len(result['patterns'])} patterns in {result['time']:.3f} s")
    return 0


def _check_writable(path: str) -> None:
    """Fails now, not after the whole mine, when `path` cannot be appended to; leaves no
    file behind where there was none."""
    existed = os.path.lexists(path)
    with open(path, "a", encoding="ascii"):
        pass
    if not existed:
        os.remove(path)


def _supports(listing: str) -> list[int]:
    """Reads the supports, in order, from a pattern listing."""
    marker = "************** Freq: "
    return [int(line[len(marker):]) for line in listing.splitlines() if line.startswith(marker)]


def _format_codes(pattern: list[int]) -> str:
    """Writes a pattern as itemsets in parentheses: [-1, 2, -3] -> (1 2)(3)."""
    groups: list[list[str]] = []
    for code in pattern:
        if code < 0 or not groups:
            groups.append([])
        groups[-1].append(str(abs(code)))
    return "".join("(" + " ".join(g) + ")" for g in groups)


if __name__ == "__main__":
    sys.exit(main())
