"""Write a seeded synthetic sequence database in quillex's signed format.

    python3 benchmarks/gen_db.py OUT --sequences 20000 --items 500 --length 30 \\
        [--itemset-size 1] [--patterns 50] [--seed 1]

Items follow a Zipf-like popularity; a share of each sequence is copied from a pool of seeded
"planted" patterns so that long frequent patterns exist. Same arguments, same bytes.

    python3 benchmarks/gen_db.py OUT --sparse --sequences 200000 --seed 1

With --sparse every sequence is one itemset of exactly --itemset-size distinct items drawn
uniformly from 1..--items (default: 5 per sequence), so that at support 2 a large share of the
items is frequent while almost no pattern is: the case where a miner's cost per extension must
not grow with the number of frequent items.
"""

from __future__ import annotations

import argparse
import random


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--sequences", type=int, default=20000)
    ap.add_argument("--items", type=int, help="alphabet size (items 1..N); 500, or 5 per sequence with --sparse")
    ap.add_argument("--length", type=int, default=30, help="average itemsets per sequence")
    ap.add_argument("--itemset-size", type=float, help="average items per itemset; 1, or 5 with --sparse")
    ap.add_argument("--patterns", type=int, default=50, help="planted patterns")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--sparse", action="store_true", help="one uniform itemset per sequence (see above)")
    a = ap.parse_args()

    rng = random.Random(a.seed)
    if a.sparse:
        write_sparse(a, rng)
        return
    a.items = 500 if a.items is None else a.items
    a.itemset_size = 1.0 if a.itemset_size is None else a.itemset_size
    weights = [1.0 / (i + 1) for i in range(a.items)]
    alphabet = list(range(1, a.items + 1))
    planted = [rng.choices(alphabet, weights, k=rng.randint(3, 8)) for _ in range(a.patterns)]

    def itemset() -> list[int]:
        k = max(1, min(a.items, round(rng.expovariate(1.0 / a.itemset_size)) or 1))
        return sorted(set(rng.choices(alphabet, weights, k=k)))

    with open(a.out, "w") as f:
        for _ in range(a.sequences):
            n = max(1, round(rng.gauss(a.length, a.length / 3)))
            seq = [itemset() for _ in range(n)]
            if rng.random() < 0.5:  # embed one planted pattern, in order, at random positions
                pat = rng.choice(planted)
                pos = sorted(rng.sample(range(len(seq) + len(pat)), len(pat)))
                for p, item in zip(pos, pat):
                    seq.insert(p, [item])
            toks = []
            for its in seq:
                toks.append(str(-its[0]))
                toks.extend(str(x) for x in its[1:])
            f.write(" ".join(toks) + "\n")


def write_sparse(a: argparse.Namespace, rng: random.Random) -> None:
    size = 5 if a.itemset_size is None else max(1, round(a.itemset_size))
    items = size * a.sequences if a.items is None else a.items
    with open(a.out, "w") as f:
        for _ in range(a.sequences):
            its = sorted(rng.sample(range(1, items + 1), size))
            f.write(" ".join([str(-its[0])] + [str(x) for x in its[1:]]) + "\n")

if __name__ == "__main__":
    main()
