"""quillex: exact frequent sequential pattern mining with a C++ core."""

from quillex._quillex import LargeZentak, Ostrel, Zentak

__all__ = ["Ostrel", "Zentak", "LargeZentak"]
