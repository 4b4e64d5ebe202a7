"""Sequences from an event log: one row per event, in a pandas DataFrame."""

from __future__ import annotations

from collections.abc import Hashable
from typing import TYPE_CHECKING

from quillex._encoding import Sequences, assign_codes, refuse_bools

if TYPE_CHECKING:
    import numpy as np
    import pandas as pd


def from_events(df: pd.DataFrame, *, sequence: Hashable, time: Hashable,
                item: Hashable) -> Sequences:
    """Builds the sequences of an event log, for `quillex.mine`.

    Each row of `df` is one event: the item in column `item` happened in the sequence named in
    column `sequence` (a customer, a session) at the time in column `time` (of any sortable
    dtype: numbers, timestamps, strings; an ordered categorical in the order of its
    categories). The rows of one sequence with the same time form one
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
      column, float64 for a float one and datetime64 (its unit kept) for timestamps; timestamps
      with a time zone become UTC. ``seqs.times_of(i)`` holds those of ``seqs[i]``. For times of
      any other dtype (strings, objects, categoricals) it is None: they order the itemsets, but
      there is no time to measure between them.

    Raises ValueError for a missing column, a label that names several columns or a missing
    value (NaN, None, NaT) in one of the three columns, TypeError for bool items or times that cannot be sorted.

    >>> import pandas as pd
    >>> log = pd.DataFrame({"user": [7, 7, 7, 5], "day": [1, 1, 2, 1],
    ...                     "page": ["home", "cart", "home", "home"]})
    >>> seqs = quillex.from_events(log, sequence="user", time="day", item="page")
    >>> list(seqs)
    [(('cart', 'home'), ('home',)), (('home',),)]
    >>> seqs.labels, seqs.times_of(0)
    (array([7, 5]), array([1, 2]))
    """
    import numpy as np
    import pandas as pd

    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"from_events needs a pandas DataFrame, not {type(df).__name__}")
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

    times = _time_values(df[time])
    if isinstance(df[time].dtype, pd.CategoricalDtype) and df[time].cat.ordered:
        order = df[time].cat.codes.to_numpy()  # the categories' declared order
    else:
        order = df[time].to_numpy() if times is None else times
    if order.dtype == object:
        # pandas orders mixed objects without complaint, which would put itemsets in an
        # arbitrary order: the times must compare with each other.
        try:
            sorted(pd.unique(order))
        except TypeError as exc:
            raise TypeError(f"column {time!r} cannot be sorted: {exc}") from None
    seq_ids, labels = pd.factorize(df[sequence], sort=False)
    n_sequences = int(seq_ids.max()) + 1 if len(seq_ids) else 0
    # Order the events by sequence, then time; the sort is stable so that equal times keep
    # their rows together in any case.
    keys = pd.DataFrame({"s": seq_ids, "t": order, "i": df[item].to_numpy()}, copy=False)
    keys = keys.sort_values(["s", "t"], kind="stable", ignore_index=True)
    # An item repeated at the same time of the same sequence counts once.
    keys = keys.drop_duplicates(ignore_index=True)

    values = keys["i"].to_numpy()
    if values.dtype == object:
        refuse_bools(set(map(type, values)), f"column {item!r}")
    appearance_ids, uniques = pd.factorize(values, sort=False)
    # Python objects, not numpy scalars, are what the user gets back as items.
    ordered, code_of_appearance = assign_codes(uniques.tolist())
    codes = code_of_appearance[appearance_ids]

    s = keys["s"].to_numpy()
    t = keys["t"].to_numpy()
    opens = np.ones(len(keys), dtype=bool)
    if len(keys) > 1:
        opens[1:] = (s[1:] != s[:-1]) | (t[1:] != t[:-1])
    # Each itemset's items in increasing code order.
    codes = codes[np.lexsort((codes, np.cumsum(opens)))]
    codes[opens] *= -1
    lengths = np.bincount(s, minlength=n_sequences).astype(np.int64)
    offsets = np.zeros(n_sequences + 1, dtype=np.int64)
    np.cumsum(lengths, out=offsets[1:])
    out = Sequences._of(codes.astype(np.int32, copy=False), offsets, ordered, n_sequences,
                        None if times is None else t[opens], labels.to_numpy())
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
