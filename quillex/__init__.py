"""quillex: exact frequent sequential pattern mining with a C++ core."""

from quillex._quillex import Corvane, LargeCorvane, Ostrel

__all__ = ["Ostrel", "Corvane", "LargeCorvane"]
