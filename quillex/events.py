"""Sequences from an event log: one row per event, in a pandas or polars DataFrame or a pyarrow
Table."""

from __future__ import annotations

import sys
from collections.abc import Hashable
from typing import TYPE_CHECKING, Any, NamedTuple

from quillex._encoding import Sequences, assign_codes, refuse_bools

if TYPE_CHECKING:
    import numpy as np
    import pandas as pd


def from_events(df: Any, *, sequence: Hashable, time: Hashable,
                item: Hashable) -> Sequences:
    """Builds the sequences of an event log, for `quillex.mine`.

    `df` is a pandas DataFrame, a polars DataFrame or a pyarrow Table (the last two read
    through narwhals, column by column). Each row of `df` is one event: the item in column `item` happened in the sequence named in
    column `sequence` (a customer, a session) at the time in column `time` (of any sortable
    dtype: numbers, timestamps, dates, strings; an ordered categorical or a polars Enum in the
    order of its categories). The rows of one sequence with the same time form one
    itemset (an item repeated in it counts once); the itemsets follow each other by time.

    Items are coded in sorted order when they compare with each other, else in order of first
    appearance; the result reads as a list of sequences, each a tuple of itemsets, each a tuple
    of items, and `mine()` takes it without encoding it again. The work is done column-wise,
    without a Python step per row.

    The result also keeps

    - ``labels``: the values of the `sequence` column, one per sequence in order of first
      appearance (the order of the sequences), as a numpy array; ``seqs.labels[i]`` names
      ``seqs[i]``.
    - ``times``: the time of each itemset, in the order of the itemsets, as int64 for an integer
      column, float64 for a float one and datetime64 (its unit kept) for timestamps and dates;
      timestamps with a time zone become UTC. ``seqs.times_of(i)`` holds those of ``seqs[i]``. For times of
      any other dtype (strings, objects, categoricals) it is None: they order the itemsets, but
      there is no time to measure between them.

    Raises ValueError for a missing column, a label that names several columns or a missing
    value (NaN, None, NaT, null) in one of the three columns, TypeError for another kind of
    `df`, bool items or times that cannot be sorted.

    >>> import pandas as pd
    >>> log = pd.DataFrame({"user": [7, 7, 7, 5], "day": [1, 1, 2, 1],
    ...                     "page": ["home", "cart", "home", "home"]})
    >>> seqs = quillex.from_events(log, sequence="user", time="day", item="page")
    >>> list(seqs)
    [(('cart', 'home'), ('home',)), (('home',),)]
    >>> seqs.labels, seqs.times_of(0)
    (array([7, 5]), array([1, 2]))
    """
    frame = _frame_kind(df)
    if frame == "pandas":
        columns = _pandas_columns(df, sequence, time, item)
    else:
        columns = _narwhals_columns(df, sequence, time, item)
    return _build(columns, time)


class _Columns(NamedTuple):
    """The three columns of an event log, as from_events works on them."""

    sequences: Any  # the sequence names (a pandas Series or a numpy array)
    order: np.ndarray  # what orders the itemsets of a sequence
    times: np.ndarray | None  # the times to keep, or None
    items: Any  # the items (a pandas Series or a numpy array)


def _frame_kind(df: object) -> str:
    # Only looked up: a caller holding a DataFrame has imported its library, and `import
    # quillex` stays light.
    pd = sys.modules.get("pandas")
    if pd is not None and isinstance(df, pd.DataFrame):
        return "pandas"
    pl = sys.modules.get("polars")
    if pl is not None:
        if isinstance(df, pl.DataFrame):
            return "polars"
        if isinstance(df, pl.LazyFrame):
            raise TypeError("from_events needs the rows themselves, not a polars LazyFrame: "
                            "pass df.collect()")
    pa = sys.modules.get("pyarrow")
    if pa is not None and isinstance(df, pa.Table):
        return "pyarrow"
    raise TypeError(f"from_events needs a pandas or polars DataFrame or a pyarrow Table, not "
                    f"{type(df).__name__}")


def _pandas_columns(df: pd.DataFrame, sequence: Hashable, time: Hashable,
                    item: Hashable) -> _Columns:
    import pandas as pd

    for role, name in (("sequence", sequence), ("time", time), ("item", item)):
        if name not in df.columns:
            raise ValueError(f"{role} column {name!r} is not a column of the DataFrame")
        if isinstance(selected := df[name], pd.DataFrame):
            raise ValueError(f"{role} column {name!r} names {selected.shape[1]} columns of the "
                             "DataFrame: rename them so that each label is used once")
        if df[name].isna().any():
            raise ValueError(f"column {name!r} has missing values (row "
                             f"{df.index[df[name].isna().to_numpy()][0]!r})")
    if pd.api.types.is_bool_dtype(df[item].dtype):
        raise TypeError(f"column {item!r}: bool is not accepted as an item")
    if df[item].dtype == object:
        refuse_bools(set(map(type, df[item].to_numpy())), f"column {item!r}")

    times = _time_values(df[time])
    if isinstance(df[time].dtype, pd.CategoricalDtype) and df[time].cat.ordered:
        order = df[time].cat.codes.to_numpy()  # the categories' declared order
    else:
        order = df[time].to_numpy() if times is None else times
    return _Columns(df[sequence], order, times, df[item])


def _narwhals_columns(df: Any, sequence: Hashable, time: Hashable, item: Hashable) -> _Columns:
    """The columns of a polars DataFrame or a pyarrow Table, each taken whole as an array."""
    try:
        import narwhals as nw
    except ImportError:
        raise ImportError(f"from_events on a {type(df).__module__.split('.')[0]} table needs "
                          "narwhals: pip install narwhals (or quillex[polars], "
                          "quillex[pyarrow])") from None
    import numpy as np

    frame = nw.from_native(df, eager_only=True)
    series = {}
    for role, name in (("sequence", sequence), ("time", time), ("item", item)):
        if name not in frame.columns:
            raise ValueError(f"{role} column {name!r} is not a column of the DataFrame")
        column = series[role] = frame[name]
        missing = column.is_null()
        if column.dtype.is_float():
            missing = missing | column.is_nan()
        if missing.any():
            row = int(np.flatnonzero(missing.to_numpy())[0])
            raise ValueError(f"column {name!r} has missing values (row {row})")
    items = series["item"]
    if items.dtype == nw.Boolean:
        raise TypeError(f"column {item!r}: bool is not accepted as an item")
    item_values = items.to_numpy()
    if item_values.dtype == object:
        refuse_bools(set(map(type, item_values)), f"column {item!r}")

    column = series["time"]
    dtype = column.dtype
    values = column.to_numpy()  # timestamps with a time zone come as UTC
    times = None
    if dtype.is_integer():
        if not (dtype.is_unsigned_integer() and len(values)
                and values.max() > np.iinfo(np.int64).max):
            times = values.astype(np.int64, copy=False)
    elif dtype.is_float():
        times = values.astype(np.float64, copy=False)
    elif isinstance(dtype, (nw.Datetime, nw.Date)) and values.dtype.kind == "M":
        times = values
    order = values if times is None else times
    if isinstance(dtype, nw.Enum) and hasattr(native := column.to_native(), "to_physical"):
        order = native.to_physical().to_numpy()  # the categories' declared order
    return _Columns(series["sequence"].to_numpy(), order, times, item_values)


def _factorize(values: Any) -> tuple[np.ndarray, np.ndarray]:
    """Ids in order of first appearance, and the distinct values in that order."""
    import numpy as np

    pd = sys.modules.get("pandas")
    if pd is not None:
        ids, uniques = pd.factorize(values, sort=False)
        return ids, np.asarray(uniques)
    values = np.asarray(values)
    try:
        distinct, first, inverse = np.unique(values, return_index=True, return_inverse=True)
    except TypeError:  # objects that do not compare: by hash, in order of appearance
        table: dict[Any, int] = {}
        ids = np.fromiter((table.setdefault(v, len(table)) for v in values), dtype=np.int64,
                          count=len(values))
        uniques = np.empty(len(table), dtype=object)
        uniques[:] = list(table)
        return ids, uniques
    appearance = np.argsort(first, kind="stable")
    rank = np.empty(len(distinct), dtype=np.int64)
    rank[appearance] = np.arange(len(distinct))
    return rank[inverse.reshape(-1)], distinct[appearance]


def _build(columns: _Columns, time: Hashable) -> Sequences:
    import numpy as np

    order = columns.order
    if order.dtype == object:
        # Objects sort by their ranks among the distinct times, which must compare with each
        # other: mixed objects would otherwise put itemsets in an arbitrary order.
        ids, distinct = _factorize(order)
        try:
            ranked = np.argsort(distinct, kind="stable")
        except TypeError as exc:
            raise TypeError(f"column {time!r} cannot be sorted: {exc}") from None
        rank = np.empty(len(distinct), dtype=np.int64)
        rank[ranked] = np.arange(len(distinct))
        order = rank[ids]
    seq_ids, labels = _factorize(columns.sequences)
    n_sequences = int(seq_ids.max()) + 1 if len(seq_ids) else 0
    item_ids, distinct_items = _factorize(columns.items)

    # Order the events by sequence, then time; the sort is stable so that equal times keep
    # their rows together in any case.
    rows = np.lexsort((order, seq_ids))
    s, t, i = seq_ids[rows], order[rows], item_ids[rows]
    opens = np.ones(len(rows), dtype=bool)
    if len(rows) > 1:
        opens[1:] = (s[1:] != s[:-1]) | (t[1:] != t[:-1])
    itemset = np.cumsum(opens)
    # An item repeated at the same time of the same sequence counts once: its first row stays.
    by_item = np.lexsort((i, itemset))
    repeated = np.zeros(len(rows), dtype=bool)
    repeated[by_item[1:]] = ((itemset[by_item[1:]] == itemset[by_item[:-1]])
                             & (i[by_item[1:]] == i[by_item[:-1]]))
    kept = ~repeated
    s, i, itemset, opens = s[kept], i[kept], itemset[kept], opens[kept]

    # Items in order of first appearance among the ordered events; Python objects, not numpy
    # scalars, are what the user gets back as items.
    first = np.full(len(distinct_items), len(i), dtype=np.int64)
    np.minimum.at(first, i, np.arange(len(i)))
    appearance = np.argsort(first, kind="stable")
    ordered, code_of_appearance = assign_codes(distinct_items[appearance].tolist())
    code_of_id = np.empty(len(distinct_items), dtype=np.int32)
    code_of_id[appearance] = code_of_appearance
    codes = code_of_id[i]

    # Each itemset's items in increasing code order.
    codes = codes[np.lexsort((codes, itemset))]
    codes[opens] *= -1
    lengths = np.bincount(s, minlength=n_sequences).astype(np.int64)
    offsets = np.zeros(n_sequences + 1, dtype=np.int64)
    np.cumsum(lengths, out=offsets[1:])
    times = None if columns.times is None else columns.times[rows][kept][opens]
    out = Sequences._of(codes.astype(np.int32, copy=False), offsets, ordered, n_sequences,
                        times, labels)
    # A time column of another kind orders the itemsets without measuring their distances.
    out.order_only = times is None
    return out


def _time_values(column: pd.Series) -> np.ndarray | None:
    """A time column as int64, float64 or datetime64 (the unit kept), or None for other
    dtypes."""
    import numpy as np
    import pandas as pd

    dtype = column.dtype
    if isinstance(dtype, pd.DatetimeTZDtype):  # the same instants, in the same order
        return column.dt.tz_convert("UTC").dt.tz_localize(None).to_numpy()
    if pd.api.types.is_bool_dtype(dtype):
        return None
    if pd.api.types.is_integer_dtype(dtype):
        if pd.api.types.is_unsigned_integer_dtype(dtype) and len(column) and (
                column.max() > np.iinfo(np.int64).max):
            return None
        return column.to_numpy(dtype=np.int64)
    if pd.api.types.is_float_dtype(dtype):
        return column.to_numpy(dtype=np.float64)
    if pd.api.types.is_datetime64_dtype(dtype):
        return column.to_numpy()
    return None
