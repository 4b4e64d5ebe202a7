"""The Spark miner's public class, a drop-in for pyspark.ml.fpm.PrefixSpan."""

from __future__ import annotations

import functools
from typing import Any

from pyspark.sql import DataFrame, functions as F
from pyspark.sql.types import LongType, StructField, StructType

from quillex.spark._executor import Plan, mine_batches, route_batches
from quillex.spark._params import PARAMS, min_count
from quillex.spark._planning import (AUTO_FUNCTION, check_sequences, item_type, plan_tasks,
                                     token_stats)

_counter = 0


def _uid() -> str:
    global _counter
    _counter += 1
    return f"QuillexPrefixSpan_{_counter:04d}"


def _keyword_only(init):
    """Keeps the keyword arguments actually passed, so that only those count as set."""
    @functools.wraps(init)
    def wrapper(self, **kwargs):
        self._input_kwargs = kwargs
        return init(self, **kwargs)
    return wrapper


class PrefixSpan:
    """Exact frequent sequential pattern mining on Spark, with MLlib's PrefixSpan interface.

    The driver counts the items, assigns the frequent ones to groups by their estimated work,
    and each sequence is shuffled once to every group whose items it holds (from its first such
    item on); one task per group mines the patterns that start with the group's items with
    quillex's C++ core, and the answer is the union.

    Parameters (keyword-only, each with a getter and a setter):

    - minSupport (0.1), maxPatternLength (10), maxLocalProjDBSize (32000000, no effect),
      sequenceCol ("sequence"): as MLlib's.
    - algorithm ("auto"): the quillex miner the tasks run.
    - numGroups (None: the session's default parallelism): groups of first items.
    - maxGroupSize (20,000,000): the most item occurrences one task receives before a first item
      is split by the patterns' second item.
    """

    @_keyword_only
    def __init__(self, *, minSupport: float = 0.1, maxPatternLength: int = 10,
                 maxLocalProjDBSize: int = 32000000, sequenceCol: str = "sequence",
                 algorithm: str = "auto", numGroups: int | None = None,
                 maxGroupSize: int = PARAMS["maxGroupSize"].default):
        self.uid = _uid()
        self._values: dict[str, Any] = {}
        self.setParams(**self._input_kwargs)

    # -- generic parameter access, as pyspark.ml's Params offers it --

    def setParams(self, **kwargs: Any) -> "PrefixSpan":
        """Sets several parameters by name."""
        for name, value in kwargs.items():
            if name not in PARAMS:
                raise TypeError(f"unknown parameter {name!r}; parameters: {', '.join(PARAMS)}")
            self._values[name] = PARAMS[name].check(value)
        return self

    def getOrDefault(self, name: str) -> Any:
        if name not in PARAMS:
            raise KeyError(f"unknown parameter {name!r}")
        return self._values.get(name, PARAMS[name].default)

    def isSet(self, name: str) -> bool:
        return name in self._values

    def explainParams(self) -> str:
        lines = []
        for p in PARAMS.values():
            current = f", current: {self._values[p.name]!r}" if p.name in self._values else ""
            lines.append(f"{p.name}: {p.doc} (default: {p.default!r}{current})")
        return "\n".join(lines)

    def copy(self, extra: dict[str, Any] | None = None) -> "PrefixSpan":
        other = PrefixSpan()
        other._values = dict(self._values)
        return other.setParams(**(extra or {}))

    def __repr__(self) -> str:
        return self.uid

    # -- MLlib's getters and setters --

    def getMinSupport(self) -> float:
        return self.getOrDefault("minSupport")

    def setMinSupport(self, value: float) -> "PrefixSpan":
        return self.setParams(minSupport=value)

    def getMaxPatternLength(self) -> int:
        return self.getOrDefault("maxPatternLength")

    def setMaxPatternLength(self, value: int) -> "PrefixSpan":
        return self.setParams(maxPatternLength=value)

    def getMaxLocalProjDBSize(self) -> int:
        return self.getOrDefault("maxLocalProjDBSize")

    def setMaxLocalProjDBSize(self, value: int) -> "PrefixSpan":
        return self.setParams(maxLocalProjDBSize=value)

    def getSequenceCol(self) -> str:
        return self.getOrDefault("sequenceCol")

    def setSequenceCol(self, value: str) -> "PrefixSpan":
        return self.setParams(sequenceCol=value)

    # -- our own --

    def getAlgorithm(self) -> str:
        return self.getOrDefault("algorithm")

    def setAlgorithm(self, value: str) -> "PrefixSpan":
        return self.setParams(algorithm=value)

    def getNumGroups(self) -> int | None:
        return self.getOrDefault("numGroups")

    def setNumGroups(self, value: int | None) -> "PrefixSpan":
        return self.setParams(numGroups=value)

    def getMaxGroupSize(self) -> int:
        return self.getOrDefault("maxGroupSize")

    def setMaxGroupSize(self, value: int) -> "PrefixSpan":
        return self.setParams(maxGroupSize=value)

    # -- mining --

    def findFrequentSequentialPatterns(self, dataset: DataFrame) -> DataFrame:
        """Every frequent pattern of the sequences in column `sequenceCol` of `dataset`.

        Returns a DataFrame with columns `sequence` (the input column's type) and `freq`
        (long), holding the rows MLlib's PrefixSpan returns for the same input and parameters,
        1-item patterns included; the items inside each itemset may come in another order.
        The counting and planning run now; the mining runs when the result is computed.
        """
        if not isinstance(dataset, DataFrame):
            raise TypeError(f"dataset must be a pyspark.sql.DataFrame, got {type(dataset).__name__}")
        col = self.getSequenceCol()
        itype = item_type(dataset, col).simpleString()
        spark = dataset.sparkSession
        schema = StructType([StructField("sequence", dataset.schema[col].dataType, False),
                             StructField("freq", LongType(), False)])
        seqs = dataset.select(col).where(F.col(col).isNotNull())
        n, has_copies = check_sequences(seqs, col)
        mc = min_count(self.getMinSupport(), n)
        stats = token_stats(seqs, col, mc, has_copies, itype) if n else []
        max_len = self.getMaxPatternLength()
        algorithm = self.getAlgorithm()
        plan = plan_tasks(seqs, stats, itype, has_copies, mc, max_len,
                          AUTO_FUNCTION if algorithm == "auto" else algorithm,
                          self.getNumGroups() or spark.sparkContext.defaultParallelism,
                          self.getMaxGroupSize())
        # 1-item patterns that no task reports: those of split first items (a split task
        # reports what follows the item), or all of them when nothing is mined.
        singles = [([[t]], support) for c, (t, (support, _)) in enumerate(stats, 1)
                   if (max_len < 2 or c in plan.splits) and not isinstance(t, tuple)]
        result = spark.createDataFrame(singles, schema)
        if max_len >= 2 and plan.tasks:
            result = result.union(self._mine(seqs, plan, schema))
        return result

    def _mine(self, seqs: DataFrame, plan: Plan, schema: StructType) -> DataFrame:
        """Routes the sequences to the group tasks, one partition each, and mines them."""
        spark = seqs.sparkSession
        bplan = spark.sparkContext.broadcast(plan)
        chunks = "task int, key int, codes binary, lengths binary"
        return (seqs.mapInArrow(lambda it: route_batches(it, bplan.value), chunks)
                .repartition(len(plan.tasks), "key")
                .mapInArrow(lambda it: mine_batches(it, bplan.value), schema))
