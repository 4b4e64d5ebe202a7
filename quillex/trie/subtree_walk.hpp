// Shared by the trie variants (Corvane, LargeCorvane): one extension step's walk of the
// ordered trie below a pattern's start points.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quillex/common/candidate_marks.hpp"
#include "quillex/trie/ordered_trie.hpp"

namespace quillex {

/// Candidate bits of one rank in `CandidateMarks`.
constexpr std::uint8_t kSeqCand = 1;
constexpr std::uint8_t kItmCand = 2;

/**
 * @brief The candidate bits of rank `r` in a step: an eager step has marked its candidates
 * alone; a lazy one looks a rank up in its lists (`lookup`) on first use.
 */
template <bool kLazy, typename Lookup>
auto candidate_flags(CandidateMarks& marks, Lookup& lookup) {
  return [&marks, &lookup, table = marks.data()](std::uint32_t r) -> std::uint32_t {
    const std::uint32_t f = table[r];
    if (!kLazy) return f;
    if (f != 0) return f & 3u;
    return marks.get(static_cast<std::size_t>(r), lookup);
  };
}

/// @brief One extension of a step: where it is matched, and the sequences it holds.
template <typename Index, typename Count>
struct WalkCandidate {
  std::vector<Index> str_pnt;  ///< arcs with children where it is matched, increasing
  Count freq = 0;
};

/**
 * @brief Counts a pattern's extensions below its start points in the ordered trie.
 *
 * A start arc's subtree is the run of deeper arcs after it. Each arc met is credited to the
 * extensions it is the first occurrence of after the pattern: an item in a later itemset as a
 * sequence extension; an item in the rest of the start arc's itemset, or in a later itemset
 * that holds the pattern's whole last itemset before it, as an itemset extension.
 */
template <typename Index, typename Count>
class SubtreeWalk {
 public:
  using Trie = OrderedTrie<Index, Count>;
  using Candidate = WalkCandidate<Index, Count>;

  /// @brief Sizes the tables for the ordered `trie`.
  void reset(const Trie& trie) {
    counted_bits_.assign(static_cast<std::size_t>(trie.size()) / 64 + 1, 0);
    counted_arcs_.clear();
    path_state_.assign(static_cast<std::size_t>(trie.max_depth) + 1, kInStartItemset);
  }

  void release() {
    std::vector<std::uint64_t>().swap(counted_bits_);
    std::vector<Index>().swap(counted_arcs_);
    std::vector<int>().swap(path_state_);
    std::vector<std::uint32_t>().swap(last_ranks_);
  }

  /// @brief Takes the ranks of the last itemset of `seq` (codes, the first negative);
  /// `item_of` gives each rank's code, increasing. The pattern's items are frequent, so each
  /// has a rank; the walk compares ranks.
  void set_pattern(const std::vector<int>& seq, const std::vector<int>& item_of) {
    std::size_t last_neg = seq.size() - 1;
    while (last_neg > 0 && seq[last_neg] > 0) --last_neg;
    last_ranks_.clear();
    for (std::size_t k = last_neg; k < seq.size(); ++k) {
      const int code = std::abs(seq[k]);
      last_ranks_.push_back(
          static_cast<std::uint32_t>(std::lower_bound(item_of.begin(), item_of.end(), code) - item_of.begin()));
    }
  }

  /**
   * @brief Credits the extensions met below each start arc in `starts`: sequence extensions
   * of rank r to `sqx[r]`, itemset extensions to `itm[r]`, for the ranks whose `flags` have
   * the matching bit. A walk without `kItemsetStep` keeps no state along the path and credits
   * sequence extensions only.
   */
  template <bool kItemsetStep, typename Flags>
  [[gnu::flatten, gnu::noinline]] void run(const Trie& trie, const std::vector<Index>& starts, Flags flags, Candidate* sqx,
                            Candidate* itm) {
    using Arc = TrieArc<Count>;
    const Arc* T = trie.arcs.data();
    const int itmset_size = static_cast<int>(last_ranks_.size());
    const std::uint32_t first_rank = last_ranks_[0];
    const std::uint32_t* match = last_ranks_.data();
    int* state = path_state_.data();

    // Leaf arcs add their support but are never start points: nothing can follow them.
    auto record = [T](Candidate& cand, const Arc* arc, bool has_child) {
      cand.freq += arc->freq;
      if (has_child) cand.str_pnt.push_back(static_cast<Index>(arc - T));
    };
    // Start arcs lie apart in the trie: each is fetched a few walks ahead of its own.
    auto fetch = [T](Index s) {
      __builtin_prefetch(&T[s]);
      __builtin_prefetch(&T[s + 1]);
    };
    for (std::size_t k = 0; k < kAhead && k < starts.size(); ++k) fetch(starts[k]);
    for (std::size_t k = 0; k < starts.size(); ++k) {
      const Index s = starts[k];
      if (k + kAhead < starts.size()) fetch(starts[k + kAhead]);
      const Arc* top = T + s;
      const std::uint32_t s_depth = depth_of(top->shape);
      const std::uint32_t s_itmset = itmset_of(top->shape);
      // The start arc's subtree, depth first: the arcs after it that lie deeper, up to the
      // trie's end arc at the latest (depth 0). Ancestors come before their descendants,
      // which the ancestor test relies on.
      if constexpr (!kItemsetStep) {
        const Arc* arc = top + 1;
        while (depth_of(arc->shape) > s_depth) {
          // Whether an arc's item is a candidate follows no pattern a branch predictor could
          // learn: a batch of arcs is screened without branching on it, then the candidates'
          // arcs are tested.
          const Arc* hit[kBatch];
          std::size_t hits = 0;
          for (std::size_t i = 0; i < kBatch && depth_of(arc->shape) > s_depth; ++i, ++arc) {
            hit[hits] = arc;
            hits += flags(static_cast<std::uint32_t>(arc->item)) & kSeqCand;
          }
          for (std::size_t h = 0; h < hits; ++h) {
            const Arc* x = hit[h];
            // The item's first occurrence after the start arc's itemset: no ancestor after
            // that itemset carries it, and the arc is not in that itemset itself. (Below the
            // start arc's itemset directly, every ancestor lies in or before it.)
            if (x->anct_itmset <= s_itmset && !continues_itemset(x->shape, s_itmset)) {
              record(sqx[static_cast<std::uint32_t>(x->item)], x, depth_of(x[1].shape) > depth_of(x->shape));
            }
          }
        }
        continue;
      }
      // Each arc's path state derives from its parent's, one level up.
      state[0] = kInStartItemset;
      std::uint32_t d = depth_of(top[1].shape);
      for (const Arc* arc = top + 1; d > s_depth; ++arc) {
        const std::uint32_t rel = d - s_depth;
        const std::uint32_t next_d = depth_of(arc[1].shape);
        const bool child = next_d > d;
        const int parent = state[rel - 1];
        const auto r = static_cast<std::uint32_t>(arc->item);
        int here;
        if (opens_itemset(arc->shape)) {
          // A new itemset: the first occurrence after the start arc's itemset.
          if ((flags(r) & kSeqCand) && arc->anct_itmset <= s_itmset) record(sqx[r], arc, child);
          here = r == first_rank ? 1 : 0;
        } else if (parent == kInStartItemset) {
          // The rest of the start arc's itemset.
          if (flags(r) & kItmCand) record(itm[r], arc, child);
          here = kInStartItemset;
        } else {
          // A later itemset, of which `parent` items of the pattern's last one are matched.
          int num_found = parent;
          const std::uint32_t f = flags(r);
          if (f != 0) {
            // First-after test: no occurrence of the item after the start arc's itemset
            // and before this arc.
            const Index a = static_cast<Index>(arc - T);
            const std::uint32_t anc_itmset = arc->anct_itmset;
            if (num_found == itmset_size && (f & kItmCand) &&
                (anc_itmset < s_itmset || !check_parent(trie, a, s))) {
              record(itm[r], arc, child);
              if (child) set_counted(a);
            }
            if ((f & kSeqCand) && anc_itmset <= s_itmset) record(sqx[r], arc, child);
          }
          if (num_found < itmset_size && r == match[num_found]) ++num_found;
          here = num_found;
        }
        state[rel] = here;
        d = next_d;
      }
      for (Index a : counted_arcs_) counted_bits_[static_cast<std::size_t>(a) >> 6] = 0;
      counted_arcs_.clear();
    }
  }

 private:
  static constexpr std::size_t kAhead = 4;   // start arcs fetched ahead of the walk
  static constexpr std::size_t kBatch = 64;  // arcs screened at once by the sequence walk

  // Per depth below the current start arc, the state the walk left at the path's arc there:
  // kInStartItemset while the path is still in the start arc's itemset, else how many items
  // of the pattern's last itemset the path's current itemset has matched so far.
  static constexpr int kInStartItemset = -1;

  bool is_counted(Index arc) const {
    return (counted_bits_[static_cast<std::size_t>(arc) >> 6] >> (arc & 63)) & 1u;
  }

  void set_counted(Index arc) {
    counted_bits_[static_cast<std::size_t>(arc) >> 6] |= std::uint64_t{1} << (arc & 63);
    counted_arcs_.push_back(arc);
  }

  // True when an itemset-extension occurrence at `cur_arc` below the start arc `str_pnt` is
  // already counted: the same item occurs in the start arc's itemset, or at an arc between
  // them that was counted as this extension for the same start arc. Only arcs with children
  // are marked: a leaf is nobody's ancestor.
  bool check_parent(const Trie& trie, Index cur_arc, Index str_pnt) const {
    const TrieArc<Count>* T = trie.arcs.data();
    const Index* anct = trie.link.data();
    const std::uint32_t start_itmset = itmset_of(T[str_pnt].shape);
    Index cur_anct = anct[cur_arc];
    while (itmset_of(T[cur_anct].shape) > start_itmset) {
      if (!opens_itemset(T[cur_anct].shape) && is_counted(cur_anct)) return true;
      cur_anct = anct[cur_anct];
    }
    // Equal: the item occurs in the start arc's own itemset, where it was counted directly.
    return itmset_of(T[cur_anct].shape) == start_itmset;
  }

  // Arcs counted as itemset extensions in the later itemsets of the current start arc.
  std::vector<std::uint64_t> counted_bits_;
  std::vector<Index> counted_arcs_;
  std::vector<int> path_state_;
  std::vector<std::uint32_t> last_ranks_;  // ranks of the items of the pattern's last itemset
};

}  // namespace quillex
