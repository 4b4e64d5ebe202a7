"""Exact frequent sequential pattern mining on Apache Spark: a drop-in for MLlib's PrefixSpan.

Needs pyspark (`pip install quillex[spark]`); `import quillex` does not.
"""

try:
    import pyspark  # noqa: F401
except ImportError as e:  # pragma: no cover - depends on the environment
    raise ImportError("quillex.spark needs pyspark 3.5 or later: pip install 'quillex[spark]'") from e

from quillex.spark._prefixspan import PrefixSpan

__all__ = ["PrefixSpan"]
