// LargeCorvane variant: depth-first pattern growth over the trie.
#include "quillex/largecorvane/src/largecorvane.hpp"

#include <algorithm>
#include <utility>

#include "quillex/common/candidate_marks.hpp"
#include "quillex/trie/subtree_walk.hpp"

namespace largecorvane {
using quillex::kItmCand;
using quillex::kSeqCand;
}  // namespace largecorvane

void largecorvane::LargeCorvane::Freq_miner() {
  ClearCollected();
  const std::uint64_t th = min_support();

  // `DFS` holds one 1-item pattern per trie code. The frequent ones go onto the stack in
  // increasing order of their reported codes, so the largest is extended first; the others
  // would only be discarded. A search reads the loaded instance's and grows its own stack.
  const std::vector<Pattern>& items = searched.DFS;
  const std::vector<std::uint32_t> order = Trie::frequent_order(items, th);
  item_of.clear();
  frequent_items.clear();
  for (std::uint32_t d : order) item_of.push_back(-items[d].seq[0]);
  if (!engine.on) {
    for (std::uint32_t d : order) frequent_items.push_back(std::move(DFS[d]));
    DFS.clear();
    for (Pattern& p : frequent_items) DFS.push_back(std::move(p));
    frequent_items.clear();
  }

  const std::size_t F = item_of.size();
  cand_marks.reset(F);
  for (auto& c : pot_patt) {
    c.str_pnt.clear();
    c.freq = 0;
  }
  pot_patt.resize(2 * F);
  walk.reset(searched.Tree);

  std::vector<int> root;
  root.reserve(itmset_exists ? 2 * F : F);
  for (std::size_t r = 1; r <= F; ++r) {
    root.push_back(-static_cast<int>(r));
    if (itmset_exists) root.push_back(static_cast<int>(r));
  }
  CandidateList root_list = std::make_shared<const std::vector<int>>(std::move(root));
  auto give_root_list = [&root_list, this](Pattern& p) {
    p.list = root_list;
    p.itmset_cands = itmset_exists;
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
              engine, DFS, items[order[r]], give_root_list, frequent, [this](Pattern& p) { Extend_patt(p); }, stop);
        },
        stop);
    return;
  }
  for (Pattern& p : DFS) give_root_list(p);

  while (!DFS.empty() && !time_up()) {
    if (DFS.back().freq >= th) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
    }
  }
}

void largecorvane::LargeCorvane::Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();

  const std::size_t F = item_of.size();
  const std::vector<int>& list = *_patt.list;
  const bool lazy = quillex::lookup_lazily(list.size(), _patt.str_pnt.size());
  cand_marks.begin_step(lazy);
  if (!lazy) {
    for (int v : list) cand_marks.mark(static_cast<std::size_t>((v < 0 ? -v : v) - 1), v < 0 ? kSeqCand : kItmCand);
  }
  // The list is ordered by rank; the two kinds of one rank are adjacent, in either order.
  auto by_rank = [](int v, int key) { return (v < 0 ? -v : v) < key; };
  auto lookup = [&](std::size_t r) {
    const int key = static_cast<int>(r) + 1;
    std::uint32_t bits = 0;
    for (auto it = std::lower_bound(list.begin(), list.end(), key, by_rank); it != list.end() && (*it == key || *it == -key);
         ++it) {
      bits |= *it < 0 ? kSeqCand : kItmCand;
    }
    return bits;
  };
  const std::vector<int>& seq = _patt.seq;
  walk.set_pattern(seq, item_of);

  Candidate* sqx = pot_patt.data();
  Candidate* itm = pot_patt.data() + F;
  // A step without itemset-extension candidates keeps no state along the path.
  auto run = [&](auto flags) {
    if (_patt.itmset_cands) {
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

  // Children in list order; sequence-extension children may extend by either kind.
  const std::uint64_t th = min_support();
  std::vector<int> ilistp, slistp;
  bool i_itm = false, s_itm = false;  // whether each list holds itemset extensions
  auto keep = [&](int v) {
    if (v > 0) {
      if (itm[v - 1].freq >= th) {
        ilistp.push_back(v);
        i_itm = true;
      }
    } else if (sqx[-v - 1].freq >= th) {
      if (itmset_exists) {
        slistp.push_back(-v);
        s_itm = true;
      }
      ilistp.push_back(v);
      slistp.push_back(v);
    }
  };
  // A lazy step visits only the list entries of the ranks it met, in list order.
  std::vector<std::uint32_t>& met = cand_marks.touched();
  if (lazy) {
    std::sort(met.begin(), met.end());
    auto from = list.begin();
    for (std::uint32_t r : met) {
      const int key = static_cast<int>(r) + 1;
      from = std::lower_bound(from, list.end(), key, by_rank);
      for (; from != list.end() && (*from == key || *from == -key); ++from) keep(*from);
    }
  } else {
    for (int v : list) keep(v);
  }
  if (!ilistp.empty()) {
    CandidateList ip = std::make_shared<const std::vector<int>>(std::move(ilistp));
    CandidateList sp = std::make_shared<const std::vector<int>>(std::move(slistp));
    for (int v : *ip) {
      Candidate& cand = v < 0 ? sqx[-v - 1] : itm[v - 1];
      const int item = item_of[(v < 0 ? -v : v) - 1];
      DFS.emplace_back();
      Pattern& child = DFS.back();
      // Copied to their size: the candidate keeps its room for the next steps, and the
      // stack holds no spare room.
      child.str_pnt.assign(cand.str_pnt.begin(), cand.str_pnt.end());
      child.freq = cand.freq;
      child.seq.reserve(seq.size() + 1);
      child.seq = seq;
      child.seq.push_back(v < 0 ? -item : item);
      child.list = v < 0 ? sp : ip;
      child.itmset_cands = v < 0 ? s_itm : i_itm;
      Out_patt(child.seq, child.freq);
    }
  }

  auto reset = [](Candidate& c) {
    c.freq = 0;
    c.str_pnt.clear();
  };
  if (lazy) {
    for (std::uint32_t r : met) {
      reset(sqx[r]);
      reset(itm[r]);
    }
    cand_marks.forget_touched();
  } else {
    for (int v : list) {
      reset(v < 0 ? sqx[-v - 1] : itm[v - 1]);
      cand_marks.unmark(static_cast<std::size_t>((v < 0 ? -v : v) - 1));
    }
  }
}
