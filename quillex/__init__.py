"""quillex: exact frequent sequential pattern mining with a C++ core."""

from quillex._quillex import LargeOstrel, Ostrel

__all__ = ["Ostrel", "LargeOstrel"]
