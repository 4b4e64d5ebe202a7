"""The module as Python sees it: registration, parameters, argument conversion, results."""

from __future__ import annotations

import inspect
import re
import struct

import pytest

import quillex
import quillex._quillex as core
from conftest import FUNCTIONS, write_db

REGISTRATION_ORDER = ["Ostrel", "Corvane", "Zentak", "LargeOstrel", "LargeCorvane", "LargeZentak"]


def test_module_docstring_and_registration_order():
    assert core.__doc__ == "Unified SPM library: Ostrel, Corvane, Zentak, Large* variants"
    registered = [name for name in vars(core) if name in REGISTRATION_ORDER]
    assert registered == [n for n in REGISTRATION_ORDER if n in registered]
    assert registered == FUNCTIONS
    assert [n for n in quillex.__all__ if n in REGISTRATION_ORDER] == registered
    for name in registered:
        assert getattr(quillex, name) is getattr(core, name)


def test_signature_and_defaults(variant):
    first_line = variant.__doc__.splitlines()[0]
    params = re.findall(r"(\w+): [\w.| ]+?(?: = ([^,]+?))?(?=, \w+: |\) -> )", first_line)
    assert params == [("data", ""), ("minsup", "0.01"), ("time_limit", "36000"),
                      ("preproc", "False"), ("use_dic", "False"), ("verbose", "False"),
                      ("out_file", "''")]
    assert inspect.getdoc(variant).strip() == first_line


@pytest.mark.parametrize(
    "kwargs",
    [dict(time_limit=-1), dict(time_limit=2**32), dict(time_limit=1.5), dict(minsup="0.5"),
     dict(out_file=3), dict(minsup=None)],
    ids=["negative-limit", "limit-past-32-bits", "float-limit", "str-minsup", "int-out-file",
         "none-minsup"],
)
def test_arguments_that_do_not_convert_raise_type_error(variant, kwargs):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        variant([[-1, -2]], **kwargs)


@pytest.mark.parametrize(
    "data",
    [42, [[-1, 2.5]], [[-1, 2**31]], [[-1, "2"]], [[-1, b"2"]], [-1, -2], [b"-1 -2"], None,
     {1: [-1]}],
    ids=["int", "float-item", "item-past-32-bits", "str-item", "bytes-item", "flat-list",
         "bytes-sequence", "none", "dict"],
)
def test_data_that_does_not_convert_raises_runtime_error(variant, data):
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type "):
        variant(data)


@pytest.mark.parametrize("minsup", [float("nan"), float("inf"), -float("inf"), -0.5])
def test_minsup_that_is_no_threshold_raises_value_error(variant, minsup, tmp_path):
    missing = tmp_path / "not-read.txt"
    with pytest.raises(ValueError, match="minsup"):
        variant(str(missing), minsup)


def test_accepted_containers_and_keywords_in_any_order(variant):
    db = [[-1, -2], [-1, -2]]
    expected = variant(db, 0.5)["patterns"]
    assert expected == [[-1, -2]]
    assert variant(tuple(tuple(s) for s in db), 0.5)["patterns"] == expected
    assert variant((s for s in db), 0.5)["patterns"] == expected
    assert variant(minsup=0.5, verbose=False, data=db)["patterns"] == expected
    assert variant(db, 0.5, 36000, False, False, False, "")["patterns"] == expected


# The keys of the result dict, in order.
RESULT_KEYS = {"Corvane": ["patterns", "num_patterns", "time", "N", "L", "theta"]}


def test_result_dict(variant):
    result = variant([[-1, -2], [-1, -2]], 0.5)
    assert list(result) == RESULT_KEYS.get(variant.__name__, ["patterns", "time"])
    assert result["patterns"] == [[-1, -2]]
    assert isinstance(result["time"], float) and result["time"] >= 0
    if "num_patterns" in result:
        assert (result["num_patterns"], result["N"], result["L"], result["theta"]) == (1, 2, 2, 1)
    assert variant([])["patterns"] == []


def test_results_are_copies_and_calls_are_independent(variant):
    db = [[-1, -2, -3], [-1, -3], [-2, -3]]
    first = variant(db, 2)
    first["patterns"].append([0])
    for other in (getattr(quillex, n) for n in FUNCTIONS):
        other([[-5, -6]] * 3, 1)
    assert variant(db, 2)["patterns"] == first["patterns"][:-1]


def test_hybrid_time_is_single_precision(hybrid):
    t = hybrid([[-1, -2]] * 50, 1)["time"]
    assert struct.unpack("f", struct.pack("f", t))[0] == t


def test_hybrid_verbose_echo_on_stderr(hybrid, tmp_path, monkeypatch, capfd):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "data.txt").write_text("-1 -2\n")
    name = hybrid.__name__
    hybrid("data.txt", verbose=True)
    assert capfd.readouterr().err == f"[{name}] path=data.txt minsup=0.01 preproc(always)=true use_dic=0\n"
    hybrid("data.txt", 2.5, preproc=False, use_dic=True, verbose=True)
    assert capfd.readouterr().err == f"[{name}] path=data.txt minsup=2.5 preproc(always)=true use_dic=1\n"


@pytest.mark.parametrize("preproc", [False, True], ids=["plain", "preproc"])
@pytest.mark.parametrize("use_dic", [False, True], ids=["codes", "dictionary"])
def test_hybrid_ignores_preproc_and_use_dic(hybrid, preproc, use_dic, tmp_path):
    # Item 5 is dropped whatever preproc says; read through a dictionary, "-01" and "-1"
    # would be two different items.
    path = write_db(tmp_path / "db.txt", ["-1 -2 -5", "-01 -2", "-3 -4"])
    assert hybrid(path, 2, preproc=preproc, use_dic=use_dic)["patterns"] == [[-1, -2]]
