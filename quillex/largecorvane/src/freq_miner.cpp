// LargeCorvane variant: depth-first pattern growth over the trie.
#include "quillex/largecorvane/src/freq_miner.hpp"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "quillex/common/candidate_marks.hpp"
#include "quillex/largecorvane/src/utility.hpp"

namespace largecorvane {
namespace {

// The miner works on ranks: only items that reach the threshold can ever be candidates,
// so they are numbered densely in increasing order of their reported codes and every table
// is sized by their count; the ordered trie holds them only, coded as ranks. Candidate
// lists hold -(rank + 1) for a sequence extension and rank + 1 for an itemset extension.
std::vector<int> item_of;     // rank -> reported code
std::vector<int> last_ranks;  // ranks of the items of the last itemset of the pattern
std::vector<Pattern> frequent_items;

constexpr std::uint8_t kSeqCand = 1;
constexpr std::uint8_t kItmCand = 2;
quillex::CandidateMarks cand_marks;  // per rank: candidate of the pattern being extended

// Candidate extensions of one step: rank r as sequence extension at r, as itemset
// extension at F + r. Only the entries of the candidates met in the walk are reset.
struct Candidate {
  std::vector<std::uint64_t> str_pnt;
  std::uint64_t freq = 0;
};
std::vector<Candidate> pot_patt;

// Arcs counted as itemset extensions in the later itemsets of the current start arc.
std::vector<std::uint64_t> counted_bits;
std::vector<std::uint64_t> counted_arcs;

// Per depth below the current start arc, the state the walk left at the path's arc there:
// kInStartItemset while the path is still in the start arc's itemset, else how many items of
// the pattern's last itemset the path's current itemset has matched so far.
constexpr int kInStartItemset = -1;
std::vector<int> path_state;

// A projection of the subtrees a step walks, holding only the arcs of its candidates: every
// step below it looks for some of those items only. Built where the database has no itemset
// of two items (an itemset step also needs the pattern's own items and the trie's ancestor
// links), by a step whose parent met start points at few of the arcs it walked (the step's
// candidates are some of the parent's), and kept when much smaller than what was walked.
std::vector<Arc> projected;                 // the step's projection, while it is built
std::vector<std::uint64_t> projected_from;  // the walked arc each projected arc copies
std::vector<std::uint32_t> kept_depths;     // walked depths of the projected arcs on the path

Pattern _patt;

constexpr std::size_t kAhead = 4;     // start arcs fetched ahead of the walk
constexpr std::uint64_t kSparse = 8;  // a walk meeting start points at under 1 in 8 arcs

inline bool is_counted(std::uint64_t arc) { return (counted_bits[arc >> 6] >> (arc & 63)) & 1u; }

inline void set_counted(std::uint64_t arc) {
  counted_bits[arc >> 6] |= std::uint64_t{1} << (arc & 63);
  counted_arcs.push_back(arc);
}

/// @brief The candidate bits of rank `r` in `list`, ordered by rank, where the two kinds of
/// one rank are adjacent, in either order.
std::uint32_t list_bits(const std::vector<int>& list, std::size_t r) {
  const int key = static_cast<int>(r) + 1;
  auto by_rank = [](int v, int k) { return (v < 0 ? -v : v) < k; };
  std::uint32_t bits = 0;
  for (auto it = std::lower_bound(list.begin(), list.end(), key, by_rank); it != list.end() && (*it == key || *it == -key);
       ++it) {
    bits |= *it < 0 ? kSeqCand : kItmCand;
  }
  return bits;
}

/**
 * @brief The walk of a step without itemset extensions, in a database without itemsets of
 * two items, that also copies the candidates' arcs into `projected`.
 *
 * Each start arc's subtree opens with a copy of the start arc at depth 1, which also ends
 * the subtree before it. The copies keep their itemset counts and their same-item
 * ancestors' (only compared along one path) and get the depth of their projected path.
 * Out of line, so that the plain walks keep their registers.
 * @return the arcs walked below the start arcs
 */
template <bool Lazy>
[[gnu::noinline]] std::uint64_t walk_projecting(const Arc* T, std::uint64_t n, const std::vector<std::uint64_t>& starts,
                                                const std::vector<int>& list, Candidate* sqx) {
  const std::uint8_t* marks = cand_marks.data();
  std::uint64_t walked = 0;
  for (std::uint64_t s : starts) {
    const std::uint32_t s_depth = depth_of(T[s].shape);
    const std::uint32_t s_itmset = itmset_of(T[s].shape);
    projected.push_back(T[s]);
    projected.back().shape = (std::uint64_t{s_itmset} << 32) | 1u;
    projected_from.push_back(s);
    kept_depths.clear();
    // The lowest depth walked since the last copied arc: a copied arc is an ancestor of the
    // next one only if the walk has not come back up to it in between.
    std::uint32_t lowest = UINT32_MAX;
    std::uint64_t a = s + 1;
    for (; a < n; ++a) {
      const Arc& arc = T[a];
      const std::uint32_t d = depth_of(arc.shape);
      if (d <= s_depth) break;
      lowest = std::min(lowest, d);
      const int r = -arc.item - 1;  // every arc opens an itemset
      std::uint32_t f = marks[r];
      if (Lazy) f = cand_marks.get(static_cast<std::size_t>(r), [&](std::size_t k) { return list_bits(list, k); });
      if (f == 0) continue;
      while (!kept_depths.empty() && kept_depths.back() >= lowest) kept_depths.pop_back();
      kept_depths.push_back(d);
      lowest = UINT32_MAX;
      projected.push_back(arc);
      projected.back().shape = (arc.shape & ~std::uint64_t{0xffffffff}) | (kept_depths.size() + 1);
      projected_from.push_back(a);
      // As in the plain walk: the item's first occurrence after the start arc's itemset.
      if ((f & kSeqCand) && arc.anct_itmset <= s_itmset) {
        sqx[r].freq += arc.freq;
        if (a + 1 < n && depth_of(T[a + 1].shape) > d) sqx[r].str_pnt.push_back(a);
      }
    }
    walked += a - s - 1;
  }
  return walked;
}

}  // namespace
}  // namespace largecorvane

void largecorvane::Freq_miner() {
  ClearCollected();
  const std::uint64_t th = min_support();

  // `DFS` holds one 1-item pattern per trie code. The frequent ones go onto the stack in
  // increasing order of their reported codes, so the largest is extended first; the others
  // would only be discarded.
  const std::vector<std::uint32_t> order = frequent_order(th);
  item_of.clear();
  frequent_items.clear();
  for (std::uint32_t d : order) item_of.push_back(-DFS[d].seq[0]);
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
  counted_bits.assign(Tree.size() / 64 + 1, 0);
  counted_arcs.clear();
  path_state.assign(static_cast<std::size_t>(Tree.max_depth) + 1, kInStartItemset);

  std::vector<int> root;
  root.reserve(itmset_exists ? 2 * F : F);
  for (std::size_t r = 1; r <= F; ++r) {
    root.push_back(-static_cast<int>(r));
    if (itmset_exists) root.push_back(static_cast<int>(r));
  }
  CandidateList root_list = std::make_shared<const std::vector<int>>(std::move(root));
  auto give_root_list = [&root_list](Pattern& p) {
    p.list = root_list;
    p.itmset_cands = itmset_exists;
  };
  if (engine.on) {
    auto frequent = [th](const Pattern& p) { return p.freq >= th; };
    engine.complete = quillex::mine_roots(
        engine, order.size(),
        [&](std::size_t r) {
          const Pattern& p = DFS[order[r]];
          return std::pair(-p.seq[0], p.freq);
        },
        [&](std::size_t r) {
          return quillex::search_copy(
              engine, DFS, order[r], give_root_list, frequent, [](Pattern& p) { Extend_patt(p); }, time_up);
        },
        time_up);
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

bool largecorvane::check_parent(std::uint64_t cur_arc, std::uint64_t str_pnt) {
  const Arc* T = Tree.arcs.data();
  const std::uint64_t* anct = Tree.link.data();
  const std::uint32_t start_itmset = itmset_of(T[str_pnt].shape);
  std::uint64_t cur_anct = anct[cur_arc];
  while (itmset_of(T[cur_anct].shape) > start_itmset) {
    if (T[cur_anct].item > 0 && is_counted(cur_anct)) return true;
    cur_anct = anct[cur_anct];
  }
  // Equal: the item occurs in the start arc's own itemset, where it was counted directly.
  return itmset_of(T[cur_anct].shape) == start_itmset;
}

void largecorvane::Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();

  const std::size_t F = item_of.size();
  const std::vector<int>& list = *_patt.list;
  const bool lazy = quillex::lookup_lazily(list.size(), _patt.str_pnt.size());
  cand_marks.begin_step(lazy);
  if (!lazy) {
    for (int v : list) cand_marks.mark(static_cast<std::size_t>((v < 0 ? -v : v) - 1), v < 0 ? kSeqCand : kItmCand);
  }
  auto by_rank = [](int v, int key) { return (v < 0 ? -v : v) < key; };
  auto lookup = [&](std::size_t r) { return list_bits(list, r); };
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

  const std::vector<Arc>& arcs = _patt.arcs ? *_patt.arcs : Tree.arcs;
  const Arc* T = arcs.data();
  const std::uint64_t n = arcs.size();
  Candidate* sqx = pot_patt.data();
  Candidate* itm = pot_patt.data() + F;
  int* state = path_state.data();

  // Leaf arcs add their support but are never start points: nothing can follow them.
  std::uint64_t walked = 0;  // arcs walked below the start arcs, in a step without itemsets
  auto record = [&](Candidate& cand, std::uint64_t a, bool has_child) {
    cand.freq += T[a].freq;
    if (has_child) cand.str_pnt.push_back(a);
  };

  // The walk, compiled once per kind of step so that an eager step tests its marks alone
  // and a step without itemset-extension candidates keeps no state along the path; with
  // everything it calls inlined, as adding a start point is left out of line otherwise.
  auto walk = [&](auto lazy_step, auto itemset_step) __attribute__((flatten)) {
    auto flags = [&](int r) -> std::uint32_t {
      const std::uint32_t f = marks[r];
      if (!decltype(lazy_step)::value) return f;  // an eager step marks its candidates alone
      if (f != 0) return f & 3u;
      return cand_marks.get(static_cast<std::size_t>(r), lookup);
    };
    auto has_child = [&](std::uint64_t a, std::uint32_t d) { return a + 1 < n && depth_of(T[a + 1].shape) > d; };
    // Start arcs lie apart in the trie: each is fetched a few walks ahead of its own.
    const std::vector<std::uint64_t>& starts = _patt.str_pnt;
    auto fetch = [&](std::uint64_t s) {
      __builtin_prefetch(&T[s]);
      __builtin_prefetch(&T[s + 1]);
    };
    for (std::size_t k = 0; k < kAhead && k < starts.size(); ++k) fetch(starts[k]);
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const std::uint64_t s = starts[k];
      if (k + kAhead < starts.size()) fetch(starts[k + kAhead]);
      const std::uint32_t s_depth = depth_of(T[s].shape);
      const std::uint32_t s_itmset = itmset_of(T[s].shape);
      // The start arc's subtree, depth first: the arcs after it that lie deeper. Ancestors
      // come before their descendants, which the ancestor test relies on.
      if constexpr (!decltype(itemset_step)::value) {
        std::uint64_t a = s + 1;
        for (; a < n; ++a) {
          const Arc& arc = T[a];
          const std::uint32_t d = depth_of(arc.shape);
          if (d <= s_depth) break;
          const int c = arc.item;
          const int r = (c < 0 ? -c : c) - 1;
          // The item's first occurrence after the start arc's itemset: no ancestor after
          // that itemset carries it, and the arc is not in that itemset itself. (Below the
          // start arc's itemset directly, every ancestor lies in or before it.)
          if ((flags(r) & kSeqCand) && arc.anct_itmset <= s_itmset &&
              (c < 0 || itmset_of(arc.shape) != s_itmset)) {
            record(sqx[r], a, has_child(a, d));
          }
        }
        walked += a - s - 1;
        continue;
      }
      // Each arc's path state derives from its parent's, one level up.
      state[0] = kInStartItemset;
      std::uint32_t d = s + 1 < n ? depth_of(T[s + 1].shape) : 0;
      for (std::uint64_t a = s + 1; a < n && d > s_depth; ++a) {
        const std::uint32_t rel = d - s_depth;
        const Arc& arc = T[a];
        const std::uint32_t next_d = a + 1 < n ? depth_of(T[a + 1].shape) : 0;
        const bool child = next_d > d;
        const int parent = state[rel - 1];
        const int c = arc.item;
        int here;
        if (c < 0) {
          // A new itemset: the first occurrence after the start arc's itemset.
          const int r = -c - 1;
          if ((flags(r) & kSeqCand) && arc.anct_itmset <= s_itmset) record(sqx[r], a, child);
          here = r == first_rank ? 1 : 0;
        } else if (parent == kInStartItemset) {
          // The rest of the start arc's itemset.
          const int r = c - 1;
          if (flags(r) & kItmCand) record(itm[r], a, child);
          here = kInStartItemset;
        } else {
          // A later itemset, of which `parent` items of the pattern's last one are matched.
          int num_found = parent;
          const int r = c - 1;
          const std::uint32_t f = flags(r);
          if (f != 0) {
            // First-after test: no occurrence of the item after the start arc's itemset
            // and before this arc.
            const std::uint32_t anc_itmset = arc.anct_itmset;
            if (num_found == itmset_size && (f & kItmCand) &&
                (anc_itmset < s_itmset || !check_parent(a, s))) {
              record(itm[r], a, child);
              if (child) set_counted(a);
            }
            if ((f & kSeqCand) && anc_itmset <= s_itmset) record(sqx[r], a, child);
          }
          if (num_found < itmset_size && r == match[num_found]) ++num_found;
          here = num_found;
        }
        state[rel] = here;
        d = next_d;
      }
      for (std::uint64_t a : counted_arcs) counted_bits[a >> 6] = 0;
      counted_arcs.clear();
    }
  };
  projected.clear();
  projected_from.clear();
  if (_patt.sparse && !itmset_exists) {
    const std::vector<std::uint64_t>& starts = _patt.str_pnt;
    walked = lazy ? walk_projecting<true>(T, n, starts, list, sqx) : walk_projecting<false>(T, n, starts, list, sqx);
  } else if (lazy) {
    if (_patt.itmset_cands) {
      walk(std::true_type{}, std::true_type{});
    } else {
      walk(std::true_type{}, std::false_type{});
    }
  } else if (_patt.itmset_cands) {
    walk(std::false_type{}, std::true_type{});
  } else {
    walk(std::false_type{}, std::false_type{});
  }

  // Children in list order; sequence-extension children may extend by either kind.
  const std::uint64_t th = min_support();
  std::vector<int> ilistp, slistp;
  bool i_itm = false, s_itm = false;  // whether each list holds itemset extensions
  std::uint64_t recorded = 0;         // start points met, against `walked`
  auto keep = [&](int v) {
    if (v > 0) {
      if (itm[v - 1].freq >= th) {
        ilistp.push_back(v);
        i_itm = true;
      }
      return;
    }
    recorded += sqx[-v - 1].str_pnt.size();
    if (sqx[-v - 1].freq >= th) {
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
    // The children walk the projection only when it saves them most of the walk: it holds
    // every candidate's arcs, frequent or not, and is copied once more to its size.
    Projection child_arcs = _patt.arcs;
    const bool use_projection = !projected.empty() && 2 * projected.size() <= walked;
    if (use_projection) child_arcs = std::make_shared<const std::vector<Arc>>(projected.begin(), projected.end());
    const bool sparse = kSparse * recorded < walked;
    for (int v : *ip) {
      Candidate& cand = v < 0 ? sqx[-v - 1] : itm[v - 1];
      const int item = item_of[(v < 0 ? -v : v) - 1];
      DFS.emplace_back();
      Pattern& child = DFS.back();
      // Copied to their size: the candidate keeps its room for the next steps, and the
      // stack holds no spare room.
      if (use_projection) {
        // The walk recorded in the order it copied, so positions map forwards.
        child.str_pnt.reserve(cand.str_pnt.size());
        auto at = projected_from.begin();
        for (std::uint64_t a : cand.str_pnt) {
          at = std::lower_bound(at, projected_from.end(), a);
          child.str_pnt.push_back(static_cast<std::uint64_t>(at - projected_from.begin()));
        }
      } else {
        child.str_pnt.assign(cand.str_pnt.begin(), cand.str_pnt.end());
      }
      child.arcs = child_arcs;
      child.sparse = sparse;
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
