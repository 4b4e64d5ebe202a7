"""The snippets of README.md and docs/*.md run, from the repository's root, and print what the
page shows.

Each page's blocks run in order in one namespace, as a reader would type them:

- a ```python block without `>>>` is executed; when the next block is a bare ``` block that
  does not start with `>>>`, it is the output the page shows, and the block's printed output
  must match it;
- a block (```python or bare) that starts with `>>>` is run as a doctest;
- other blocks (shell commands, formats, command synopses) are not run here; among them the
  cluster example of docs/spark.md (spark-submit), which needs a cluster.

docs/spark.md runs on a local Spark session (`spark`, and its `sc`), skipped only where Java
(or pyspark) is absent.

Elapsed seconds in a result's repr and the `"time"` of a low-level result differ from run to
run, and so does the number of patterns that a time limit leaves; they are compared up to
those numbers. New pages and new blocks are picked up as they are written.
"""

from __future__ import annotations

import contextlib
import doctest
import io
import os
from pathlib import Path
import re
import shutil
import subprocess
import sys

import pytest

from conftest import SANITIZED

ROOT = Path(__file__).resolve().parents[1]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
SPARK_PAGES = {"docs/spark.md"}

_FENCE = re.compile(r"^```([\w+-]*)[^\n]*\n(.*?)^```[ \t]*$", re.S | re.M)
_NORMALISE = [
    (re.compile(r" in \d+(?:\.\d+)? s>"), " in <seconds> s>"),
    (re.compile(r"'time': [0-9.e+-]+"), "'time': <seconds>"),
    (re.compile(r"Patterns: \d+ patterns \(stopped"), "Patterns: <n> patterns (stopped"),
]


def _normalise(text: str) -> str:
    for pattern, replacement in _NORMALISE:
        text = pattern.sub(replacement, text)
    return "\n".join(line.rstrip() for line in text.strip("\n").splitlines())


class _Checker(doctest.OutputChecker):
    def check_output(self, want: str, got: str, optionflags: int) -> bool:
        return super().check_output(_normalise(want) + "\n", _normalise(got) + "\n", optionflags)


class Block:
    def __init__(self, page: Path, lang: str, text: str, line: int) -> None:
        self.page, self.lang, self.text, self.line = page, lang, text, line

    @property
    def where(self) -> str:
        page = self.page.relative_to(ROOT) if self.page.is_relative_to(ROOT) else self.page
        return f"{page}:{self.line}"

    @property
    def is_doctest(self) -> bool:
        return self.lang in ("", "python", "pycon") and self.text.lstrip().startswith(">>>")

    @property
    def is_script(self) -> bool:
        return self.lang == "python" and not self.is_doctest


def blocks(page: Path) -> list[Block]:
    source = page.read_text(encoding="utf-8")
    return [Block(page, m.group(1), m.group(2), source.count("\n", 0, m.start()) + 1)
            for m in _FENCE.finditer(source)]


def run_page(page: Path, namespace: dict) -> None:
    found = blocks(page)
    runner = doctest.DocTestRunner(checker=_Checker(), optionflags=doctest.ELLIPSIS
                                   | doctest.NORMALIZE_WHITESPACE)
    parser = doctest.DocTestParser()
    for k, block in enumerate(found):
        if block.is_doctest:
            test = parser.get_doctest(block.text, namespace, block.where, str(block.page),
                                      block.line)
            test.globs = namespace  # DocTest copies them; the page's blocks share one namespace
            out = io.StringIO()
            result = runner.run(test, out=out.write, clear_globs=False)
            assert result.failed == 0, f"{block.where}:\n{out.getvalue()}"
        elif block.is_script:
            printed = io.StringIO()
            with contextlib.redirect_stdout(printed):
                exec(compile(block.text, block.where, "exec"), namespace)
            shown = found[k + 1] if k + 1 < len(found) else None
            if shown is not None and shown.lang == "" and not shown.is_doctest:
                assert _normalise(printed.getvalue()) == _normalise(shown.text), \
                    f"{block.where} printed:\n{printed.getvalue()}\n{shown.where} shows:\n{shown.text}"


@pytest.fixture
def at_root(monkeypatch):
    # Relative paths in the snippets (datasets/..., examples/...) are the repository's.
    monkeypatch.chdir(ROOT)


def test_every_page_has_runnable_snippets():
    # A page whose fences the parser misses would pass below without running anything.
    for page in (ROOT / "README.md", ROOT / "docs" / "guide.md"):
        assert sum(b.is_doctest or b.is_script for b in blocks(page)) >= 3, page


@pytest.mark.parametrize("page", [p for p in PAGES if str(p.relative_to(ROOT)) not in SPARK_PAGES],
                         ids=lambda p: str(p.relative_to(ROOT)))
def test_snippets_run_and_show_their_output(page, at_root):
    run_page(page, {"__name__": "__main__"})


# Runs a Spark page on a local session in a process of its own, so that the JVM ends with it.
SPARK_CHILD = """
import sys
from pathlib import Path
sys.path.insert(0, sys.argv[1])
from pyspark.sql import SparkSession
from test_docs import run_page

spark = (SparkSession.builder.master("local[2]").appName("quillex-docs")
         .config("spark.driver.bindAddress", "127.0.0.1").config("spark.driver.host", "127.0.0.1")
         .config("spark.ui.enabled", "false").config("spark.ui.showConsoleProgress", "false")
         .getOrCreate())
spark.sparkContext.setLogLevel("ERROR")
try:
    run_page(Path(sys.argv[2]), {"__name__": "__main__", "spark": spark, "sc": spark.sparkContext})
finally:
    spark.stop()
"""


@pytest.mark.parametrize("page", sorted(SPARK_PAGES))
def test_spark_snippets(page):
    if shutil.which("java") is None:
        pytest.skip("Spark needs Java")
    if SANITIZED:
        pytest.skip("Spark does not run under the preloaded sanitizer runtime")
    pytest.importorskip("pyspark")
    # The workers inherit this environment: they must import the installed package, not the
    # source folder at the root.
    env = dict(os.environ, PYTHONSAFEPATH="1", SPARK_LOCAL_IP="127.0.0.1",
               PYSPARK_PYTHON=sys.executable)
    out = subprocess.run([sys.executable, "-P", "-c", SPARK_CHILD, str(Path(__file__).parent),
                          str(ROOT / page)], cwd=ROOT, env=env, capture_output=True, text=True,
                         timeout=600)
    assert out.returncode == 0, out.stdout + out.stderr


def test_output_comparison_sees_a_wrong_number(tmp_path):
    page = tmp_path / "page.md"
    page.write_text("```python\nprint(1 + 1)\n```\n\n```\n3\n```\n\n"
                    "```python\n>>> 2 * 2\n4\n```\n")
    with pytest.raises(AssertionError, match="printed"):
        run_page(page, {})
    page.write_text("```\n>>> 2 * 2\n5\n```\n")
    with pytest.raises(AssertionError, match="Expected"):
        run_page(page, {})
