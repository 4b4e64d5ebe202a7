"""Write a seeded synthetic sequence database in quillex's signed format.

    python3 benchmarks/gen_db.py OUT --sequences 20000 --items 500 --length 30 \\
        [--itemset-size 1] [--patterns 50] [--seed 1]

Items follow a Zipf-like popularity; a share of each sequence is copied from a pool of seeded
"planted" patterns so that long frequent patterns exist. Same arguments, same bytes.
"""

from __future__ import annotations

import argparse
import random


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--sequences", type=int, default=20000)
    ap.add_argument("--items", type=int, default=500, help="alphabet size (items 1..N)")
    ap.add_argument("--length", type=int, default=30, help="average itemsets per sequence")
    ap.add_argument("--itemset-size", type=float, default=1.0, help="average items per itemset")
    ap.add_argument("--patterns", type=int, default=50, help="planted patterns")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()

    rng = random.Random(a.seed)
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


if __name__ == "__main__":
    main()
