"""Fixtures shared by the test files: the mining functions, writing databases and reading
pattern listings."""

import itertools

import pytest

import quillex

# Registration order of the module.
FUNCTIONS = ("Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak")
HYBRID = ("Zentak", "LargeZentak")


@pytest.fixture(params=[name for name in FUNCTIONS if hasattr(quillex, name)])
def variant(request):
    """Every mining function the package provides."""
    return getattr(quillex, request.param)


@pytest.fixture(params=HYBRID)
def hybrid(request):
    """The two hybrid-trie mining functions."""
    return getattr(quillex, request.param)


def db_text(rows):
    """Sequence-file text: a row is a list of codes or a raw line."""
    return "".join((row if isinstance(row, str) else " ".join(map(str, row))) + "\n" for row in rows)


@pytest.fixture
def write_db(tmp_path):
    """Writes rows into a sequence file in `tmp_path` and returns its path as a str."""

    def write(rows, name="db.txt"):
        path = tmp_path / name
        path.write_text(db_text(rows))
        return str(path)

    return write


def read_listing(path):
    """[(pattern tuple, support)] from a pattern listing."""
    lines = path.read_text().splitlines()
    out = []
    for codes, freq in zip(lines[::2], lines[1::2]):
        assert freq.startswith("************** Freq: ")
        out.append((tuple(int(c) for c in codes.split()), int(freq.split(": ")[1])))
    return out


@pytest.fixture
def mine(tmp_path):
    """Runs a mining function with an output file and returns [(pattern, support)] in
    emission order, checked against the returned patterns."""
    counter = itertools.count()

    def run(fn, data, minsup, **kwargs):
        out = tmp_path / f"listing{next(counter)}.txt"
        result = fn(data, minsup, out_file=str(out), **kwargs)
        listing = read_listing(out) if out.exists() else []
        assert [list(p) for p, _ in listing] == result["patterns"]
        return listing

    return run
