"""The six low-level mining functions: signed item codes in, patterns as codes out."""

from collections.abc import Iterable
from typing import TypedDict

class Result(TypedDict):
    patterns: list[list[int]]
    time: float

class CorvaneResult(TypedDict):
    patterns: list[list[int]]
    num_patterns: int
    time: float
    N: int
    L: int
    theta: int

def Ostrel(data: str | Iterable[Iterable[int]], minsup: float = 0.01, time_limit: int = 36000,
           preproc: bool = False, use_dic: bool = False, verbose: bool = False,
           out_file: str = "") -> Result: ...
def Corvane(data: str | Iterable[Iterable[int]], minsup: float = 0.01, time_limit: int = 36000,
            preproc: bool = False, use_dic: bool = False, verbose: bool = False,
            out_file: str = "") -> CorvaneResult: ...
def Zentak(data: str | Iterable[Iterable[int]], minsup: float = 0.01, time_limit: int = 36000,
           preproc: bool = False, use_dic: bool = False, verbose: bool = False,
           out_file: str = "") -> Result: ...
def LargeOstrel(data: str | Iterable[Iterable[int]], minsup: float = 0.01,
                time_limit: int = 36000, preproc: bool = False, use_dic: bool = False,
                verbose: bool = False, out_file: str = "") -> Result: ...
def LargeCorvane(data: str | Iterable[Iterable[int]], minsup: float = 0.01,
                 time_limit: int = 36000, preproc: bool = False, use_dic: bool = False,
                 verbose: bool = False, out_file: str = "") -> Result: ...
def LargeZentak(data: str | Iterable[Iterable[int]], minsup: float = 0.01,
                time_limit: int = 36000, preproc: bool = False, use_dic: bool = False,
                verbose: bool = False, out_file: str = "") -> Result: ...
