"""Run one miner once, in this fresh process, and print one tagged JSON report line.

    python worker.py --miner Ostrel --data FILE --minsup 0.05        # a quillex function
    python worker.py --miner prefixspan --data FILE --minsup 37      # a peer, absolute support

`--miner` is a quillex function name or one of PEERS. Peers get an absolute support (an int
of at least 1). "seconds" is the wall time of the mining call alone: interpreter start-up,
imports and turning the file into the peer's input form are outside it, while quillex reads
its file inside the call. "cpu_seconds" is the processor time of the same call, child
processes included. The parent reads the peak RSS of this process from its rusage.

Patterns are counted in quillex's terms: a pattern is a sequence of itemsets holding two or
more items in all; support is the number of sequences that contain it. With --digest the
report also carries a digest of the canonical pattern set, so two miners can be compared
pattern by pattern and not only by count. The digest is the sum of the patterns' SHA-1s,
which does not depend on their order and is taken one pattern at a time: the process's peak
memory, read by the parent, stays that of the mining call.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import resource
import sys
import time

RESULT_TAG = "@@quillex-bench "
PEERS = ("prefixspan", "seq2pat", "pycspade", "gsppy")


# -- reading the signed format ---------------------------------------------------------------

def read_itemsets(path: str) -> list[list[list[int]]]:
    """Sequences as lists of itemsets; a negative token opens an itemset."""
    db = []
    with open(path) as f:
        for line in f:
            seq: list[list[int]] = []
            for tok in line.split():
                v = int(tok)
                if v < 0:
                    seq.append([-v])
                else:
                    seq[-1].append(v)
            if seq:
                db.append(seq)
    return db


def read_flat(path: str) -> list[list[int]]:
    """Sequences of single items; refuses a file with a multi-item itemset."""
    db = []
    with open(path) as f:
        for line in f:
            toks = line.split()
            if not toks:
                continue
            seq = [-int(t) for t in toks]
            if min(seq) < 0:
                raise ValueError("this peer takes sequences of single items only")
            db.append(seq)
    return db


def canonical(itemsets) -> str:
    return ";".join(" ".join(map(str, sorted(s))) for s in itemsets)


def digest(canon) -> str:
    """Sum modulo 2**160 of the SHA-1s of the canonical patterns, in hex."""
    total = 0
    for s in canon:
        total += int.from_bytes(hashlib.sha1(s.encode()).digest(), "big")
    return f"{total % (1 << 160):040x}"


def codes_to_itemsets(codes) -> list[list[int]]:
    out: list[list[int]] = []
    for c in codes:
        if c < 0 or not out:
            out.append([abs(c)])
        else:
            out[-1].append(c)
    return out


# -- miners ----------------------------------------------------------------------------------

def timed(call):
    """Result of `call()`, its wall seconds and its CPU seconds (this process and its children)."""
    def cpu() -> float:
        ch = resource.getrusage(resource.RUSAGE_CHILDREN)
        return time.process_time() + ch.ru_utime + ch.ru_stime

    c0, t0 = cpu(), time.perf_counter()
    res = call()
    wall = time.perf_counter() - t0
    return res, wall, cpu() - c0


def frequent_items(data: str, minsup: float) -> list[int]:
    """Items in at least theta sequences, ascending: the codes 1, 2, ... that preprocessing gives."""
    import math

    support: dict[int, int] = {}
    n = 0
    with open(data) as f:
        for line in f:
            toks = line.split()
            if toks:
                n += 1
                for it in {abs(int(t)) for t in toks}:
                    support[it] = support.get(it, 0) + 1
    theta = max(1, math.ceil(n * minsup) if minsup < 1 else int(minsup))
    return sorted(it for it, c in support.items() if c >= theta)


def run_quillex(name: str, data: str, minsup: float, want_digest: bool) -> dict:
    import quillex

    fn = getattr(quillex, name, None)
    if fn is None:
        return {"status": "error", "error": f"quillex has no function {name}"}
    res, wall, cpu = timed(lambda: fn(data, minsup=minsup))
    pats = res["patterns"]
    rep = {"seconds": wall, "cpu_seconds": cpu, "reported_time": res.get("time"),
           "patterns": sum(len(p) >= 2 for p in pats), "patterns_returned": len(pats)}
    if want_digest:
        def itemsets():
            return (codes_to_itemsets(p) for p in pats if len(p) >= 2)

        rep["digest"] = digest(canonical(x) for x in itemsets())
        # Functions that preprocess return the dense codes 1, 2, ... of the frequent items;
        # also digest the patterns mapped back to item numbers.
        freq = frequent_items(data, minsup)
        if all(abs(c) <= len(freq) for p in pats for c in p):
            rep["digest_items"] = digest(canonical([[freq[c - 1] for c in s] for s in x]) for x in itemsets())
    return rep


def run_prefixspan(data: str, support: int, want_digest: bool) -> dict:
    from prefixspan import PrefixSpan

    db = read_flat(data)
    sys.setrecursionlimit(100000)  # recursion depth is the pattern length
    ps = PrefixSpan(db)
    ps.minlen, ps.maxlen = 2, 1 << 30  # 1-item patterns are not counted; no length cap
    res, wall, cpu = timed(lambda: ps.frequent(support))
    rep = {"seconds": wall, "cpu_seconds": cpu, "patterns": len(res)}
    if want_digest:
        rep["digest"] = digest(canonical([x] for x in patt) for _, patt in res)
    return rep


def run_seq2pat(data: str, support: int, want_digest: bool) -> dict:
    from sequential.seq2pat import Seq2Pat

    db = read_flat(data)
    # No span constraint (the library's default caps patterns at 10 positions), and the whole
    # database in one process: above 500,000 sequences the library would otherwise switch to
    # sampled batches on several processes, which may miss patterns.
    s2p = Seq2Pat(db, max_span=None)
    s2p.batch_size = None
    res, wall, cpu = timed(lambda: s2p.get_patterns(min_frequency=int(support)))
    pats = [p[:-1] for p in res if len(p) - 1 >= 2]  # last element is the frequency
    rep = {"seconds": wall, "cpu_seconds": cpu, "patterns": len(pats), "patterns_returned": len(res)}
    if want_digest:
        rep["digest"] = digest(canonical([x] for x in p) for p in pats)
    return rep


def spade_input(data: str) -> str:
    """The database as `sid eid n items...` rows, written once next to the unpacked file."""
    out = data + ".spade"
    if not os.path.exists(out) or os.path.getmtime(out) < os.path.getmtime(data):
        tmp = out + ".part"
        with open(tmp, "w") as w:
            for sid, seq in enumerate(read_itemsets(data), 1):
                for eid, its in enumerate(seq, 1):
                    w.write(f"{sid} {eid} {len(its)} {' '.join(map(str, its))}\n")
        os.replace(tmp, out)
    return out


def run_pycspade(data: str, support: int, n_sequences: int, want_digest: bool) -> dict:
    from pycspade.helpers import spade

    path = spade_input(data)
    # The library takes a fraction and rounds it up (and in one pass rounds half up) to a count:
    # (support - 0.5) / N lands on `support` under both roundings.
    frac = (support - 0.5) / n_sequences
    # Library defaults cap patterns at 100 itemsets of 100 items: no pattern here comes near.
    res, wall, cpu = timed(lambda: spade(filename=path, support=frac, parse=False))
    def patterns():
        for line in res["seqstrm"].split("\n"):
            if " -- " not in line:
                continue
            body = line.split(" -- ", 1)[0]
            itemsets = [list(map(int, el.split())) for el in body.split(" -> ")]
            if sum(map(len, itemsets)) >= 2:
                yield itemsets

    rep = {"seconds": wall, "cpu_seconds": cpu, "patterns": sum(1 for _ in patterns())}
    if want_digest:
        rep["digest"] = digest(canonical(x) for x in patterns())
    return rep


def run_gsppy(data: str, support: int, n_sequences: int, want_digest: bool) -> dict:
    import logging

    from gsppy.gsp import GSP

    logging.disable(logging.CRITICAL)
    db = read_flat(data)
    g = GSP(db)
    frac = (support - 0.5) / n_sequences  # the library takes ceil(N * fraction)
    levels, wall, cpu = timed(lambda: g.search(min_support=frac))
    pats = [p for lvl in levels for p in lvl if len(p) >= 2]
    rep = {"seconds": wall, "cpu_seconds": cpu, "patterns": len(pats)}
    if want_digest:
        rep["digest"] = digest(canonical([x] for x in p) for p in pats)
    return rep


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--miner", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--minsup", type=float, required=True,
                    help="quillex: as its minsup; peers: an absolute support")
    ap.add_argument("--sequences", type=int, help="sequences in the file (peers taking fractions)")
    ap.add_argument("--digest", action="store_true")
    a = ap.parse_args()
    try:
        if a.miner == "prefixspan":
            rep = run_prefixspan(a.data, int(a.minsup), a.digest)
        elif a.miner == "seq2pat":
            rep = run_seq2pat(a.data, int(a.minsup), a.digest)
        elif a.miner == "pycspade":
            rep = run_pycspade(a.data, int(a.minsup), a.sequences, a.digest)
        elif a.miner == "gsppy":
            rep = run_gsppy(a.data, int(a.minsup), a.sequences, a.digest)
        else:
            rep = run_quillex(a.miner, a.data, a.minsup, a.digest)
        rep.setdefault("status", "ok")
    except Exception as e:  # reported, not raised: the parent records the failure
        rep = {"status": "error", "error": f"{type(e).__name__}: {e}"[:300]}
    sys.stdout.flush()
    print(RESULT_TAG + json.dumps(rep), flush=True)


if __name__ == "__main__":
    main()
