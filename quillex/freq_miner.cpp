// Ostrel variant: depth-first pattern growth by prefix projection.
#include "quillex/freq_miner.hpp"

#include <algorithm>
#include <cstdlib>

#include "quillex/utility.hpp"

namespace {

Pattern _patt;

// Candidate extensions of one step. Candidate i < L adds item i+1 to the last itemset,
// candidate L+i appends item i+1 as a new itemset. Only the candidates that some
// supporting sequence touches get a slot, so a step costs what its projection holds,
// not 2·L, and nothing has to be cleared per sequence.
struct Candidate {
  std::vector<std::uint32_t> str_pnt;
  std::vector<std::uint32_t> seq_ID;
};

// Per candidate index: its slot in `slots` (-1 when untouched this step) and the projection
// entry that last credited it, side by side so a repeated item costs one cache line.
struct CandidateRef {
  std::int32_t slot = -1;
  std::uint32_t last_entry = 0;
};

std::vector<CandidateRef> refs;       // indexed by candidate, 0 .. 2L-1
std::vector<Candidate> slots;
std::size_t used_slots = 0;
std::vector<std::uint32_t> touched;  // candidate indices with a slot, in order of first touch
std::uint32_t entry_stamp = 0;       // changes for every projection entry scanned

// Starts the next projection entry; on wrap-around forgets the old stamps.
inline void next_entry() {
  if (++entry_stamp == 0) {
    for (CandidateRef& r : refs) r.last_entry = 0;
    entry_stamp = 1;
  }
}

// Credits sequence `s`, matched at position `pos`, to candidate `id` once per entry.
inline void credit(std::uint32_t id, std::uint32_t s, std::uint32_t pos) {
  CandidateRef& r = refs[id];
  if (r.last_entry == entry_stamp) return;
  r.last_entry = entry_stamp;
  if (r.slot < 0) {
    r.slot = static_cast<std::int32_t>(used_slots++);
    if (used_slots > slots.size()) slots.emplace_back();
    touched.push_back(id);
  }
  Candidate& c = slots[r.slot];
  c.seq_ID.push_back(s);
  c.str_pnt.push_back(pos);
}

// Releases the candidate tables when mining ends, however it ends, so that they do not
// hold memory between calls.
struct CandidateTables {
  CandidateTables() {
    refs.assign(2 * static_cast<std::size_t>(L), CandidateRef());
    entry_stamp = 0;
    used_slots = 0;
  }
  ~CandidateTables() {
    std::vector<CandidateRef>().swap(refs);
    std::vector<Candidate>().swap(slots);
    std::vector<std::uint32_t>().swap(touched);
  }
};

}  // namespace

void Freq_miner() {
  CandidateTables tables;
  while (!DFS.empty()) {
    if (time_up()) break;
    if (DFS.back().freq >= theta) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
    }
  }
}

void Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();

  const std::vector<int>& pat = _patt.seq;
  std::size_t last_neg = pat.size() - 1;
  while (last_neg > 0 && pat[last_neg] > 0) --last_neg;
  const std::size_t last_len = pat.size() - last_neg;
  const std::uint32_t seq_base = L - 1;  // candidate index of item c as a new itemset: L + c - 1

  for (std::size_t k = 0; k < _patt.str_pnt.size(); ++k) {
    next_entry();
    const std::uint32_t s = _patt.seq_ID[k];
    const std::vector<int>& S = items[s];
    const std::uint32_t size = static_cast<std::uint32_t>(S.size());
    std::uint32_t j = _patt.str_pnt[k] + 1;

    // The rest of the itemset in which the pattern's last item was matched.
    for (; j < size && S[j] > 0; ++j) credit(static_cast<std::uint32_t>(S[j]) - 1, s, j);

    // The following itemsets.
    std::size_t num_itmfnd = 0;
    for (std::uint32_t p = j; p < size; ++p) {
      const int v = S[p];
      const std::uint32_t c = static_cast<std::uint32_t>(std::abs(v));
      if (v < 0) num_itmfnd = 0;
      credit(seq_base + c, s, p);
      if (num_itmfnd == last_len) {
        credit(c - 1, s, p);
      } else if (static_cast<int>(c) == std::abs(pat[last_neg + num_itmfnd])) {
        ++num_itmfnd;
      }
    }
  }

  // Push and output the frequent candidates in increasing candidate order.
  std::sort(touched.begin(), touched.end());
  for (std::uint32_t id : touched) {
    Candidate& c = slots[refs[id].slot];
    refs[id].slot = -1;
    if (c.seq_ID.size() >= theta) {
      DFS.emplace_back();
      Pattern& child = DFS.back();
      child.seq_ID = std::move(c.seq_ID);
      child.str_pnt = std::move(c.str_pnt);
      child.freq = static_cast<std::uint32_t>(child.seq_ID.size());
      child.seq.reserve(pat.size() + 1);
      child.seq = pat;
      child.seq.push_back(id < L ? static_cast<int>(id + 1) : static_cast<int>(L) - 1 - static_cast<int>(id));
      Out_patt(child.seq, child.freq);
    }
    c.seq_ID.clear();
    c.str_pnt.clear();
  }
  touched.clear();
  used_slots = 0;
}
