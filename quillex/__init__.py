"""quillex: exact frequent sequential pattern mining with a C++ core."""

from quillex._quillex import LargeOstrel, LargeZentak, Ostrel, Zentak

__all__ = ["Ostrel", "Zentak", "LargeOstrel", "LargeZentak"]
