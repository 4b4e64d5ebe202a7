"""Driver side: checking the input column, counting items with Spark, planning the group tasks.

Nothing here collects the database: the driver receives the number of sequences, the frequent
items with two counters each (counted by Spark SQL, in the JVM) and, when a first item is
split, the same for its projection.
"""

from __future__ import annotations

import math
from typing import Any

from pyspark.sql import DataFrame, functions as F
from pyspark.sql.types import (ArrayType, ByteType, DataType, IntegerType, LongType, ShortType,
                               StringType)

from quillex._grouping import assign_groups, work_estimate
from quillex.spark._executor import (Plan, Task, count_token_batches, partition_keys,
                                    projected_stats_batches)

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


def check_sequences(seqs: DataFrame, col: str) -> tuple[int, bool]:
    """(number of sequences, whether some itemset repeats an item) of the non-null sequences;
    ValueError if one of them holds a null itemset or item."""
    dtype = seqs.schema[col].dataType
    c = F.col(col)
    aggs = [F.count(c).alias("n"),
            F.count(F.when(F.exists(c, lambda s: F.size(F.array_distinct(s)) < F.size(s)), 1))
            .alias("copies")]
    if dtype.containsNull or dtype.elementType.containsNull:
        has_null = F.exists(c, lambda s: s.isNull() | F.exists(s, lambda x: x.isNull()))
        aggs.append(F.count(F.when(has_null, 1)).alias("nulls"))
    row = seqs.agg(*aggs).first()
    if len(row) > 2 and row["nulls"]:
        raise ValueError(f"column {col!r} holds null itemsets or null items in {row['nulls']} "
                         "sequences; only whole sequences may be null (they are ignored)")
    return row["n"], row["copies"] > 0


def token_stats(seqs: DataFrame, col: str, min_count: int, has_copies: bool,
                item_type: str) -> list[tuple[Any, list[int]]]:
    """Frequent tokens with [support, volume], most frequent first.

    The volume of an item is the number of item occurrences in the sequences holding it: a
    bound on the data its group task receives and the estimate of its mining work. (The
    projected size, counted from the item's first occurrence, predicts the work a little
    better but needs a lambda per item in Spark SQL, which made this pass 4 to 5 times slower.)
    """
    if has_copies:
        counted = seqs.mapInArrow(lambda it: count_token_batches(it, item_type),
                                  f"item {item_type}, copy int, support bigint, size bigint")
        rows = (counted.groupBy("item", "copy")
                .agg(F.sum("support").alias("support"), F.sum("size").alias("size")))
    else:
        flat = F.flatten(F.col(col))
        rows = (seqs.select(F.explode(F.array_distinct(flat)).alias("item"),
                            F.size(flat).alias("size"))
                .groupBy("item")
                .agg(F.count("*").alias("support"), F.sum("size").alias("size"))
                .withColumn("copy", F.lit(1)))
    stats = [(r["item"] if r["copy"] == 1 else (r["item"], r["copy"]), [r["support"], r["size"]])
             for r in rows.where(F.col("support") >= min_count).collect()]
    return sorted(stats, key=token_sort_key)


def token_sort_key(entry: tuple[Any, list[int]]) -> tuple:
    token, (support, _) = entry
    if isinstance(token, tuple):
        return (-support, token[1], token[0])
    return (-support, 1, token)


def plan_tasks(seqs: DataFrame, stats: list[tuple[Any, list[int]]], item_type: str,
               has_copies: bool, min_count: int, max_len: int, function: str, n_groups: int,
               max_group_size: int) -> Plan:
    """Groups the frequent tokens into tasks; splits a token whose sequences exceed
    `max_group_size` item occurrences by the second item of its patterns."""
    tokens = [t for t, _ in stats]
    plan = Plan(tokens=tokens, item_type=item_type, has_copies=has_copies,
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
        counted = seqs.mapInArrow(lambda it: projected_stats_batches(it, plan),
                                  "split int, code int, support bigint, size bigint")
        rows = (counted.groupBy("split", "code")
                .agg(F.sum("support").alias("support"), F.sum("size").alias("size"))
                .where(F.col("support") >= min_count).collect())
        by_split: dict[int, list[tuple[int, list[int]]]] = {x: [] for x in split}
        for r in sorted(rows):
            by_split[r["split"]].append((r["code"], [r["support"], r["size"]]))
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
    plan.keys = partition_keys(len(plan.tasks))
    return plan
