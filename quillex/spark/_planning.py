"""Driver side: checking the input column, counting items with Spark, planning the group tasks.

Nothing here collects the database: the driver receives the number of sequences, the frequent
tokens with two counters each and, when a first item is split, the same for its projection.
"""

from __future__ import annotations

import math
from typing import Any

from pyspark.sql import DataFrame, functions as F
from pyspark.sql.types import (ArrayType, ByteType, DataType, IntegerType, LongType, ShortType,
                               StringType)

from quillex._grouping import assign_groups, work_estimate
from quillex.spark._executor import (Plan, Task, add_pairs, count_tokens, projected_stats)

ITEM_TYPES = (ByteType, ShortType, IntegerType, LongType, StringType)

# The miner a task runs when the algorithm is "auto".
AUTO_FUNCTION = "LargeOstrel"


def item_type(df: DataFrame, col: str) -> DataType:
    """The item type of column `col`, which must be an array of arrays of integers or strings."""
    if col not in df.columns:
        raise ValueError(f"no column {col!r} in the DataFrame; its columns are {df.columns}")
    dtype = df.schema[col].dataType
    if not (isinstance(dtype, ArrayType) and isinstance(dtype.elementType, ArrayType)):
        raise TypeError(f"column {col!r} must be an array of arrays of items "
                        f"(array<array<T>>), got {dtype.simpleString()}")
    itype = dtype.elementType.elementType
    if not isinstance(itype, ITEM_TYPES):
        raise TypeError(f"the items of column {col!r} must be integers or strings, "
                        f"got {itype.simpleString()}")
    return itype


def count_sequences(df: DataFrame, col: str) -> int:
    """The number of non-null sequences; ValueError if one of them holds a null itemset or item."""
    dtype = df.schema[col].dataType
    c = F.col(col)
    aggs = [F.count(c).alias("n")]
    if dtype.containsNull or dtype.elementType.containsNull:
        has_null = F.exists(c, lambda s: s.isNull() | F.exists(s, lambda x: x.isNull()))
        aggs.append(F.count(F.when(has_null, 1)).alias("nulls"))
    row = df.agg(*aggs).first()
    if len(row) > 1 and row["nulls"]:
        raise ValueError(f"column {col!r} holds null itemsets or null items in {row['nulls']} "
                         "sequences; only whole sequences may be null (they are ignored)")
    return row["n"]


def token_sort_key(entry: tuple[Any, list[int]]) -> tuple:
    token, (support, _) = entry
    if isinstance(token, tuple):
        return (-support, 1, token[0], token[1])
    return (-support, 0, token, 0)


def frequent_tokens(rows, min_count: int) -> list[tuple[Any, list[int]]]:
    """Frequent tokens with [support, projected size], most frequent first."""
    stats = (rows.mapPartitions(count_tokens)
             .reduceByKey(add_pairs)
             .filter(lambda kv: kv[1][0] >= min_count)
             .collect())
    return sorted(stats, key=token_sort_key)


def plan_tasks(rows, stats: list[tuple[Any, list[int]]], min_count: int, max_len: int,
               function: str, n_groups: int, max_group_size: int) -> Plan:
    """Groups the frequent tokens into tasks; splits a token whose sequences exceed
    `max_group_size` item occurrences by the second item of its patterns."""
    tokens = [t for t, _ in stats]
    plan = Plan(tokens=tokens, has_copies=any(isinstance(t, tuple) for t in tokens),
                min_count=min_count, function=function)
    m = len(tokens)
    split = {c for c, (_, (_, size)) in enumerate(stats, 1) if size > max_group_size}
    if max_len < 2:
        split = set()  # a split task mines what follows the first item: nothing to do
    kept = [c for c in range(1, m + 1) if c not in split]
    weights = [work_estimate(*stats[c - 1][1]) for c in kept]
    plan.task_of = [-1] * (m + 1)
    for group in assign_groups(weights, n_groups) if kept else []:
        codes = tuple(kept[i] for i in group)
        for c in codes:
            plan.task_of[c] = len(plan.tasks)
        plan.tasks.append(Task(first_codes=codes, max_len=max_len))
    if split:
        plan.splits = {x: [] for x in split}
        pstats = (rows.mapPartitions(lambda it: projected_stats(it, plan))
                  .reduceByKey(add_pairs)
                  .filter(lambda kv: kv[1][0] >= min_count)
                  .collect())
        by_split: dict[int, list[tuple[int, list[int]]]] = {x: [] for x in split}
        for (x, c), st in sorted(pstats):
            by_split[x].append((c, st))
        for x in sorted(split):
            task_of = [-1] * (2 * m + 1)
            entries = by_split[x]
            parts = max(2, math.ceil(stats[x - 1][1][1] / max_group_size))
            for group in assign_groups([work_estimate(*st) for _, st in entries], parts):
                codes = tuple(entries[i][0] for i in group)
                for c in codes:
                    task_of[c] = len(plan.tasks)
                plan.tasks.append(Task(first_codes=codes, max_len=max_len - 1, split_code=x))
            plan.splits[x] = task_of
    return plan
