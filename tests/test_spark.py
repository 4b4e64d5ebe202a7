"""quillex.spark.PrefixSpan against MLlib's PrefixSpan, both run on one local Spark session."""

from __future__ import annotations

import gzip
import itertools
import os
from pathlib import Path
import random
import subprocess
import sys

import pytest

from conftest import SANITIZED

DATASETS = Path(__file__).resolve().parents[1] / "datasets"


def test_import_without_pyspark():
    """`import quillex` needs no pyspark; `import quillex.spark` says how to get it."""
    code = ("import sys; sys.modules['pyspark'] = None; import quillex\n"
            "try:\n    import quillex.spark\nexcept ImportError as e:\n    print(e)\n")
    out = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert "pip install 'quillex[spark]'" in out


if SANITIZED:
    # The sanitizer's runtime is preloaded into every process, the JVM included.
    pytest.skip("Spark does not run under the preloaded sanitizer runtime", allow_module_level=True)
pytest.importorskip("pyspark")
pytest.importorskip("numpy")  # MLlib's Python side needs it

from pyspark.ml.fpm import PrefixSpan as MLlibPrefixSpan  # noqa: E402
from pyspark.sql import SparkSession  # noqa: E402

from quillex.spark import PrefixSpan  # noqa: E402
from quillex.spark._executor import partition_keys  # noqa: E402


@pytest.fixture(scope="module")
def spark():
    os.environ["SPARK_LOCAL_IP"] = "127.0.0.1"
    os.environ["PYSPARK_PYTHON"] = sys.executable
    # Workers start with `-m`, which would put the source folder quillex/ ahead of the
    # installed package when the tests run from the repository.
    os.environ["PYTHONSAFEPATH"] = "1"
    session = (SparkSession.builder.master("local[2]").appName("quillex-tests")
               .config("spark.driver.bindAddress", "127.0.0.1")
               .config("spark.driver.host", "127.0.0.1")
               .config("spark.ui.enabled", "false")
               .config("spark.ui.showConsoleProgress", "false")
               .config("spark.sql.shuffle.partitions", "4")
               .getOrCreate())
    session.sparkContext.setLogLevel("ERROR")
    yield session
    session.stop()


def rows_of(df):
    """Result rows with each itemset's items sorted (MLlib orders them by its own numbering)."""
    return sorted((tuple(tuple(sorted(s)) for s in r.sequence), r.freq) for r in df.collect())


def mllib_params(params):
    return {k: v for k, v in params.items() if k in ("minSupport", "maxPatternLength")}


def random_rows(seed, n, alphabet, max_itemsets, max_itemset, skew=None, repeats=False):
    rng = random.Random(seed)
    rows = []
    for _ in range(n):
        seq = []
        for _ in range(rng.randint(0, max_itemsets)):
            k = rng.randint(1, max_itemset)
            itemset = (rng.choices(alphabet, k=k) if repeats
                       else rng.sample(alphabet, min(k, len(alphabet))))
            if skew is not None and rng.random() < 0.7:
                itemset.append(skew)
            seq.append(itemset if repeats else list(dict.fromkeys(itemset)))
        rows.append(seq)
    return rows


INTS = list(range(1, 13))
STRS = [f"p{i}" for i in range(10)]

# (rows, item type, our parameters); MLlib gets the same minSupport and maxPatternLength.
CASES = [
    pytest.param(random_rows(1, 300, INTS, 8, 1), "int", dict(minSupport=0.05),
                 id="ints-single-item-itemsets"),
    pytest.param(random_rows(2, 250, STRS, 5, 3), "string", dict(minSupport=0.08),
                 id="strings-multi-item-itemsets"),
    pytest.param(random_rows(3, 200, INTS, 6, 4), "bigint",
                 dict(minSupport=0.04, maxPatternLength=3), id="long-items-maxPatternLength-3"),
    pytest.param(random_rows(4, 200, STRS, 6, 3), "string",
                 dict(minSupport=0.05, maxPatternLength=1), id="maxPatternLength-1"),
    pytest.param(random_rows(5, 300, INTS, 7, 2, skew=99), "int", dict(minSupport=0.05),
                 id="skewed-item"),
    pytest.param(random_rows(6, 200, STRS[:5], 5, 4, repeats=True) + [None, [], [[]]], "string",
                 dict(minSupport=0.1, maxPatternLength=4),
                 id="repeated-items-empty-and-null-rows"),
    pytest.param(random_rows(7, 250, INTS, 6, 3, skew=0), "int",
                 dict(minSupport=0.05, maxGroupSize=1500, numGroups=3),
                 id="small-group-size-limit-splits"),
    pytest.param(random_rows(10, 150, STRS, 5, 3), "string",
                 dict(minSupport=0.05, algorithm="Corvane"), id="algorithm-Corvane"),
    pytest.param(random_rows(8, 100, INTS[:6], 4, 2), "int", dict(minSupport=0.07),
                 id="minSupport-rounding"),  # 0.07 * 100 is 7.000000000000001: 8 sequences
    pytest.param(random_rows(9, 12, INTS[:4], 3, 2), "int",
                 dict(minSupport=0.0, maxPatternLength=3, numGroups=1), id="minSupport-0"),
]


@pytest.mark.parametrize("rows, itype, params", CASES)
def test_same_rows_as_mllib(spark, rows, itype, params):
    df = spark.createDataFrame([(r,) for r in rows], f"sequence array<array<{itype}>>")
    expected = MLlibPrefixSpan(**mllib_params(params)).findFrequentSequentialPatterns(df)
    got = PrefixSpan(**params).findFrequentSequentialPatterns(df)
    assert got.schema == expected.schema
    assert rows_of(got) == rows_of(expected)
    if "maxGroupSize" in params:  # the limit did split: more tasks than groups
        assert got.rdd.getNumPartitions() > params["numGroups"] + 1


def read_dataset(name, n_lines):
    path = DATASETS / f"{name}.txt.gz"
    rows = []
    with gzip.open(path, "rt") as f:
        for line in itertools.islice(f, n_lines):
            seq = []
            for token in map(int, line.split()):
                if token < 0:
                    seq.append([-token])
                else:
                    seq[-1].append(token)
            rows.append(seq)
    return rows


@pytest.mark.parametrize("name, n_lines, min_support, column", [
    pytest.param("sign", 200, 0.35, "events", id="sign"),
    pytest.param("quest_c10t5n1k_d20k", 1000, 0.02, "sequence", id="quest-itemsets"),
])
def test_real_datasets(spark, name, n_lines, min_support, column):
    df = spark.createDataFrame([(r,) for r in read_dataset(name, n_lines)],
                               f"{column} array<array<int>>")
    expected = (MLlibPrefixSpan(minSupport=min_support, maxPatternLength=100, sequenceCol=column)
                .findFrequentSequentialPatterns(df))
    got = PrefixSpan(minSupport=min_support, maxPatternLength=100,
               sequenceCol=column).findFrequentSequentialPatterns(df)
    assert rows_of(got) == rows_of(expected)


def test_empty_input(spark):
    df = spark.createDataFrame([], "sequence array<array<string>>")
    got = PrefixSpan().findFrequentSequentialPatterns(df)
    assert got.collect() == []
    assert got.columns == ["sequence", "freq"]


@pytest.mark.parametrize("schema, rows, error, message", [
    pytest.param("sequence array<int>", [([1, 2],)], TypeError, "array<array<T>>", id="flat-array"),
    pytest.param("sequence string", [("a b",)], TypeError, "array<array<T>>", id="string-column"),
    pytest.param("sequence array<array<double>>", [([[1.5]],)], TypeError,
                 "integers or strings, got double", id="double-items"),
    pytest.param("seq array<array<int>>", [([[1]],)], ValueError, "no column 'sequence'",
                 id="missing-column"),
    pytest.param("sequence array<array<int>>", [([[1, None]],)], ValueError, "null items",
                 id="null-item"),
    pytest.param("sequence array<array<string>>", [([["a"], None],)], ValueError,
                 "null itemsets", id="null-itemset"),
])
def test_bad_input(spark, schema, rows, error, message):
    df = spark.createDataFrame(rows, schema)
    with pytest.raises(error, match=message):
        PrefixSpan().findFrequentSequentialPatterns(df)


def test_params_match_mllib():
    theirs, mine = MLlibPrefixSpan(), PrefixSpan()
    for name in ("MinSupport", "MaxPatternLength", "MaxLocalProjDBSize", "SequenceCol"):
        assert getattr(mine, f"get{name}")() == getattr(theirs, f"get{name}")()
    ps = PrefixSpan(minSupport=0.5).setMaxPatternLength(4).setSequenceCol("s")
    assert (ps.getMinSupport(), ps.getMaxPatternLength(), ps.getSequenceCol()) == (0.5, 4, "s")
    assert ps.isSet("minSupport") and not ps.isSet("algorithm")
    copy = ps.copy({"numGroups": 3})
    assert (copy.getNumGroups(), copy.getMaxPatternLength(), ps.getNumGroups()) == (3, 4, None)
    assert "maxLocalProjDBSize" in ps.explainParams()


@pytest.mark.parametrize("params, error", [
    pytest.param(dict(minSupport=1.5), ValueError, id="minSupport-above-1"),
    pytest.param(dict(minSupport=-0.1), ValueError, id="minSupport-negative"),
    pytest.param(dict(minSupport=float("nan")), ValueError, id="minSupport-nan"),
    pytest.param(dict(minSupport="0.1"), TypeError, id="minSupport-str"),
    pytest.param(dict(maxPatternLength=0), ValueError, id="maxPatternLength-0"),
    pytest.param(dict(maxPatternLength=2.0), TypeError, id="maxPatternLength-float"),
    pytest.param(dict(maxLocalProjDBSize=0), ValueError, id="maxLocalProjDBSize-0"),
    pytest.param(dict(sequenceCol=3), TypeError, id="sequenceCol-int"),
    pytest.param(dict(algorithm="fastest"), ValueError, id="algorithm-unknown"),
    pytest.param(dict(numGroups=0), ValueError, id="numGroups-0"),
    pytest.param(dict(maxGroupSize=True), TypeError, id="maxGroupSize-bool"),
    pytest.param(dict(minsup=0.1), TypeError, id="unknown-name"),
])
def test_bad_params(params, error):
    with pytest.raises(error):
        PrefixSpan(**params)
    with pytest.raises(error):
        PrefixSpan().setParams(**params)


@pytest.mark.parametrize("n", [1, 2, 7, 16])
def test_each_task_gets_a_partition_of_its_own(spark, n):
    keys = partition_keys(n)
    df = spark.createDataFrame([(k,) for k in keys], "key int").repartition(n, "key")
    placed = df.rdd.mapPartitionsWithIndex(lambda i, it: [(r.key, i) for r in it]).collect()
    assert sorted(placed) == sorted(zip(keys, range(n)))
