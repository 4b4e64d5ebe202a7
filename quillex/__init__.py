"""quillex: exact frequent sequential pattern mining with a C++ core.

`mine()` is the entry point: patterns in your own items, with their supports, from a file, a
list of sequences or an event log (`from_events`, which returns `Sequences`: the encoded
database with a time per itemset and a label per sequence). The six functions `Ostrel`,
`Corvane`, `Zentak`, `LargeOstrel`, `LargeCorvane` and `LargeZentak` are the low-level API:
item codes in, patterns as codes out.
"""

from quillex._quillex import Corvane, LargeCorvane, LargeOstrel, LargeZentak, Ostrel, Zentak

TYPE_CHECKING = False  # typing itself is not imported: it costs about 1.5 MB
if TYPE_CHECKING:
    from quillex._encoding import Sequences
    from quillex.events import from_events
    from quillex.mining import mine
    from quillex.patterns import Patterns

# `mine()` and its helpers are imported on first use. Their modules and the standard library
# they pull in (dataclasses, typing, fractions, threading ...) add about 6 MB to a process,
# which a script calling one of the six functions alone need not carry; the version's
# importlib.metadata would add about 7 MB more.
_LAZY = {"mine": "quillex.mining", "from_events": "quillex.events", "Patterns": "quillex.patterns",
         "Sequences": "quillex._encoding"}


def __getattr__(name: str):
    if name in _LAZY:
        from importlib import import_module

        value = getattr(import_module(_LAZY[name]), name)
    elif name == "__version__":
        from importlib.metadata import PackageNotFoundError, version

        try:
            value = version("quillex")
        except PackageNotFoundError:  # imported from a source tree that was never installed
            value = "0+unknown"
    else:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))


__all__ = ["mine", "from_events", "Sequences", "Patterns", "Ostrel", "Corvane", "Zentak",
           "LargeOstrel", "LargeCorvane", "LargeZentak", "__version__"]
