// The hybrid-trie family: depth-first pattern growth over arcs and stored remainders.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "quillex/hybrid/family.hpp"
#include "quillex/common/release.hpp"

namespace quillex::hybrid_trie {

template <typename Traits>
void HybridTrie<Traits>::Freq_miner() {
  // The root items' match lists grew by doubling while loading; trimmed before the mining
  // tables take their share of memory.
  for (VPattern& v : VDFS) v.at.shrink_to_fit();
  // Sized here, once per call; a call left by an exception may have left them dirty.
  pot_patt.assign(2 * L, Pattern());
  pot_vpatt.assign(2 * L, VPattern());
  arc_credit.assign(2 * L, 0);
  cand_marks.reset(L);
  last_strpnt.assign(L, 0);
  strpnt_epoch.assign(L, 0);
  start_epoch = 0;
  found.assign(2 * L, 0);
  found_stamp = 0;
  chain_ancest.assign(L, 0);
  frequent_mark.assign(L, 0);
  frequent_items.clear();
  credit_log.clear();
  two_pass = false;
  slot_of.assign(L, kNoSlot);
  slot_item.clear();
  slotted = false;
  scan_log.clear();
  items_after.clear();
  if (L <= kSlots) {
    // Filled from each remainder's end.
    items_after.resize(codes.size());
    std::uint64_t after = 0;
    for (std::size_t i = codes.size(); i-- > 0;) {
      after = codes[i] == 0 ? 0 : after | std::uint64_t{1} << (std::abs(codes[i]) - 1);
      items_after[i] = after;
    }
  }

  common_list.clear();
  for (std::uint64_t k = 1; k <= L; ++k) {
    if (root_DFS[k - 1].freq >= theta) {
      common_list.push_back(-static_cast<int>(k));
      if (itmset_exists) common_list.push_back(static_cast<int>(k));
    }
  }

  if (engine.on) {
    engine.complete = mine_roots(
        engine, root_DFS.size(),
        [this](std::size_t i) {
          return std::pair(root_DFS[i].freq >= theta ? static_cast<int>(i + 1) : 0, root_DFS[i].freq);
        },
        [this](std::size_t i) { return search_root(i); }, [this] { return time_up(); });
    release_tables();
    return;
  }
  while (!DFS.empty() && !time_up()) {
    if (DFS.back().freq >= theta) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
      if (!VDFS.empty() && VDFS.back().ass_patt == DFS.size()) VDFS.pop_back();
    }
  }
  release_tables();
}

// The engine's search below item i + 1, loaded at root_DFS[i] with its remainder matches
// (if any) at root_VDFS[i]: copies of both go on the search's own stacks, and the loaded
// ones stay as they are, so the database can be mined again, and by other searches at once
// (unless the search consumes the roots: then both move over, see start_from). A pattern's
// remainder matches are found by its index in DFS, which the copy's record takes over.
template <typename Traits>
bool HybridTrie<Traits>::search_root(std::size_t i) {
  const StackMark<Pattern> mark(DFS);
  const StackMark<VPattern> vmark(VDFS);
  const std::size_t base = mark.size();
  DFS.push_back(start_from(engine, root_DFS[i]));
  if (i < root_VDFS.size() && root_VDFS[i].ass_patt == i) {
    VPattern vcopy;
    if (engine.consume) {
      vcopy.at = std::exchange(const_cast<VPattern&>(root_VDFS[i]).at, {});  // lent, as the root is
    } else {
      vcopy.at = root_VDFS[i].at;
    }
    vcopy.ass_patt = base;
    VDFS.push_back(std::move(vcopy));
  }
  while (DFS.size() > base) {
    if (time_up()) return false;
    if (DFS.back().freq >= theta && engine.extends(DFS.back().seq.size())) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
      if (!VDFS.empty() && VDFS.back().ass_patt == DFS.size()) VDFS.pop_back();
    }
  }
  return true;
}

// The working tables are sized by L; give them back once mining ends.
template <typename Traits>
void HybridTrie<Traits>::release_tables() {
  release(pot_patt, pot_vpatt, arc_credit, last_strpnt, strpnt_epoch, found, chain_ancest, common_list, DFS_numfound, DFS_itm,
          DFS_seq, ilistp, slistp, frequent_mark, frequent_items, credit_log, slot_of, slot_item, scan_log,
          items_after);
  cand_marks.release();
  cand_list = nullptr;
}

template <typename Traits>
void HybridTrie<Traits>::Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();
  const std::uint64_t d = DFS.size();  // the pattern's place in `DFS`, named by its `VDFS` record
  // 1-item patterns all share one candidate list.
  static const std::vector<int> no_list;
  const std::vector<int>& list = _patt.seq.size() == 1 ? common_list : _patt.list ? *_patt.list : no_list;
  list_len = list.size();
  mark_candidates(list);
  two_pass = !ilist_nempty;
  credit_log.clear();
  if (two_pass && !cand_marks.lazy()) assign_slots(list);

  const std::vector<int>& seq = _patt.seq;
  last_neg = seq.size() - 1;
  while (last_neg > 0 && seq[last_neg] > 0) --last_neg;
  itmset_size = static_cast<int>(seq.size() - last_neg);

  mine_remainder_matches(d);

  if (ilist_nempty) DFS_numfound.clear();
  DFS_itm.clear();
  DFS_seq.clear();
  // Per start arc: the rest of its itemset, then the itemsets after it; `last_strpnt` marks
  // where this arc's credits of each itemset candidate begin, for `check_parent`.
  for (std::size_t i = 0; i < _patt.str_pnt.size(); ++i) {
    const Index s = _patt.str_pnt[i];
    walk_match_itemset(s);
    ++start_epoch;  // the later itemsets' credits of this start arc begin here
    walk_later_itemsets(s, std::abs(Tree[s].itmset));
  }
  if (two_pass) record_frequent_matches();
  two_pass = false;

  emit_children(list);
  clear_candidates(list);
}

// Flags the pattern's candidate extensions as kSeqCand (new itemset) or kItmCand (same
// itemset; without itemsets in the input every candidate is a new itemset); a long list
// next to few start points is looked up item by item instead.
template <typename Traits>
void HybridTrie<Traits>::mark_candidates(const std::vector<int>& list) {
  ++start_epoch;  // no start arc has credited anything yet
  cand_list = &list;
  const std::size_t starts = _patt.str_pnt.size() + (VDFS.empty() ? 0 : VDFS.back().at.size());
  const bool lazy = lookup_lazily(list.size(), starts);
  cand_marks.begin_step(lazy);
  if (lazy) {
    // Tracking the itemset matched so far costs little, and is only read for candidates.
    ilist_nempty = itmset_exists;
    return;
  }
  ilist_nempty = false;
  for (int c : list) {
    if (c < 0) {
      cand_marks.mark(static_cast<std::size_t>(-c) - 1, kSeqCand);
    } else if (itmset_exists) {
      cand_marks.mark(static_cast<std::size_t>(c) - 1, kItmCand);
      ilist_nempty = true;
    } else {
      cand_marks.mark(static_cast<std::size_t>(c) - 1, kSeqCand);
    }
  }
}

namespace detail {

// The list is ordered by item; the two kinds of one item are adjacent, in either order.
inline std::vector<int>::const_iterator first_of_item(std::vector<int>::const_iterator from,
                                                     std::vector<int>::const_iterator to, int item) {
  return std::lower_bound(from, to, item, [](int c, int key) { return std::abs(c) < key; });
}

}  // namespace detail

// The candidate bits of item k+1 in a lazy step, from the list.
template <typename Traits>
std::uint32_t HybridTrie<Traits>::lookup_candidate(std::size_t k) {
  const std::vector<int>& list = *cand_list;
  const int item = static_cast<int>(k) + 1;
  std::uint32_t bits = 0;
  for (auto it = detail::first_of_item(list.begin(), list.end(), item); it != list.end() && std::abs(*it) == item;
       ++it) {
    bits |= (*it > 0 && itmset_exists) ? kItmCand : kSeqCand;
  }
  return bits;
}

template <typename Traits>
inline std::uint32_t HybridTrie<Traits>::candidate_bits(std::size_t k) {
  return cand_marks.get(k, [this](std::size_t j) { return lookup_candidate(j); });
}

// Where the current start arc's credits to itemset candidate k begin among its start arcs.
// Every append to them asks first, so the length read at the first ask in an epoch is the
// length the epoch began with.
template <typename Traits>
inline typename HybridTrie<Traits>::Index HybridTrie<Traits>::strpnt_start(std::size_t k) {
  if (strpnt_epoch[k] != start_epoch) {
    strpnt_epoch[k] = start_epoch;
    last_strpnt[k] = static_cast<Index>(pot_patt[static_cast<std::size_t>(L) + k].str_pnt.size());
  }
  return last_strpnt[k];
}

// Counts the candidates of the pattern's matches that lie inside remainders.
template <typename Traits>
void HybridTrie<Traits>::mine_remainder_matches(std::uint64_t d) {
  if (VDFS.empty() || VDFS.back().ass_patt != d) {
    _vpatt.at.clear();
    return;
  }
  _vpatt = std::move(VDFS.back());
  VDFS.pop_back();
  // The matches lie scattered over the pool: fetch ahead what their scans read first.
  constexpr std::size_t kAhead = 8;
  const std::size_t n = _vpatt.at.size();
  const bool by_mask = two_pass && slotted && !items_after.empty();
  for (std::size_t j = 0; j < n; ++j) {
    if (j + kAhead < n) {
      const std::size_t ahead = _vpatt.at[j + kAhead];
      if (by_mask) {
        __builtin_prefetch(items_after.data() + ahead);
      } else {
        __builtin_prefetch(codes.data() + ahead);
      }
    }
    Mine_vec(_vpatt.at[j], -1, ancest_base, 0);
  }
}

namespace detail {

template <typename Arc>
inline bool has_more(const Arc& arc) {
  return arc.chld != 0 || arc.itmset < 0;
}

}  // namespace detail

// The rest of the itemset of start arc `s`: same-itemset candidates, and the arcs that open
// later itemsets, queued on `DFS_seq`.
template <typename Traits>
inline void HybridTrie<Traits>::walk_match_itemset(Index s) {
  const std::vector<int>& seq = _patt.seq;
  DFS_itm.push_back(s);
  while (!DFS_itm.empty()) {
    const Index u = DFS_itm.back();
    DFS_itm.pop_back();
    if (Tree[u].itmset < 0) {
      mine_chain(u, s, -1);
      continue;
    }
    for (Index c = Tree[u].chld; c != 0; c = Tree[c].sibl) {
      const int x = Tree[c].item;
      const bool more = detail::has_more(Tree[c]);
      if (x < 0) {
        const std::size_t k = static_cast<std::size_t>(-x) - 1;
        if (candidate_bits(k) & kSeqCand) credit_arc(k, c, more);
        if (more) {
          DFS_seq.push_back(c);
          if (ilist_nempty) DFS_numfound.push_back(x == seq[last_neg] ? 1 : 0);
        }
      } else {
        if (candidate_bits(static_cast<std::size_t>(x) - 1) & kItmCand) {
          credit_arc(static_cast<std::size_t>(L) + x - 1, c, more);
        }
        if (more) DFS_itm.push_back(c);
      }
    }
  }
}

// The itemsets after the match of start arc `s` (whose itemset number is `s_itmset`).
template <typename Traits>
inline void HybridTrie<Traits>::walk_later_itemsets(Index s, int s_itmset) {
  const std::vector<int>& seq = _patt.seq;
  const std::size_t base = L;
  while (!DFS_seq.empty()) {
    const Index u = DFS_seq.back();
    DFS_seq.pop_back();
    int num_found = 0;
    if (ilist_nempty) {
      num_found = DFS_numfound.back();
      DFS_numfound.pop_back();
    }
    if (Tree[u].itmset < 0) {
      mine_chain(u, s, num_found);
      continue;
    }
    for (Index c = Tree[u].chld; c != 0; c = Tree[c].sibl) {
      const int x = Tree[c].item;
      const bool more = detail::has_more(Tree[c]);
      const int a_itmset = std::abs(Tree[Tree[c].anct].itmset);
      const bool no_later = a_itmset <= s_itmset;
      if (x > 0) {
        const std::size_t k = static_cast<std::size_t>(x) - 1;
        const std::uint32_t bits = candidate_bits(k);
        if (num_found == itmset_size && (bits & kItmCand) &&
            (a_itmset < s_itmset || !check_parent(Tree[c].anct, s, strpnt_start(k), pot_patt[base + k].str_pnt))) {
          credit_arc(base + k, c, more);
        }
        if ((bits & kSeqCand) && no_later) credit_arc(k, c, more);
        if (more) {
          DFS_seq.push_back(c);
          if (ilist_nempty) {
            const bool next = num_found < itmset_size && x == std::abs(seq[last_neg + num_found]);
            DFS_numfound.push_back(next ? num_found + 1 : num_found);
          }
        }
      } else {
        const std::size_t k = static_cast<std::size_t>(-x) - 1;
        if ((candidate_bits(k) & kSeqCand) && no_later) credit_arc(k, c, more);
        if (more) {
          DFS_seq.push_back(c);
          if (ilist_nempty) DFS_numfound.push_back(x == seq[last_neg] ? 1 : 0);
        }
      }
    }
  }
}

// Credits arc `c` to candidate `p`, keeping it as a start arc when something hangs below it.
template <typename Traits>
inline void HybridTrie<Traits>::credit_arc(std::size_t p, Index c, bool more) {
  pot_patt[p].freq += Tree[c].freq;
  arc_credit[p] += Tree[c].freq;
  if (!more) return;
  if (p >= static_cast<std::size_t>(L)) strpnt_start(p - static_cast<std::size_t>(L));
  pot_patt[p].str_pnt.push_back(c);
}

// Credits one remainder to candidate `p`, keeping the position after the match when the
// remainder goes on.
template <typename Traits>
inline void HybridTrie<Traits>::record_vec(std::size_t p, std::size_t next) {
  if (codes[next] != 0) pot_vpatt[p].at.push_back(next);
  ++pot_patt[p].freq;
}

// Scans the remainders hanging below arc `u`: the CArc first, then its chain.
template <typename Traits>
void HybridTrie<Traits>::mine_chain(Index u, Index s, int num_found) {
  const Index r = Tree[u].chld;
  const CArc& carc = CTree[r];
  for (Index arc : carc.ancest) chain_ancest[static_cast<std::size_t>(std::abs(Tree[arc].item)) - 1] = arc;
  if (slotted && !items_after.empty()) {
    // Items whose last arc on the path lies after the start arc's itemset: their arcs credit them.
    const int s_itmset = std::abs(Tree[s].itmset);
    chain_excluded = 0;
    for (Index arc : carc.ancest) {
      if (std::abs(Tree[arc].itmset) > s_itmset) chain_excluded |= std::uint64_t{1} << (std::abs(Tree[arc].item) - 1);
    }
  }
  Mine_vec(carc.at, num_found, chain_ancest, s);
  for (Index h = carc.head; h != 0; h = VTree[h - 1].sibl) Mine_vec(VTree[h - 1].at, num_found, chain_ancest, s);
  for (Index arc : carc.ancest) chain_ancest[static_cast<std::size_t>(std::abs(Tree[arc].item)) - 1] = 0;
}

// Frequent candidates, in list order: every one becomes a child of `ilistp`; a new itemset
// by k lets its children try k in the same itemset (with itemsets) and as a new one. Each
// child is pushed on `DFS` and recorded.
template <typename Traits>
void HybridTrie<Traits>::emit_children(const std::vector<int>& list) {
  const std::vector<int>& seq = _patt.seq;
  const std::size_t base = L;
  const bool has_vec = !CTree.empty();
  ilistp.clear();
  slistp.clear();
  auto keep = [&](int c) {
    if (c > 0) {
      if (pot_patt[base + c - 1].freq >= theta) ilistp.push_back(c);
    } else if (pot_patt[static_cast<std::size_t>(-c) - 1].freq >= theta) {
      if (itmset_exists) slistp.push_back(-c);
      ilistp.push_back(c);
      slistp.push_back(c);
    }
  };
  if (cand_marks.lazy()) {
    // Only the list entries of the items met, in list order.
    std::vector<std::uint32_t>& met = cand_marks.touched();
    std::sort(met.begin(), met.end());
    auto from = list.begin();
    for (std::uint32_t k : met) {
      const int item = static_cast<int>(k) + 1;
      from = detail::first_of_item(from, list.end(), item);
      for (; from != list.end() && std::abs(*from) == item; ++from) keep(*from);
    }
  } else {
    for (int c : list) keep(c);
  }
  // Siblings share their candidate list; without itemsets both lists are the same.
  std::shared_ptr<const std::vector<int>> slist, ilist;
  if (!ilistp.empty()) {
    slist = std::make_shared<const std::vector<int>>(slistp);
    ilist = slistp == ilistp ? slist : std::make_shared<const std::vector<int>>(ilistp);
  }
  for (int c : ilistp) {
    const std::size_t p = c < 0 ? static_cast<std::size_t>(-c) - 1 : base + c - 1;
    DFS.emplace_back();
    Pattern& child = DFS.back();
    if constexpr (Traits::kTrimChildStartArcs) pot_patt[p].str_pnt.shrink_to_fit();
    child.str_pnt = std::move(pot_patt[p].str_pnt);
    child.freq = pot_patt[p].freq;
    child.seq.reserve(seq.size() + 1);
    child.seq = seq;
    child.seq.push_back(c);
    child.list = c < 0 ? slist : ilist;
    if (has_vec && !pot_vpatt[p].at.empty()) {
      pot_vpatt[p].ass_patt = DFS.size() - 1;
      VDFS.push_back(std::move(pot_vpatt[p]));
    }
    record_pattern(child);
  }
}

template <typename Traits>
void HybridTrie<Traits>::record_pattern(Pattern& child) {
  if (engine.on) {
    engine.collect(child.seq.data(), child.seq.size(), child.freq);
    return;
  }
  collectedPatterns.push_back(child.seq);
  if (b_disp || b_write) Out_patt(child.seq, static_cast<OutSupport>(child.freq));
}

// Leaves the candidate tables clean for the next extension.
template <typename Traits>
void HybridTrie<Traits>::clear_candidates(const std::vector<int>& list) {
  const std::size_t base = L;
  auto clear = [&](std::size_t p) {
    pot_patt[p].freq = 0;
    arc_credit[p] = 0;
    pot_patt[p].str_pnt.clear();
    pot_vpatt[p].at.clear();
  };
  if (cand_marks.lazy()) {
    for (std::uint32_t k : cand_marks.touched()) {
      clear(k);
      clear(base + k);
    }
    cand_marks.forget_touched();
  } else {
    for (int c : list) {
      const std::size_t k = static_cast<std::size_t>(std::abs(c)) - 1;
      clear((c > 0 && itmset_exists) ? base + k : k);
      cand_marks.unmark(k);
    }
  }
  cand_list = nullptr;
}

// The match lists of a storing pass live on in the children: each is allocated once, at the
// number of remainders that credited the candidate (its support less its arcs' credits), and
// trimmed when many of those matches ended their remainder, rather than grown by doubling,
// which would leave it up to half empty and briefly hold it twice.
template <typename Traits>
void HybridTrie<Traits>::reserve_matches(std::size_t k) {
  std::vector<std::size_t>& at = pot_vpatt[k].at;
  at.reserve(at.size() + static_cast<std::size_t>(pot_patt[k].freq - arc_credit[k]));
}

template <typename Traits>
void HybridTrie<Traits>::trim_matches(std::size_t k) {
  std::vector<std::size_t>& at = pot_vpatt[k].at;
  if (at.capacity() - at.size() > at.size() / 8) at.shrink_to_fit();
}

// The storing pass of a two-pass step: the frequent candidates store their match positions,
// in the order the counting pass met them.
template <typename Traits>
void HybridTrie<Traits>::record_frequent_matches() {
  if (slotted && !items_after.empty()) {
    record_slotted();
  } else {
    frequent_items.clear();
    auto consider = [&](std::size_t k) {
      if (pot_patt[k].freq >= theta && frequent_mark[k] == 0) {
        frequent_mark[k] = 1;
        frequent_items.push_back(static_cast<std::uint32_t>(k));
      }
    };
    if (cand_marks.lazy()) {
      for (std::uint32_t k : cand_marks.touched()) consider(k);
    } else {
      for (int c : *cand_list) consider(static_cast<std::size_t>(std::abs(c)) - 1);
    }
    if (!frequent_items.empty()) {
      for (std::uint32_t k : frequent_items) reserve_matches(k);
      credit_log.for_each([&](const Credit& c) {
        if (frequent_mark[c.item] != 0) pot_vpatt[c.item].at.push_back(c.next);
      });
      for (std::uint32_t k : frequent_items) {
        frequent_mark[k] = 0;
        trim_matches(k);
      }
    }
    credit_log.clear();
  }
  if (slotted) {
    for (std::uint32_t k : slot_item) slot_of[k] = kNoSlot;
    slotted = false;
  }
}

template <typename Traits>
void HybridTrie<Traits>::Mine_vec(std::size_t at, int num_found, std::vector<Index>& ancest, Index pnt) {
  if (!two_pass) {
    scan_mixed(at, num_found, ancest, pnt);
    return;
  }
  // A scan that starts inside the match's itemset skips the rest of it: only new itemsets
  // are candidates here.
  std::size_t from = at;
  if (num_found == -1 && itmset_exists) {
    while (codes[from] > 0) ++from;
  }
  const Index* anc = ancest.empty() ? nullptr : ancest.data();
  const int pnt_itmset = std::abs(Tree[pnt].itmset);
  if (slotted) {
    count_slotted(from, anc, pnt_itmset);
  } else {
    count_vec(from, anc, pnt_itmset);
  }
}

// Slots for the candidates of a marked step without itemset candidates, when they fit.
template <typename Traits>
void HybridTrie<Traits>::assign_slots(const std::vector<int>& list) {
  slotted = false;
  scan_log.clear();
  const bool by_item = !items_after.empty();
  if (!by_item && list.size() > kSlots) return;
  slot_item.clear();
  slot_mask = 0;
  for (int c : list) {
    const std::size_t k = static_cast<std::size_t>(std::abs(c)) - 1;
    if (slot_of[k] != kNoSlot) continue;
    const std::size_t s = by_item ? k : slot_item.size();
    slot_of[k] = static_cast<std::uint8_t>(s);
    slot_mask |= std::uint64_t{1} << s;
    slot_item.push_back(static_cast<std::uint32_t>(k));
  }
  slotted = true;
}

// Counting pass of a slotted step: credits each candidate met in codes[pos..) once, unless its
// arc path already holds it after the start arc, and logs the credit.
template <typename Traits>
void HybridTrie<Traits>::count_slotted(std::size_t pos, const Index* ancest, int pnt_itmset) {
  if (!items_after.empty()) {
    std::uint64_t credited = items_after[pos] & slot_mask;
    if (ancest != nullptr) credited &= ~chain_excluded;
    if (credited == 0) return;
    for (std::uint64_t m = credited; m != 0; m &= m - 1) ++pot_patt[__builtin_ctzll(m)].freq;
    scan_log.push_back({pos, credited});
    return;
  }
  const std::uint8_t* const slot = slot_of.data();
  const Arc* const tree = Tree.data();
  Pattern* const cand = pot_patt.data();
  const std::size_t n = slot_item.size();
  const std::uint64_t all = n == kSlots ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  std::uint64_t seen = 0;
  for (const int* it = codes.data() + pos; *it != 0; ++it) {
    const std::size_t x = static_cast<std::size_t>(std::abs(*it)) - 1;
    const std::uint8_t s = slot[x];
    if (s == kNoSlot) continue;
    const std::uint64_t bit = std::uint64_t{1} << s;
    if (seen & bit) continue;
    seen |= bit;
    if (ancest == nullptr || std::abs(tree[ancest[x]].itmset) <= pnt_itmset) {
      ++cand[x].freq;
      if (it[1] != 0) credit_log.push_back({x, static_cast<std::size_t>(it + 1 - codes.data())});
    }
    if (seen == all) break;
  }
}

// Storing pass of a step slotted by item: each logged scan that credited a frequent candidate
// stores, per such candidate, the position after its first match, unless the remainder ends
// there.
template <typename Traits>
void HybridTrie<Traits>::record_slotted() {
  std::uint64_t frequent = 0;
  for (std::size_t s = 0; s < slot_item.size(); ++s) {
    const std::uint32_t k = slot_item[s];
    if (pot_patt[k].freq >= theta) frequent |= std::uint64_t{1} << slot_of[k];
  }
  for (std::uint32_t k : slot_item) {
    if (pot_patt[k].freq >= theta) reserve_matches(k);
  }
  const std::uint8_t* const slot = slot_of.data();
  const int* const c = codes.data();
  scan_log.for_each_block([&](const ScanRecord* records, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
      const ScanRecord& r = records[j];
      if (j + 8 < n && (records[j + 8].credited & frequent) != 0) __builtin_prefetch(c + records[j + 8].at);
      std::uint64_t want = r.credited & frequent;
      if (want == 0) continue;
      for (const int* it = c + r.at; *it != 0; ++it) {
        const std::size_t x = static_cast<std::size_t>(std::abs(*it)) - 1;
        const std::uint8_t s = slot[x];
        if (s == kNoSlot || !(want >> s & 1)) continue;
        want &= ~(std::uint64_t{1} << s);
        if (it[1] != 0) pot_vpatt[x].at.push_back(static_cast<std::size_t>(it + 1 - c));
        if (want == 0) break;
      }
    }
  });
  for (std::uint32_t k : slot_item) {
    if (pot_patt[k].freq >= theta) trim_matches(k);
  }
  scan_log.clear();
}

// Counting pass of an unslotted step: credits each candidate met in codes[pos..) once, unless
// its arc path already holds it after the start arc, and logs the credit.
template <typename Traits>
void HybridTrie<Traits>::count_vec(std::size_t pos, const Index* ancest, int pnt_itmset) {
  const std::uint64_t stamp = ++found_stamp;
  std::uint64_t* const seen = found.data();
  const std::uint8_t* const flags = cand_marks.data();
  const bool lazy = cand_marks.lazy();
  const Arc* const tree = Tree.data();
  Pattern* const cand = pot_patt.data();
  const std::size_t want = list_len;
  std::size_t settled = 0;
  for (const int* it = codes.data() + pos; *it != 0; ++it) {
    const std::size_t x = static_cast<std::size_t>(std::abs(*it)) - 1;
    if (flags[x] == 0 && !lazy) continue;
    if (seen[x] == stamp || !(candidate_bits(x) & kSeqCand)) continue;
    seen[x] = stamp;
    if (ancest == nullptr || std::abs(tree[ancest[x]].itmset) <= pnt_itmset) {
      ++cand[x].freq;
      if (it[1] != 0) credit_log.push_back({x, static_cast<std::size_t>(it + 1 - codes.data())});
    }
    if (++settled == want) break;
  }
}

// One pass that counts and stores together, for steps with itemset candidates.
template <typename Traits>
void HybridTrie<Traits>::scan_mixed(std::size_t at, int num_found, const std::vector<Index>& ancest, Index pnt) {
  const std::uint64_t stamp = ++found_stamp;
  const std::size_t base = L;
  const int* const items = codes.data();
  // With kStopScanWhenSettled the scan ends once every candidate of the list is settled.
  std::size_t num_ext = 0;
  auto open = [&] { return !Traits::kStopScanWhenSettled || num_ext < list_len; };
  std::size_t k = at;

  if (num_found == -1) {
    for (; items[k] > 0 && open(); ++k) {
      const std::size_t x = static_cast<std::size_t>(items[k]) - 1;
      if ((candidate_bits(x) & kItmCand) && found[base + x] != stamp) {
        record_vec(base + x, k + 1);
        found[base + x] = stamp;
        ++num_ext;
      }
    }
  }

  const bool no_anc = ancest.empty();
  const int pnt_itmset = std::abs(Tree[pnt].itmset);
  for (; items[k] != 0 && open(); ++k) {
    const int v = items[k];
    const std::size_t x = static_cast<std::size_t>(std::abs(v)) - 1;
    if (v < 0) num_found = 0;
    const std::uint32_t bits = candidate_bits(x);
    if ((bits & kSeqCand) && found[x] != stamp) {
      if (no_anc || std::abs(Tree[ancest[x]].itmset) <= pnt_itmset) record_vec(x, k + 1);
      found[x] = stamp;
      ++num_ext;
    }
    if (num_found == itmset_size) {
      if ((bits & kItmCand) && found[base + x] != stamp) {
        if (no_anc || std::abs(Tree[ancest[x]].itmset) < pnt_itmset ||
            !check_parent(ancest[x], pnt, strpnt_start(x), pot_patt[base + x].str_pnt)) {
          record_vec(base + x, k + 1);
        }
        found[base + x] = stamp;
        ++num_ext;
      }
    } else if (static_cast<int>(x) + 1 == std::abs(_patt.seq[last_neg + num_found])) {
      ++num_found;
    }
  }
}

template <typename Traits>
bool HybridTrie<Traits>::check_parent(Index cur_anct, Index str_pnt, Index start, std::vector<Index>& strpnt_vec) {
  const int match = std::abs(Tree[str_pnt].itmset);
  parents.clear();
  while (std::abs(Tree[cur_anct].itmset) > match) {
    // Only an item that continues an itemset can have been credited as an itemset extension.
    if (Tree[cur_anct].item > 0) parents.push_back(cur_anct);
    cur_anct = Tree[cur_anct].anct;
  }
  if (std::abs(Tree[cur_anct].itmset) == match) return true;
  const auto from = strpnt_vec.begin() + start;
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
    if (std::find(from, strpnt_vec.end(), *it) != strpnt_vec.end()) return true;
  }
  return false;
}

}  // namespace quillex::hybrid_trie
