"""A model of how the hybrid-trie loaders cut sequences into arcs and stored remainders,
used by the tests to show that their databases reach the remainder code paths.

It mirrors the loaders' choice of the cut depth (checked against it on thousands of random
databases); it is no reference for mining results."""

import math
from collections import Counter, defaultdict, namedtuple


def threshold(n_lines, minsup):
    theta = math.ceil(n_lines * minsup) if minsup < 1 else int(minsup)
    return max(theta, 1)


def kept_sequences(db, minsup):
    """The sequences as the hybrid-trie loaders keep them: frequent items renumbered from 1,
    a dropped item's itemset opened by the next kept item, every line opening an itemset."""
    theta = threshold(len(db), minsup)
    support = Counter(a for seq in db for a in {abs(c) for c in seq})
    kept = sorted(a for a, n in support.items() if n >= theta)
    code = {a: i + 1 for i, a in enumerate(kept)}
    out = []
    for seq in db:
        row, opens = [], True
        for c in seq:
            if abs(c) not in code:
                opens = opens or c < 0
                continue
            row.append(-code[abs(c)] if c < 0 or opens else code[c])
            opens = False
        out.append(row)
    return out, len(kept)


Cut = namedtuple("Cut", "mlim longest sparse")


def cut_depth(db, minsup, large=False):
    """The cut depth `mlim` the first pass chooses, the longest line in tokens, and the
    first sparse depth (None when there is none).

    Lines reaching each depth are counted; from the first depth where the kept items become
    too few for the lines reaching it, the cut goes where at least half the lines of an
    earlier depth still reach a later one. A sparse depth of 0 skips the candidate depth -1.
    """
    _, real_l = kept_sequences(db, minsup)
    theta = threshold(len(db), minsup)
    support = Counter(a for seq in db for a in {abs(c) for c in seq})
    kept = {a for a, n in support.items() if n >= theta}
    longest = max((len(s) for s in db), default=0)
    coef = 2 if any(c > 0 for s in db for c in s) else 1
    reach = [0] * 100
    items_at = [set() for _ in range(100)]
    for seq in db:
        for p, c in enumerate(seq[:99]):
            reach[p] += 1
            items_at[p].add(abs(c))
    ulim = min(real_l // 4 + 1, 10) if large else min(real_l // 5 + 3, 10)
    mlim, found, k = longest, False, 0
    if ulim < longest:
        lpm = 1
        while True:
            lpm = lpm * coef * len(items_at[k] & kept) % 2**64
            if ulim * lpm % 2**64 > reach[k]:
                found = True
                break
            if k in (99 - ulim, longest - 1 - ulim):
                break
            k += 1
    if found and k + ulim - 1 < longest and k + ulim - 1 <= 99:
        t = k + ulim
        while True:
            if t >= ulim + 1:
                a, b = t - ulim - 1, t - 1
                if 2 * reach[b] > reach[a] and reach[b] <= 599999999:
                    mlim = a
                    break
            if t > 99 or t >= longest:
                break
            t += 1
    return Cut(mlim, longest, k if found else None)


def remainder_layout(db, minsup, large=False):
    """How the loaded trie stores remainders: (number of remainders, longest chain below one
    arc, remainders holding an item that their arc path lacks, remainders holding an itemset
    of two or more items)."""
    mlim = cut_depth(db, minsup, large).mlim
    seqs, _ = kept_sequences(db, minsup)
    chains = defaultdict(int)
    remainders = own_items = itemsets = 0
    for seq in seqs:
        arcs, rest = seq[: mlim + 1], seq[mlim + 1 :]
        if not rest:
            continue
        remainders += 1
        chains[tuple(arcs)] += 1
        if {abs(c) for c in rest} - {abs(c) for c in arcs}:
            own_items += 1
        if any(c > 0 for c in rest):
            itemsets += 1
    return remainders, max(chains.values(), default=0), own_items, itemsets
