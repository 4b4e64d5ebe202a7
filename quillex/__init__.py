"""quillex: exact frequent sequential pattern mining with a C++ core."""

from quillex._quillex import Ostrel

__all__ = ["Ostrel"]
