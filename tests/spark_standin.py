"""A stand-in for the core module's mining functions, for the Spark tests until it is built.

It answers `mine` with the patterns `LargeOstrel` writes (two or more items) plus the 1-item
patterns counted here, filtered and sorted as the core returns them.
"""

from __future__ import annotations

from array import array
import os
import tempfile

import quillex


def _itemsets(codes):
    sets = []
    for c in codes:
        if c < 0:
            sets.append([-c])
        else:
            sets[-1].append(c)
    return sets


class StandInEngine:
    def write_sequences(self, dst, codes, offsets):
        with open(dst, "w") as f:
            for i in range(len(offsets) - 1):
                f.write(" ".join(map(str, codes[offsets[i]:offsets[i + 1]])) + "\n")

    def load(self, function, path, min_count):
        with open(path) as f:
            self.db = [[int(t) for t in line.split()] for line in f if line.strip()]
        self.min_count = min_count
        return {"n_sequences": len(self.db)}

    def mine(self, max_len=0, min_len=1, first_items=None):
        fd, data = tempfile.mkstemp(suffix=".txt")
        os.close(fd)
        out = data + ".out"
        try:
            self.write_sequences(data, [c for s in self.db for c in s],
                                 [sum(map(len, self.db[:i])) for i in range(len(self.db) + 1)])
            quillex.LargeOstrel(data, self.min_count, out_file=out)
            lines = open(out).read().splitlines() if os.path.exists(out) else []
        finally:
            for p in (data, out):
                if os.path.exists(p):
                    os.unlink(p)
        found = [(tuple(int(c) for c in a.split()), int(b.split()[-1]))
                 for a, b in zip(lines[::2], lines[1::2])]
        counts = {}
        for s in self.db:
            for c in {abs(c) for c in s}:
                counts[c] = counts.get(c, 0) + 1
        found += [((-c,), n) for c, n in counts.items() if n >= self.min_count]
        keep = set(first_items) if first_items is not None else None
        rows = []
        for codes, n in found:
            if (keep is None or -codes[0] in keep) and (not max_len or len(codes) <= max_len):
                sets = _itemsets(codes)
                rows.append(((-n, len(codes), tuple(map(tuple, sets))), codes, n))
        rows.sort()
        flat = array("i", [c for _, codes, _ in rows for c in codes])
        offs = array("Q", [0])
        for _, codes, _ in rows:
            offs.append(offs[-1] + len(codes))
        return {"codes": flat.tobytes(), "offsets": offs.tobytes(),
                "supports": array("Q", [n for *_, n in rows]).tobytes(), "complete": True}
