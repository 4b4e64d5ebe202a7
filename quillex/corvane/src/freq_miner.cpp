// Corvane variant: depth-first pattern growth over the trie.
#include "quillex/corvane/src/corvane.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "quillex/common/candidate_marks.hpp"
#include "quillex/common/release.hpp"
#include "quillex/trie/subtree_walk.hpp"

namespace corvane {
using quillex::kItmCand;
using quillex::kSeqCand;
}  // namespace corvane

// Gives the working tables back however mining is left.
struct corvane::Corvane::MinerScope {
  explicit MinerScope(Corvane& run) : run_(run) {}
  MinerScope(const MinerScope&) = delete;
  MinerScope& operator=(const MinerScope&) = delete;
  ~MinerScope() {
    quillex::release(run_.item_of, run_.pot_patt);
    run_.walk.release();
    run_.cand_marks.release();
    run_._patt = Pattern();
  }
  Corvane& run_;
};

// Its start points are copied to their size: the candidate keeps its room for the next steps.
void corvane::Corvane::push_child(const Candidate& cand, int code, const CandidateList& slist,
                                  const CandidateList& ilist) {
  DFS.emplace_back();
  Pattern& child = DFS.back();
  child.str_pnt.assign(cand.str_pnt.begin(), cand.str_pnt.end());
  child.freq = cand.freq;
  child.seq.reserve(_patt.seq.size() + 1);
  child.seq = _patt.seq;
  child.seq.push_back(code);
  child.slist = slist;
  child.ilist = ilist;
  Out_patt(child.seq, child.freq);
  ++num_patt;
}

void corvane::Corvane::Freq_miner() {
  ClearCollected();
  num_patt = 0;
  MinerScope scope(*this);
  const int th = min_support();

  // `DFS` holds one 1-item pattern per trie code. The frequent ones go onto the stack in
  // increasing order of their reported codes, so the largest is extended first; the others
  // would only be discarded. A search reads the loaded instance's and grows its own stack.
  const std::vector<Pattern>& items = searched.DFS;
  const std::vector<std::uint32_t> order = Trie::frequent_order(items, th);
  item_of.clear();
  for (std::uint32_t d : order) item_of.push_back(-items[d].seq[0]);
  if (!engine.on) {
    std::vector<Pattern> stack;
    stack.reserve(order.size());
    for (std::uint32_t d : order) stack.push_back(std::move(DFS[d]));
    DFS.swap(stack);
    quillex::release(stack);
  }

  const std::size_t F = item_of.size();
  cand_marks.reset(F);
  pot_patt.assign(2 * F, Candidate());
  walk.reset(searched.Tree);

  std::vector<int> ranks(F);
  for (std::size_t r = 0; r < F; ++r) ranks[r] = static_cast<int>(r);
  CandidateList islist = std::make_shared<const std::vector<int>>(std::move(ranks));
  auto give_root_lists = [&islist](Pattern& p) {
    p.slist = islist;
    p.ilist = islist;
  };
  if (engine.on) {
    auto frequent = [th](const Pattern& p) { return p.freq >= th; };
    auto stop = [this] { return time_up(); };
    engine.complete = quillex::mine_roots(
        engine, order.size(),
        [&](std::size_t r) {
          const Pattern& p = items[order[r]];
          return std::pair(-p.seq[0], p.freq);
        },
        [&](std::size_t r) {
          return quillex::search_copy(
              engine, DFS, items[order[r]], give_root_lists, frequent, [this](Pattern& p) { Extend_patt(p); }, stop);
        },
        stop);
    return;
  }
  for (Pattern& p : DFS) give_root_lists(p);

  while (!DFS.empty() && !time_up()) {
    if (DFS.back().freq >= th) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
    }
  }
}

void corvane::Corvane::Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();

  const std::size_t F = item_of.size();
  const std::vector<int>& slist = *_patt.slist;
  // Without an itemset in the database no itemset extension can be found: its candidates
  // are left out rather than marked, tested and reset for nothing.
  const std::vector<int> none;
  const std::vector<int>& ilist = searched.Tree.has_itemsets ? *_patt.ilist : none;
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
  walk.set_pattern(_patt.seq, item_of);

  Candidate* itm = pot_patt.data();
  Candidate* sqx = pot_patt.data() + F;
  // Without itemset-extension candidates the walk keeps no state along the path.
  const bool itemset_step = !ilist.empty();
  auto run = [&](auto flags) {
    if (itemset_step) {
      walk.run<true>(searched.Tree, _patt.str_pnt, flags, sqx, itm);
    } else {
      walk.run<false>(searched.Tree, _patt.str_pnt, flags, sqx, itm);
    }
  };
  if (lazy) {
    run(quillex::candidate_flags<true>(cand_marks, lookup));
  } else {
    run(quillex::candidate_flags<false>(cand_marks, lookup));
  }

  // A lazy step visits only the ranks it met, in increasing order as the lists would.
  const std::uint8_t* marks = cand_marks.data();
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
