"""quillex: exact frequent sequential pattern mining with a C++ core."""

from quillex._quillex import Corvane, LargeCorvane, LargeOstrel, LargeZentak, Ostrel, Zentak

__all__ = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]
