"""quillex: exact frequent sequential pattern mining with a C++ core."""

from quillex._quillex import Corvane, LargeCorvane, LargeZentak, Ostrel, Zentak

__all__ = ["Ostrel", "Corvane", "Zentak", "LargeCorvane", "LargeZentak"]
