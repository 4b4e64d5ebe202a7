// Corvane variant: depth-first pattern growth over the trie.
#include "quillex/corvane/src/freq_miner.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "quillex/common/candidate_marks.hpp"
#include "quillex/common/release.hpp"
#include "quillex/corvane/src/utility.hpp"

namespace corvane {
namespace {

// The miner works on ranks: only items that reach the threshold can ever be candidates,
// so they are numbered densely in increasing order of their reported codes and every table
// is sized by their count.
std::vector<int> rank_of;  // trie code - 1 -> rank, -1 for an item below the threshold
std::vector<int> item_of;  // rank -> reported code
std::vector<int> last_ranks;  // ranks of the items of the last itemset of the pattern

// Per rank, whether the pattern being extended has it as a sequence / itemset candidate.
constexpr std::uint8_t kSeqCand = 1;
constexpr std::uint8_t kItmCand = 2;
quillex::CandidateMarks cand_marks;

// Candidate extensions of one step: rank r as itemset extension at r, as sequence
// extension at F + r. Only the entries of the candidates met in the walk are reset.
struct Candidate {
  std::vector<int> str_pnt;
  int freq = 0;
};
std::vector<Candidate> pot_patt;

// Arcs counted as itemset extensions in the later itemsets of the current start arc; the
// same set as the tail of the candidate's start points that the ancestor test looks in.
std::vector<std::uint64_t> counted_bits;
std::vector<int> counted_arcs;

std::vector<int> DFS_patt_init;
std::vector<std::pair<int, int>> DFS_patt;  // arc, items matched by its parent's itemset

Pattern _patt;

constexpr std::size_t kAhead = 4;  // start arcs fetched ahead of the walk

using quillex::release;

// Gives the working tables back however mining is left.
struct MinerScope {
  MinerScope() = default;
  MinerScope(const MinerScope&) = delete;
  MinerScope& operator=(const MinerScope&) = delete;
  ~MinerScope() {
    release(rank_of, item_of, last_ranks, pot_patt, counted_bits, counted_arcs, DFS_patt_init, DFS_patt);
    cand_marks.release();
    _patt = Pattern();
  }
};

inline bool is_counted(int arc) {
  return (counted_bits[static_cast<std::size_t>(arc) >> 6] >> (arc & 63)) & 1u;
}

inline void set_counted(int arc) {
  counted_bits[static_cast<std::size_t>(arc) >> 6] |= std::uint64_t{1} << (arc & 63);
  counted_arcs.push_back(arc);
}

inline void record(Candidate& cand, int arc, const Arc& a) {
  cand.freq += a.freq;
  cand.str_pnt.push_back(arc);
}

// Moves candidate `cand` into a new pattern on the stack and outputs it.
void push_child(Candidate& cand, int code, const CandidateList& slist, const CandidateList& ilist) {
  DFS.emplace_back();
  Pattern& child = DFS.back();
  child.str_pnt = std::move(cand.str_pnt);
  child.str_pnt.shrink_to_fit();
  cand.str_pnt = std::vector<int>();
  child.freq = cand.freq;
  child.seq.reserve(_patt.seq.size() + 1);
  child.seq = _patt.seq;
  child.seq.push_back(code);
  child.slist = slist;
  child.ilist = ilist;
  Out_patt(child.seq, child.freq);
  ++num_patt;
}

}  // namespace
}  // namespace corvane

void corvane::Freq_miner() {
  ClearCollected();
  num_patt = 0;
  MinerScope scope;
  const int th = min_support();

  // `DFS` holds one 1-item pattern per trie code. The frequent ones go onto the stack in
  // increasing order of their reported codes, so the largest is extended first; the others
  // would only be discarded.
  std::vector<int> order;
  for (std::size_t d = 0; d < DFS.size(); ++d) {
    if (DFS[d].freq >= th) order.push_back(static_cast<int>(d));
  }
  std::sort(order.begin(), order.end(), [](int a, int b) { return DFS[a].seq[0] > DFS[b].seq[0]; });
  rank_of.assign(DFS.size(), -1);
  item_of.clear();
  for (int d : order) {
    rank_of[d] = static_cast<int>(item_of.size());
    item_of.push_back(-DFS[d].seq[0]);
  }
  if (!engine.on) {
    std::vector<Pattern> stack;
    stack.reserve(order.size());
    for (int d : order) stack.push_back(std::move(DFS[d]));
    DFS.swap(stack);
    release(stack);
  }

  const std::size_t F = item_of.size();
  cand_marks.reset(F);
  pot_patt.assign(2 * F, Candidate());
  counted_bits.assign(Tree.size() / 64 + 1, 0);

  std::vector<int> ranks(F);
  for (std::size_t r = 0; r < F; ++r) ranks[r] = static_cast<int>(r);
  CandidateList islist = std::make_shared<const std::vector<int>>(std::move(ranks));
  if (engine.on) {
    auto frequent = [th](const Pattern& p) { return p.freq >= th; };
    engine.complete = quillex::mine_roots(
        engine, order.size(),
        [&](std::size_t r) {
          const Pattern& p = DFS[static_cast<std::size_t>(order[r])];
          return std::pair(-p.seq[0], p.freq);
        },
        [&](std::size_t r) {
          return quillex::search_copy(
              engine, DFS, static_cast<std::size_t>(order[r]),
              [&islist](Pattern& p) {
                p.slist = islist;
                p.ilist = islist;
              },
              frequent, [](Pattern& p) { Extend_patt(p); }, time_up);
        },
        time_up);
    return;
  }
  for (Pattern& p : DFS) {
    p.slist = islist;
    p.ilist = islist;
  }

  while (!DFS.empty() && !time_up()) {
    if (DFS.back().freq >= th) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
    }
  }
}

bool corvane::check_parent(int cur_arc, int str_pnt) {
  const Arc* T = Tree.data();
  const int start_itmset = T[str_pnt].itmset;
  int cur_anct = T[cur_arc].anct;
  while (T[cur_anct].itmset > start_itmset) {
    if (T[cur_anct].item > 0 && is_counted(cur_anct)) return true;
    cur_anct = T[cur_anct].anct;
  }
  // Equal: the item occurs in the start arc's own itemset, where it was counted directly.
  return T[cur_anct].itmset == start_itmset;
}

void corvane::Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();

  const std::size_t F = item_of.size();
  const std::vector<int>& slist = *_patt.slist;
  const std::vector<int>& ilist = *_patt.ilist;
  const bool lazy = quillex::lookup_lazily(slist.size() + ilist.size(), _patt.str_pnt.size());
  cand_marks.begin_step(lazy);
  if (!lazy) {
    for (int r : slist) cand_marks.mark(static_cast<std::size_t>(r), kSeqCand);
    for (int r : ilist) cand_marks.mark(static_cast<std::size_t>(r), kItmCand);
  }
  // The lists hold increasing ranks.
  auto lookup = [&](std::size_t r) {
    const int v = static_cast<int>(r);
    return (std::binary_search(slist.begin(), slist.end(), v) ? kSeqCand : 0u) |
           (std::binary_search(ilist.begin(), ilist.end(), v) ? kItmCand : 0u);
  };
  const std::uint8_t* marks = cand_marks.data();


  const std::vector<int>& seq = _patt.seq;
  std::size_t last_neg = seq.size() - 1;
  while (last_neg > 0 && seq[last_neg] > 0) --last_neg;
  const int itmset_size = static_cast<int>(seq.size() - last_neg);
  // The pattern's items are frequent, so each has a rank; the walk compares ranks.
  last_ranks.clear();
  for (std::size_t k = last_neg; k < seq.size(); ++k) {
    const int code = std::abs(seq[k]);
    last_ranks.push_back(static_cast<int>(std::lower_bound(item_of.begin(), item_of.end(), code) -
                                          item_of.begin()));
  }
  const int first_rank = last_ranks[0];
  const int* match = last_ranks.data();

  const Arc* T = Tree.data();
  const int* rank = rank_of.data();
  Candidate* itm = pot_patt.data();
  Candidate* sqx = pot_patt.data() + F;

  // The walk, compiled once per kind of step so that an eager step tests its marks alone.
  auto walk = [&](auto lazy_step) {
    auto flags = [&](int r) -> std::uint32_t {
      const std::uint32_t f = marks[r];
      if (!decltype(lazy_step)::value) return f;  // an eager step marks its candidates alone
      if (f != 0) return f & 3u;
      return cand_marks.get(static_cast<std::size_t>(r), lookup);
    };
    // Start arcs lie apart in the trie: each is fetched a few walks ahead of its own.
    const std::vector<int>& starts = _patt.str_pnt;
    for (std::size_t k = 0; k < kAhead && k < starts.size(); ++k) __builtin_prefetch(&T[starts[k]]);
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const int s = starts[k];
      if (k + kAhead < starts.size()) __builtin_prefetch(&T[starts[k + kAhead]]);
      // The rest of the start arc's itemset. Arcs are examined depth first, each after its
      // ancestors (which the ancestor test relies on); a path is followed without touching
      // the stack, only siblings wait on it.
      if (T[s].chld != -1) DFS_patt_init.push_back(T[s].chld);
      while (!DFS_patt_init.empty()) {
        int a = DFS_patt_init.back();
        DFS_patt_init.pop_back();
        for (;;) {
          const Arc& arc = T[a];
          if (arc.sibl != -1) DFS_patt_init.push_back(arc.sibl);
          const int c = arc.item;
          if (c < 0) {
            const int r = rank[-c - 1];
            if (r >= 0 && (flags(r) & kSeqCand)) record(sqx[r], a, arc);
            if (arc.chld != -1) DFS_patt.emplace_back(arc.chld, r == first_rank ? 1 : 0);
            break;
          }
          const int r = rank[c - 1];
          if (r >= 0 && (flags(r) & kItmCand)) record(itm[r], a, arc);
          if (arc.chld == -1) break;
          a = arc.chld;
        }
      }

      // The itemsets after it. Entries hold an arc to examine and how many items of the
      // pattern's last itemset its parent's itemset has matched so far.
      const int s_itmset = T[s].itmset;
      while (!DFS_patt.empty()) {
        auto [a, num_found] = DFS_patt.back();
        DFS_patt.pop_back();
        for (;;) {
          const Arc& arc = T[a];
          if (arc.sibl != -1) DFS_patt.emplace_back(arc.sibl, num_found);
          const int c = arc.item;
          if (c > 0) {
            const int r = rank[c - 1];
            const std::uint32_t f = r >= 0 ? flags(r) : 0;
            if (f != 0) {
              // First-after test: no occurrence of the item after the start arc's itemset
              // and before this arc.
              const int anc_itmset = T[arc.anct].itmset;
              if (num_found == itmset_size && (f & kItmCand) &&
                  (anc_itmset < s_itmset || !check_parent(a, s))) {
                record(itm[r], a, arc);
                set_counted(a);
              }
              if ((f & kSeqCand) && anc_itmset <= s_itmset) record(sqx[r], a, arc);
            }
            if (num_found < itmset_size && r == match[num_found]) ++num_found;
          } else {
            const int r = rank[-c - 1];
            if (r >= 0 && (flags(r) & kSeqCand) && T[arc.anct].itmset <= s_itmset) {
              record(sqx[r], a, arc);
            }
            num_found = r == first_rank ? 1 : 0;
          }
          if (arc.chld == -1) break;
          a = arc.chld;
        }
      }
      for (int a : counted_arcs) counted_bits[static_cast<std::size_t>(a) >> 6] = 0;
      counted_arcs.clear();
    }
  };
  if (lazy) {
    walk(std::true_type{});
  } else {
    walk(std::false_type{});
  }

  // A lazy step visits only the ranks it met, in increasing order as the lists would.
  std::vector<std::uint32_t>& met = cand_marks.touched();
  if (lazy) std::sort(met.begin(), met.end());
  const int th = min_support();
  std::vector<int> ilistp, slistp;
  if (lazy) {
    for (std::uint32_t r : met) {
      if ((marks[r] & kItmCand) && itm[r].freq >= th) ilistp.push_back(static_cast<int>(r));
    }
    for (std::uint32_t r : met) {
      if ((marks[r] & kSeqCand) && sqx[r].freq >= th) slistp.push_back(static_cast<int>(r));
    }
  } else {
    for (int r : ilist) {
      if (itm[r].freq >= th) ilistp.push_back(r);
    }
    for (int r : slist) {
      if (sqx[r].freq >= th) slistp.push_back(r);
    }
  }
  if (!ilistp.empty() || !slistp.empty()) {
    CandidateList ip = std::make_shared<const std::vector<int>>(std::move(ilistp));
    CandidateList sp = std::make_shared<const std::vector<int>>(std::move(slistp));
    for (int r : *ip) push_child(itm[r], item_of[r], sp, ip);
    for (int r : *sp) push_child(sqx[r], -item_of[r], sp, sp);
  }

  auto reset = [](Candidate& c) {
    c.freq = 0;
    c.str_pnt.clear();
  };
  if (lazy) {
    for (std::uint32_t r : met) {
      reset(itm[r]);
      reset(sqx[r]);
    }
    cand_marks.forget_touched();
  } else {
    for (int r : ilist) {
      reset(itm[r]);
      cand_marks.unmark(static_cast<std::size_t>(r));
    }
    for (int r : slist) {
      reset(sqx[r]);
      cand_marks.unmark(static_cast<std::size_t>(r));
    }
  }
}
