"""quillex: exact frequent sequential pattern mining with a C++ core.

`mine()` is the entry point: patterns in your own items, with their supports, from a file, a
list of sequences or an event log (`from_events`). The six functions `Ostrel`, `Corvane`,
`Zentak`, `LargeOstrel`, `LargeCorvane` and `LargeZentak` are the low-level API: item codes
in, patterns as codes out.
"""

from importlib.metadata import PackageNotFoundError, version

from quillex._quillex import Corvane, LargeCorvane, LargeOstrel, LargeZentak, Ostrel, Zentak
from quillex.events import from_events
from quillex.mining import mine
from quillex.patterns import Patterns

try:
    __version__ = version("quillex")
except PackageNotFoundError:  # imported from a source tree that was never installed
    __version__ = "0+unknown"

__all__ = ["mine", "from_events", "Patterns", "Ostrel", "Corvane", "Zentak", "LargeOstrel",
           "LargeCorvane", "LargeZentak", "__version__"]
