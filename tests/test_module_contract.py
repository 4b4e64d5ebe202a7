"""The hybrid-trie functions as the module exposes them: registration, result dict, load
failures, list input and the verbose echo."""

import math
import struct

import pytest

import quillex
from quillex import _quillex
from conftest import FUNCTIONS


def test_registered_in_module_order_and_reexported():
    registered = [name for name in _quillex.__dict__ if name in FUNCTIONS]
    assert registered == [name for name in FUNCTIONS if name in registered]
    for name in ("Zentak", "LargeZentak"):
        assert name in registered
        assert name in quillex.__all__
        assert getattr(quillex, name) is getattr(_quillex, name)


def test_result_dict(hybrid):
    result = hybrid([[-1, -2], [-1, -2]], 0.5)
    assert list(result) == ["patterns", "time"]
    assert result["patterns"] == [[-1, -2]]
    t = result["time"]
    assert isinstance(t, float) and t >= 0
    # Computed in single precision.
    assert struct.unpack("f", struct.pack("f", t))[0] == t


def test_missing_file(hybrid, tmp_path, capfd):
    path = str(tmp_path / "absent.txt")
    with pytest.raises(RuntimeError) as err:
        hybrid(path)
    assert str(err.value) == f"{hybrid.__name__}: failed to load instance from: {path}"
    out = capfd.readouterr().out
    if hybrid is quillex.Zentak:
        assert out == f"!!!!!! No such file exists: {path} !!!!!!\n"
    else:
        assert out == ""


@pytest.mark.parametrize(
    "data, error",
    [
        ([[-1, -2], [-1, -2]], None),
        ([], None),
        ([[-1, 0]], ValueError),
        ([[-1, -2147483648]], ValueError),
    ],
    ids=["patterns", "empty", "code-0", "code-int-min"],
)
def test_list_input_leaves_no_temporary_file(hybrid, tmp_path, monkeypatch, data, error):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    if error is None:
        hybrid(data, 1)
    else:
        with pytest.raises(error, match=str(data[0][1])):
            hybrid(data, 1)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("minsup", [math.nan, math.inf, -0.5])
def test_unusable_minsup_is_rejected(hybrid, minsup):
    with pytest.raises(ValueError):
        hybrid([[-1, -2]], minsup)


def test_verbose_echo_on_stderr(hybrid, tmp_path, monkeypatch, capfd):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "data.txt").write_text("-1 -2\n")
    hybrid("data.txt", verbose=True)
    name = hybrid.__name__
    assert capfd.readouterr().err == f"[{name}] path=data.txt minsup=0.01 preproc(always)=true use_dic=0\n"
    hybrid("data.txt", 2.5, use_dic=True, preproc=False, verbose=True)
    assert capfd.readouterr().err == f"[{name}] path=data.txt minsup=2.5 preproc(always)=true use_dic=1\n"


def test_preproc_and_use_dic_are_ignored(hybrid, write_db):
    # Read through a dictionary, "-01" and "-1" would be two different items.
    path = write_db(["-1 -2 -5", "-01 -2", "-3 -4"])
    expected = hybrid(path, 2, preproc=True)["patterns"]
    assert expected == [[-1, -2]]
    for preproc in (False, True):
        for use_dic in (False, True):
            assert hybrid(path, 2, preproc=preproc, use_dic=use_dic)["patterns"] == expected
