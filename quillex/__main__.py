"""Command line: mine a sequence file with one of quillex's functions.

    python -m quillex DATA [--function NAME] [--minsup X] [--time-limit S] [--preproc]
                           [--use-dic] [--verbose] [--out-file PATH]
"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile

import quillex

FUNCTIONS = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]


def _parse_args(argv: list[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python -m quillex",
        description="Mine frequent sequential patterns from a sequence file "
        "(one sequence per line; -x opens an itemset with item x, x adds item x to it).",
    )
    parser.add_argument("data", help="path of the sequence file")
    parser.add_argument("-f", "--function", choices=FUNCTIONS, default="Ostrel",
                        help="mining function (default: %(default)s)")
    parser.add_argument("-s", "--minsup", type=float, default=0.01,
                        help="minimum support: below 1 a fraction of the sequences, "
                        "from 1 up a number of sequences (default: %(default)s)")
    parser.add_argument("-t", "--time-limit", type=int, default=36000,
                        help="limit in seconds of processor time (default: %(default)s)")
    parser.add_argument("--preproc", action="store_true",
                        help="drop infrequent items before loading")
    parser.add_argument("--use-dic", action="store_true",
                        help="read tokens as texts through a dictionary")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="let the miner print its progress and every pattern")
    parser.add_argument("-o", "--out-file", default="",
                        help="append the patterns to this file")
    return parser.parse_args(argv)


def main(argv: list[str] | None = None) -> int:
    args = _parse_args(argv)
    if not os.path.isfile(args.data) or not os.access(args.data, os.R_OK):
        print(f"python -m quillex: error: cannot read sequence file: {args.data}", file=sys.stderr)
        return 1
    if not 0 <= args.time_limit <= 0xFFFFFFFF:
        print("python -m quillex: error: --time-limit must be between 0 and 4294967295",
              file=sys.stderr)
        return 2
    miner = getattr(quillex, args.function)
    try:
        # The miner writes supports only to its listing, so mine into a private listing file
        # and read the supports back from it.
        with tempfile.TemporaryDirectory(prefix="quillex-cli-") as tmp:
            listing_path = os.path.join(tmp, "patterns.txt")
            result = miner(args.data, minsup=args.minsup, time_limit=args.time_limit,
                           preproc=args.preproc, use_dic=args.use_dic, verbose=args.verbose,
                           out_file=listing_path)
            listing = ""
            if os.path.exists(listing_path):
                with open(listing_path, encoding="ascii") as f:
                    listing = f.read()
        if args.out_file and listing:
            with open(args.out_file, "a", encoding="ascii") as f:
                f.write(listing)
    except (ValueError, IndexError) as exc:
        if str(exc) == "stoi":
            exc = f"{args.data}: a token is not a 32-bit integer"
        print(f"python -m quillex: error: {exc}", file=sys.stderr)
        return 1
    except (RuntimeError, OSError, MemoryError) as exc:
        print(f"python -m quillex: error: {exc}", file=sys.stderr)
        return 1
    if not args.verbose:
        supports = _supports(listing)
        out = [f"{_format_pattern(p)}\t{n}" for p, n in zip(result["patterns"], supports)]
        if out:
            print("\n".join(out))
    print(f"{len(result['patterns'])} patterns in {result['time']:.3f} s")
    return 0


def _supports(listing: str) -> list[int]:
    """Reads the supports, in order, from a pattern listing."""
    marker = "************** Freq: "
    return [int(line[len(marker):]) for line in listing.splitlines() if line.startswith(marker)]


def _format_pattern(pattern: list[int]) -> str:
    """Writes a pattern as itemsets in parentheses: [-1, 2, -3] -> (1 2)(3)."""
    groups: list[list[str]] = []
    for code in pattern:
        if code < 0 or not groups:
            groups.append([])
        groups[-1].append(str(abs(code)))
    return "".join("(" + " ".join(g) + ")" for g in groups)


if __name__ == "__main__":
    sys.exit(main())
