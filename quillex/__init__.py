"""quillex: exact frequent sequential pattern mining with a C++ core.

`mine()` is the entry point: patterns in your own items, with their supports, from a file, a
list of sequences or an event log (`from_events`). The six functions `Ostrel`, `Corvane`,
`Zentak`, `LargeOstrel`, `LargeCorvane` and `LargeZentak` are the low-level API: item codes
in, patterns as codes out.
"""

from quillex._quillex import Corvane, LargeCorvane, LargeOstrel, LargeZentak, Ostrel, Zentak
from quillex.events import from_events
from quillex.mining import mine
from quillex.patterns import Patterns


def __getattr__(name: str) -> str:
    # The version is looked up on first use: importlib.metadata alone adds about 7 MB to the
    # process and tens of milliseconds to every import.
    if name != "__version__":
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    from importlib.metadata import PackageNotFoundError, version

    try:
        found = version("quillex")
    except PackageNotFoundError:  # imported from a source tree that was never installed
        found = "0+unknown"
    globals()["__version__"] = found
    return found


__all__ = ["mine", "from_events", "Patterns", "Ostrel", "Corvane", "Zentak", "LargeOstrel",
           "LargeCorvane", "LargeZentak", "__version__"]
