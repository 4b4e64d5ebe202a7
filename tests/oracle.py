"""Independent references for the tests: brute-force pattern supports, and a model of how
the hybrid-trie loaders cut sequences, used to show that random databases reach the
remainder code paths."""

import math
from collections import Counter, defaultdict, namedtuple
from itertools import combinations


def itemsets(seq):
    """Splits signed codes into itemsets of item numbers."""
    out = []
    for code in seq:
        if code < 0 or not out:
            out.append([abs(code)])
        else:
            out[-1].append(code)
    return out


def contained_patterns(seq):
    """Every pattern of two or more items that occurs in `seq` (itemsets sorted)."""
    sets = itemsets(seq)
    found = set()

    def grow(start, prefix, size):
        if size >= 2:
            found.add(prefix)
        for j in range(start, len(sets)):
            for r in range(1, len(sets[j]) + 1):
                for sub in combinations(sets[j], r):
                    grow(j + 1, prefix + (-sub[0],) + sub[1:], size + r)

    grow(0, (), 0)
    return found


def brute_force(db, theta):
    """Counter of pattern -> support for every pattern whose support reaches `theta`."""
    support = Counter()
    for seq in db:
        support.update(contained_patterns(seq))
    return Counter({p: n for p, n in support.items() if n >= theta})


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
    arc, number of remainders holding an item that their arc path lacks)."""
    mlim = cut_depth(db, minsup, large).mlim
    seqs, _ = kept_sequences(db, minsup)
    chains = defaultdict(int)
    remainders = own_items = 0
    for seq in seqs:
        arcs, rest = seq[: mlim + 1], seq[mlim + 1 :]
        if not rest:
            continue
        remainders += 1
        chains[tuple(arcs)] += 1
        if {abs(c) for c in rest} - {abs(c) for c in arcs}:
            own_items += 1
    return remainders, max(chains.values(), default=0), own_items
