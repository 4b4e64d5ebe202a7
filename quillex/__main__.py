"""Command line: mine the frequent sequential patterns of a sequence file or an event log.

    python -m quillex DATA [--minsup X] [--max-len N] [--min-len N] [--algorithm A]
                           [--top-k K] [--time-limit S] [--format text|csv|json] [--output FILE]
                           [--sequence-ids | --rules [--min-confidence C]]
                           [--sequence-col C --time-col C --item-col C [--time-format F]]
    python -m quillex DATA --function NAME [--minsup X] [--time-limit S] [--preproc]
                           [--use-dic] [--verbose] [--out-file PATH]
    python -m quillex --version

DATA `-` is standard input. Items are written bare, or as a JSON string when they are empty or
hold whitespace, parentheses, a double quote or a character that does not print. The patterns
go to standard output (or --output); the summary line to standard error.

Exit status: 0 on success (a reader that goes away, `| head`, included), 2 for a usage
error, 1 for any other error (one line on stderr).
"""

from __future__ import annotations

import argparse
import contextlib
import csv
import gzip
import json
import os
import re
import shutil
import signal
import sys
import tempfile
import warnings
import zlib
from collections.abc import Callable, Iterable, Iterator
from typing import Any, NoReturn, TextIO

import quillex

PROG = "python -m quillex"
FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]
FUNCTION_ONLY = ("preproc", "use_dic", "verbose", "out_file")
MINE_ONLY = ("max_len", "min_len", "algorithm", "format", "output", "sequence_col", "time_col",
             "item_col", "time_format", "min_gap", "max_gap", "max_span", "kind", "sequence_ids",
             "rules", "min_confidence", "top_k")
GAPS = ("min_gap", "max_gap", "max_span")
EVENT_COLUMNS = ("sequence_col", "time_col", "item_col")
DEFAULT_MINSUP = "0.01"


class UsageError(Exception):
    """A command line that cannot be run as written (exit status 2)."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:  # one line, as for every other error
        self.exit(2, f"{PROG}: error: {message} (see --help)\n")


class _Version(argparse.Action):
    # Looked up only when asked for: the package metadata costs every other run its import.
    def __call__(self, parser: argparse.ArgumentParser, *_: Any) -> NoReturn:
        sys.stdout.write(f"{PROG} {quillex.__version__}\n")
        parser.exit(0)


def _parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROG,
        description="Mine frequent sequential patterns. DATA is a sequence file (one sequence "
        "per line; -x opens an itemset with item x, x adds item x to it; .gz files are read "
        "too) or, with --sequence-col, --time-col and --item-col, an event-log CSV file; - "
        "reads it from standard input.",
        epilog="Without --function the patterns are printed with their supports, in decreasing "
        "support: each itemset in parentheses, its items separated by blanks. An item that is "
        "empty or holds whitespace, a parenthesis, a double quote or a character that does "
        "not print is written as a JSON string (\"a b\" is one item, a b two). The summary "
        "line goes to standard error. --function runs one of the six low-level functions as "
        "they are.")
    parser.add_argument("data", help="path of the sequence file or event-log CSV, or - for "
                        "standard input")
    parser.add_argument("--version", action=_Version, nargs=0,
                        help="print the version and exit")
    parser.add_argument("-s", "--minsup", default=None,
                        help="minimum support: an integer is a number of sequences, a decimal "
                        f"in (0, 1] a fraction of them (default: {DEFAULT_MINSUP}; with "
                        "--top-k, none: it is then a floor)")
    parser.add_argument("-t", "--time-limit", default=None,
                        help="stop after this many wall seconds and print the patterns found "
                        "so far (with --function: whole seconds of processor time, default "
                        "36000)")
    mined = parser.add_argument_group("mining (the default)")
    mined.add_argument("--max-len", type=int, default=None,
                       help="longest pattern, in items (prunes the search)")
    mined.add_argument("--min-len", type=int, default=None, help="shortest pattern, in items "
                       "(default: 1)")
    mined.add_argument("--top-k", type=int, default=None, metavar="K",
                       help="keep the K patterns of highest support and those tied with the "
                       "K-th (no --minsup needed)")
    mined.add_argument("-a", "--algorithm", choices=["auto", "prefix", "trie", "hybrid"],
                       default=None, help="search algorithm (default: auto)")
    for flag, what in (("--min-gap", "least"), ("--max-gap", "most")):
        mined.add_argument(flag, metavar="GAP", default=None,
                           help=f"at {what} this from one itemset of a pattern's occurrence to "
                           "the next: whole positions for a sequence file; for an event log, "
                           "a number in the time column's units, or for timestamps a duration "
                           "such as 2h or 30D")
    mined.add_argument("--max-span", metavar="SPAN", default=None,
                       help="at most this from the first itemset of an occurrence to its last "
                       "(same units as the gaps)")
    mined.add_argument("--kind", choices=["all", "closed", "maximal"], default=None,
                       help="all frequent patterns (default), or only the closed ones (none "
                       "contained in another with the same support) or the maximal ones (none "
                       "contained in another)")
    mined.add_argument("--sequence-ids", action="store_true", default=None,
                       help="also write each pattern's supporting sequences: their positions "
                       "in DATA from 0 (blank lines are not sequences), or for an event log "
                       "the values of the sequence column (csv and json formats)")
    mined.add_argument("--rules", action="store_true", default=None,
                       help="write the sequential rules X => Y of the patterns instead, with "
                       "support, confidence and lift")
    mined.add_argument("--min-confidence", metavar="C", type=float, default=None,
                       help="with --rules: the least confidence, in [0, 1] (default: 0)")
    mined.add_argument("--format", choices=["text", "csv", "json"], default=None,
                       help="output format (default: text)")
    mined.add_argument("--output", metavar="FILE", default=None,
                       help="write the patterns to FILE (replacing it) instead of standard "
                       "output")
    mined.add_argument("--sequence-col", help="event log: column naming the sequence")
    mined.add_argument("--time-col", help="event log: column giving the time: numbers, else "
                       "timestamps")
    mined.add_argument("--item-col", help="event log: column giving the item")
    mined.add_argument("--time-format", metavar="FORMAT", default=None,
                       help="event log: read the times as timestamps in this strftime format "
                       "(e.g. '%%d/%%m/%%Y %%H:%%M'), or ISO8601")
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
    try:
        args = parser.parse_args(argv)
    except BrokenPipeError:  # --help or --version into a reader that went away
        _discard_stdout()
        return 0
    if args.function is not None and args.verbose and hasattr(os, "fork"):
        return _in_child(lambda: _run(args))
    return _run(args)


def _run(args: argparse.Namespace) -> int:
    stdin_copy = None
    try:
        with contextlib.ExitStack() as stack:
            if args.data == "-" and not _given(args, EVENT_COLUMNS):
                stdin_copy = args.data = stack.enter_context(_stdin_file())
            if args.function is None:
                return _mine(args)
            return _run_function(args)
    except UsageError as exc:
        _error(f"{exc} (see --help)")
        return 2
    except BrokenPipeError:
        # The reader went away (`| head`): it has what it wanted, so this is no failure.
        _discard_stdout()
        return 0
    except KeyboardInterrupt:
        _error("interrupted")
        return 130
    except (ValueError, TypeError, IndexError, RuntimeError, OSError, MemoryError,
            ImportError) as exc:
        message = _message(exc, args.data)
        if stdin_copy is not None:  # name what the user gave, not the private copy
            message = message.replace(stdin_copy, "standard input")
        _error(message)
        return 1


def _in_child(run: Callable[[], int]) -> int:
    """Runs `run` in a child process, whose status becomes this one's.

    A function run with --verbose prints every pattern itself, from C++, without a pause for
    Python: only the default SIGPIPE action stops it when the reader goes away. The child
    takes that death; this process reports it as the quiet end it is.
    """
    sys.stdout.flush()
    sys.stderr.flush()
    pid = os.fork()
    if pid == 0:  # the child
        status = 1
        try:
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            status = run()
            sys.stdout.flush()
        except BaseException:  # os._exit skips the interpreter's report: make it here
            import traceback

            traceback.print_exc()
        finally:
            sys.stderr.flush()
            os._exit(status)
    try:
        _, status = os.waitpid(pid, 0)
    except KeyboardInterrupt:  # the child, busy in C++, would only notice once done
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        _error("interrupted")
        return 130
    if os.WIFSIGNALED(status):
        signum = os.WTERMSIG(status)
        return 0 if signum == signal.SIGPIPE else 128 + signum
    return os.WEXITSTATUS(status)


@contextlib.contextmanager
def _stdin_file() -> Iterator[str]:
    """Standard input copied, in one read, into a private file: the readers and the functions
    take a path, and some functions make two passes over it. A gzip stream is inflated on
    the way, since the functions read plain text only."""
    if sys.stdin is None:
        raise OSError("standard input is closed")
    source: Any = sys.stdin.buffer
    with tempfile.TemporaryDirectory(prefix="quillex-stdin-") as tmp:
        path = os.path.join(tmp, "stdin")
        with open(path, "wb") as copy:
            if source.peek(2)[:2] == b"\x1f\x8b":
                source = gzip.GzipFile(fileobj=source, mode="rb")
            try:
                shutil.copyfileobj(source, copy, 1 << 20)
            except (EOFError, gzip.BadGzipFile, zlib.error) as exc:
                raise ValueError(f"standard input: not a readable gzip stream ({exc})") from None
        yield path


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


def _gap(name: str, text: str, log: Any) -> Any:
    """A gap or span as mine() takes it: whole positions for a sequence file; for an event log
    a number (its time column's units), or a duration for a timestamp column."""
    flag = "--" + name.replace("_", "-")
    whole = re.fullmatch(r"\s*[+-]?\d+\s*", text)
    times = None if log is None else log.times
    if times is None:
        if not whole:
            raise UsageError(f"{flag}: {text!r} is not a whole number of positions")
        return int(text)
    if times.dtype.kind in "iuf":
        try:
            return int(text) if whole else float(text)
        except ValueError:
            raise UsageError(f"{flag}: {text!r} is not a number") from None
    import pandas as pd

    try:
        if whole:
            raise ValueError
        return pd.Timedelta(text)
    except ValueError:
        raise UsageError(f"{flag}: {text!r} is not a duration (for timestamps: 90s, 2h, "
                         "30D ...)") from None


# ---------------------------------------------------------------------------------------
# mine()


def _mine(args: argparse.Namespace) -> int:
    if extra := _given(args, FUNCTION_ONLY):
        raise UsageError(f"{', '.join(extra)}: only with --function")
    columns = _given(args, EVENT_COLUMNS)
    if columns and len(columns) != len(EVENT_COLUMNS):
        raise UsageError("an event log needs all of --sequence-col, --time-col and --item-col")
    if args.minsup is not None:
        min_support: int | float | None = _minsup(args.minsup)
    else:
        min_support = None if args.top_k is not None else _minsup(DEFAULT_MINSUP)
    time_limit = None
    if args.time_limit is not None:
        try:
            time_limit = float(args.time_limit)
        except ValueError:
            raise UsageError(f"argument -t/--time-limit: invalid number: "
                             f"{args.time_limit!r}") from None
        if not time_limit > 0:
            raise UsageError("--time-limit must be a positive number of seconds")
    for name in ("max_len", "min_len", "top_k"):
        if getattr(args, name) is not None and getattr(args, name) < 1:
            raise UsageError(f"--{name.replace('_', '-')} must be at least 1")

    if args.time_format is not None and not columns:
        raise UsageError("--time-format: only for an event log (--time-col)")
    if args.sequence_ids and args.rules:
        raise UsageError("--sequence-ids and --rules: one or the other")
    if args.sequence_ids and (args.format or "text") == "text":
        raise UsageError("--sequence-ids: only with --format csv or json")
    if args.min_confidence is not None and not args.rules:
        raise UsageError("--min-confidence: only with --rules")
    if args.min_confidence is not None and not 0 <= args.min_confidence <= 1:
        raise UsageError("--min-confidence must be in [0, 1]")
    output = None if args.output in (None, "-") else args.output
    if output is not None:
        _check_writable(output)

    data: Any = args.data
    if columns:
        data = _read_event_log(args)
    gaps = {name: _gap(name, getattr(args, name), data if columns else None)
            for name in GAPS if getattr(args, name) is not None}
    result = quillex.mine(data, min_support, max_len=args.max_len, min_len=args.min_len or 1,
                          kind=args.kind or "all", top_k=args.top_k,
                          sequence_ids=bool(args.sequence_ids),
                          algorithm=args.algorithm or "auto", time_limit=time_limit, **gaps)
    write = {"text": _write_text, "csv": _write_csv, "json": _write_json}[args.format or "text"]
    found = f"{len(result)} patterns"
    if args.rules:
        rules = result.rules(args.min_confidence or 0.0)
        found = f"{len(rules)} rules from {found}"
        write = _rules_writer(args.format or "text", rules)
    if output is None:
        with _writing_stdout():
            write(result, sys.stdout)
    else:
        try:
            with open(output, "w", encoding="utf-8") as out:
                write(result, out)
        except OSError as exc:
            raise OSError(f"{output}: {exc.strerror or exc}") from None
    # The summary goes apart from the patterns, so that `| wc -l` counts patterns.
    note = "" if result.complete else " (time limit reached: incomplete)"
    print(f"{found} in {result.elapsed:.3f} s{note}", file=sys.stderr)
    return 0


def _read_event_log(args: argparse.Namespace) -> Any:
    try:
        import pandas as pd
    except ImportError:
        raise ImportError("reading an event log needs pandas: pip install pandas") from None
    source = sys.stdin if args.data == "-" else args.data
    name = "standard input" if args.data == "-" else args.data
    if source is None:
        raise OSError("standard input is closed")
    try:
        # With a format the times are text to parse, even when they look like numbers.
        df = pd.read_csv(source, usecols=lambda c: c in (args.sequence_col, args.time_col,
                                                         args.item_col),
                         dtype={args.time_col: str} if args.time_format else None)
    except (pd.errors.ParserError, pd.errors.EmptyDataError, UnicodeDecodeError) as exc:
        raise ValueError(f"{name}: not a readable CSV file ({exc})") from None
    if args.time_col in df.columns:
        df[args.time_col] = _times(df[args.time_col], args.time_format,
                                   f"{name}: --time-col {args.time_col!r}")
    return quillex.from_events(df, sequence=args.sequence_col, time=args.time_col,
                               item=args.item_col)


def _times(column: Any, time_format: str | None, where: str) -> Any:
    """A CSV's time column as numbers, else as timestamps (in UTC); never as text, which
    would sort 10:15 before 9:30."""
    import pandas as pd

    if time_format is None and pd.api.types.is_numeric_dtype(column) and not (
            pd.api.types.is_bool_dtype(column)):
        return column
    present = column.notna()
    if time_format is None:
        numbers = pd.to_numeric(column, errors="coerce")
        if (numbers.notna() == present).all():
            return numbers
    column = column.astype(str)  # a missing value becomes text that is no timestamp either
    attempts = [time_format] if time_format else [None, "ISO8601"]
    first_bad = None
    for attempt in attempts:
        with warnings.catch_warnings():  # pandas warns when it parses row by row
            warnings.simplefilter("ignore")
            stamps = pd.to_datetime(column, format=attempt, errors="coerce", utc=True)
        bad = present & stamps.isna()
        if not bad.any():
            return stamps
        if first_bad is None:
            first_bad = int(bad.to_numpy().argmax())
    assert first_bad is not None
    value = column.iloc[first_bad]
    if time_format:
        raise ValueError(f"{where}: row {first_bad + 1} holds {value!r}, which is not a "
                         f"timestamp in the format {time_format!r}")
    raise ValueError(f"{where}: row {first_bad + 1} holds {value!r}, which is neither a number "
                     "nor a timestamp (give --time-format)")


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
    ids = _ids_of(result)
    writer.writerow(["pattern", "support", "frequency", "length"] + ["sequence_ids"] * (ids is not None))
    n = result.n_sequences
    texts = _ItemTexts()
    for k, (pattern, support) in enumerate(result):
        row = [_pattern_text(pattern, texts), support, support / n, sum(map(len, pattern))]
        if ids is not None:  # blank-separated, each written as an item is
            row.append(" ".join(map(texts.__getitem__, ids(k))))
        writer.writerow(row)


def _ids_of(result: quillex.Patterns) -> Callable[[int], list[Any]] | None:
    """The supporting sequences of the k-th pattern as Python values, when the result has
    them."""
    if result._ids is None:
        return None
    return lambda k: result.sequence_ids(k).tolist()


def _write_json(result: quillex.Patterns, out: TextIO) -> None:
    head = {"algorithm": result.algorithm, "complete": result.complete,
            "n_sequences": result.n_sequences, "min_count": result.min_count,
            "elapsed": round(result.elapsed, 6)}
    if result.top_k is not None:
        head["top_k"] = result.top_k
    out.write(json.dumps(head)[:-1] + ', "patterns": [')
    sep = "\n"
    n = result.n_sequences
    ids = _ids_of(result)
    for k, (pattern, support) in enumerate(result):
        row = {"pattern": pattern, "support": support, "frequency": support / n,
               "length": sum(map(len, pattern))}
        if ids is not None:
            row["sequence_ids"] = ids(k)
        out.write(sep + json.dumps(row, default=str))
        sep = ",\n"
    out.write("\n]}\n")


def _rules_writer(fmt: str, rules: Any) -> Callable[[quillex.Patterns, TextIO], None]:
    """Writes the rules (a DataFrame from Patterns.rules) in `fmt`: text `X => Y` with
    support, confidence and lift after tabs; csv with those columns; json as a document
    with the run's summary and `rules`."""
    columns = [rules[c].tolist() for c in ("antecedent", "consequent", "support",
                                           "confidence", "lift")]
    rows = list(zip(*columns))

    def write(result: quillex.Patterns, out: TextIO) -> None:
        texts = _ItemTexts()
        if fmt == "text":
            for x, y, support, confidence, lift in rows:
                out.write(f"{_pattern_text(x, texts)} => {_pattern_text(y, texts)}\t{support}"
                          f"\t{confidence!r}\t{lift!r}\n")
        elif fmt == "csv":
            writer = csv.writer(out, lineterminator="\n")
            writer.writerow(["antecedent", "consequent", "support", "confidence", "lift"])
            for x, y, *numbers in rows:
                writer.writerow([_pattern_text(x, texts), _pattern_text(y, texts), *numbers])
        else:
            head = {"algorithm": result.algorithm, "complete": result.complete,
                    "n_sequences": result.n_sequences, "min_count": result.min_count,
                    "elapsed": round(result.elapsed, 6), "n_patterns": len(result)}
            out.write(json.dumps(head)[:-1] + ', "rules": [')
            sep = "\n"
            for x, y, support, confidence, lift in rows:
                row = {"antecedent": x, "consequent": y, "support": support,
                       "confidence": confidence, "lift": lift}
                out.write(sep + json.dumps(row, default=str))
                sep = ",\n"
            out.write("\n]}\n")

    return write


# ---------------------------------------------------------------------------------------
# The six functions, as they are.


def _run_function(args: argparse.Namespace) -> int:
    if extra := _given(args, MINE_ONLY):
        raise UsageError(f"{', '.join(extra)}: not with --function")
    minsup = float(_minsup(args.minsup if args.minsup is not None else DEFAULT_MINSUP))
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
        # The function prints every pattern itself, from C++ (see _in_child for a reader
        # that goes away).
        result = miner(args.data, verbose=True, out_file=args.out_file or "", **options)
        _check_c_stdout()
        print(f"{len(result['patterns'])} patterns in {result['time']:.3f} s", file=sys.stderr)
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
    print(f"{len(result['patterns'])} patterns in {result['time']:.3f} s", file=sys.stderr)
    return 0


def _check_c_stdout() -> None:
    """Raises OSError when what C++ printed to standard output could not all be written (a
    full disk, say)."""
    import ctypes

    libc = ctypes.CDLL(None)
    stream = ctypes.c_void_p.in_dll(libc, "stdout")
    libc.fflush(stream)
    if not libc.ferror(stream):
        return
    libc.clearerr(stream)
    try:  # the reason, which the failed write has long lost: ask the descriptor again
        os.write(sys.stdout.fileno(), b"\n")
    except BrokenPipeError:
        raise
    except OSError as exc:
        raise OSError(f"standard output: {exc.strerror or exc}") from None
    raise OSError("standard output: write error")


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
