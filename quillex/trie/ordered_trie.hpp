// Shared by the trie variants (Corvane, LargeCorvane): the trie of the database, built with
// child and sibling links, then laid out depth first for the miner.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "quillex/common/child_index.hpp"
#include "quillex/common/stop_check.hpp"

namespace quillex {

/// @brief Where an ordered arc lies: its depth and how many itemsets its path holds.
struct ArcShape {
  std::uint32_t depth = 0;   ///< the root's is 0
  std::uint32_t itmset = 0;  ///< negative codes on the path root..the arc, the arc included;
                             ///< ordered: with `kOpensItemset` when the arc's code is negative
};

/// @brief Marks, in `ArcShape::itmset`, an ordered arc that opens an itemset: the miner reads
/// its item's rank from `TrieArc::item` without a sign to strip.
constexpr std::uint32_t kOpensItemset = std::uint32_t{1} << 31;

/// @brief Depth of an ordered arc (the root's is 0).
inline std::uint32_t depth_of(ArcShape s) { return s.depth; }
/// @brief Negative codes on the path root..an ordered arc, the arc included.
inline std::uint32_t itmset_of(ArcShape s) { return s.itmset & ~kOpensItemset; }
/// @brief Whether an ordered arc opens an itemset (its code was negative).
inline bool opens_itemset(ArcShape s) { return (s.itmset & kOpensItemset) != 0; }
/// @brief Whether an ordered arc continues the itemset that is the `k`-th on its path.
inline bool continues_itemset(ArcShape s, std::uint32_t k) { return s.itmset == k; }

/**
 * @brief One trie arc, the edge into one node: the fields the miner reads at every arc it
 * walks, together, so that a walk reads one array forwards.
 */
template <typename Count>
struct TrieArc {
  int item = 0;                   ///< the code, sign included; ordered: the miner's rank (`opens_itemset`)
  std::uint32_t anct_itmset = 0;  ///< ordered: `itmset_of` the same-item ancestor (the root's: 0)
  ArcShape shape;                 ///< built: the next sibling; ordered: where it lies
  Count freq = 0;                 ///< sequences whose codes begin with the path root..this arc

  TrieArc() = default;
  explicit TrieArc(int item_) : item(item_) {}
};

/**
 * @brief The trie. Arc 0 is the root; index 0, never anyone's child, sibling or ancestor,
 * means none. `Index` numbers arcs, `Count` counts sequences.
 *
 * Two fields change meaning when `order` renumbers the finished trie depth first: while it is
 * built, `link` holds each arc's first child and `TrieArc::shape` its next sibling; once
 * ordered, a subtree is the run of arcs after its top that lie deeper than it, so no child or
 * sibling link is needed, `link` holds the nearest proper ancestor carrying the same item and
 * `TrieArc::shape` the depth and itemset count, and one more arc of depth 0 follows the last,
 * so that every subtree's run ends before the end of `arcs` without a bound check.
 *
 * The patterns given to `insert` and `order` are the 1-item patterns, one per trie code
 * (`abs(code) - 1`), with `seq` (its first entry the negated reported item), `freq` and
 * `str_pnt`.
 */
template <typename Index, typename Count>
class OrderedTrie {
  static_assert(sizeof(Index) <= sizeof(ArcShape), "a sibling link must fit where the shape goes");

 public:
  using Arc = TrieArc<Count>;

  std::vector<Arc> arcs;
  std::vector<Index> link;      ///< built: first child; ordered: same-item ancestor
  std::uint32_t max_depth = 0;  ///< deepest arc, once ordered
  bool has_itemsets = false;    ///< once ordered: some arc continues an itemset

  Index size() const { return static_cast<Index>(arcs.size()); }

  /// @brief Empties the trie, keeping its capacity.
  void clear() {
    arcs.clear();
    link.clear();
    max_depth = 0;
    has_itemsets = false;
  }

  void swap(OrderedTrie& o) noexcept {
    arcs.swap(o.arcs);
    link.swap(o.link);
    std::swap(max_depth, o.max_depth);
    std::swap(has_itemsets, o.has_itemsets);
    ancest_map_.swap(o.ancest_map_);
    std::swap(child_index_, o.child_index_);
  }

  /// @brief Room for `n` arcs and the end arc that `order` adds, as a hint: nothing is lost
  /// when it cannot be had.
  void reserve(std::uint64_t n) {
    try {
      arcs.reserve(n + 1);
      link.reserve(n + 1);
    } catch (const std::bad_alloc&) {  // the arrays grow as arcs come instead
    } catch (const std::length_error&) {
    }
  }

  /// @brief Appends an unlinked arc with code `c` and returns its index.
  Index add(int c) {
    arcs.emplace_back(c);
    link.push_back(0);
    return static_cast<Index>(arcs.size() - 1);
  }

  /**
   * @brief Inserts one sequence, the `n` codes at `items`, below the root, counting in `dfs`
   * the sequences that hold each item. `dfs` must already hold an entry for each code.
   * Once `control` (may be null) is stopped, a huge sequence's insertion ends part-way.
   */
  template <typename Patterns>
  void insert(const int* items, std::size_t n, Patterns& dfs, const RunControl* control = nullptr) {
    if (ancest_map_.size() < dfs.size()) ancest_map_.resize(dfs.size(), 0);
    Index last_arc = 0;
    for (const int* p = items; p != items + n; ++p) {
      // A stopped load keeps the beginning of a huge sequence: the trie stays whole.
      if (stop_due(static_cast<std::size_t>(p - items), control)) {
        n = static_cast<std::size_t>(p - items);
        break;
      }
      const int c = *p;
      const std::size_t x = static_cast<std::size_t>(std::abs(c)) - 1;
      last_arc = child(last_arc, c);
      if (ancest_map_[x] == 0) ++dfs[x].freq;  // the item's first occurrence in the sequence
      ++arcs[last_arc].freq;
      ancest_map_[x] = last_arc;
    }
    for (const int* p = items; p != items + n; ++p) ancest_map_[static_cast<std::size_t>(std::abs(*p)) - 1] = 0;
  }

  /// @brief Releases the working storage of insertion once the database is built.
  void end_build() {
    std::vector<Index>().swap(ancest_map_);
    child_index_.release();
  }

  /// @brief The indices in `dfs` of the 1-item patterns of at least `min_freq`, in increasing
  /// order of their reported codes: the miner's ranks.
  template <typename Patterns>
  static std::vector<std::uint32_t> frequent_order(const Patterns& dfs, Count min_freq) {
    std::vector<std::uint32_t> order;
    for (std::size_t d = 0; d < dfs.size(); ++d) {
      if (dfs[d].freq >= min_freq) order.push_back(static_cast<std::uint32_t>(d));
    }
    std::sort(order.begin(), order.end(),
              [&dfs](std::uint32_t a, std::uint32_t b) { return dfs[a].seq[0] > dfs[b].seq[0]; });
    return order;
  }

  /**
   * @brief Renumbers the arcs depth first once the trie is complete, so that a subtree is one
   * run of arcs read forwards, drops the arcs of items below `min_freq`, turns the links into
   * ancestors and depths, gives each 1-item pattern of at least `min_freq` its start points,
   * recodes the arcs' items as the miner's ranks (`frequent_order`), their signs moving to
   * `opens_itemset`, and ends the arcs with one of depth 0.
   */
  template <typename Patterns>
  void order(Count min_freq, Patterns& dfs) {
    const Index n = size();
    max_depth = 0;
    has_itemsets = false;
    if (n == 0) return;
    number_depth_first();
    drop_infrequent(min_freq, dfs);
    find_ancestors(dfs.size());
    give_start_points(min_freq, dfs);
    // Every arc left is a frequent item's: the walk reads its rank from the arc.
    std::vector<int> rank(dfs.size(), 0);
    const std::vector<std::uint32_t> ranks = frequent_order(dfs, min_freq);
    for (std::size_t r = 0; r < ranks.size(); ++r) rank[ranks[r]] = static_cast<int>(r);
    const Index m = size();
    for (Index a = 1; a < m; ++a) {
      const int code = arcs[a].item;
      arcs[a].item = rank[static_cast<std::size_t>(std::abs(code)) - 1];
      if (code < 0) arcs[a].shape.itmset |= kOpensItemset;
      has_itemsets |= code > 0;
    }
    add(0);
  }

 private:
  // While the trie is built, `link` is the first child and the shape the next sibling, its
  // low half in `depth`, its high half in `itmset`.
  Index sibling(Index a) const {
    const ArcShape s = arcs[a].shape;
    return static_cast<Index>(s.depth | static_cast<std::uint64_t>(s.itmset) << 32);
  }
  void set_sibling(Index a, Index s) {
    const std::uint64_t v = static_cast<std::uint64_t>(s);
    arcs[a].shape = ArcShape{static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
  }

  void index_children(Index parent) {
    child_index_.start(parent);
    for (Index a = link[parent]; a != 0; a = sibling(a)) child_index_.add(parent, arcs[a].item, a);
  }

  // The child of `parent` with code `c`, added at the end of its sibling chain if missing.
  Index child(Index parent, int c) {
    Index arc = link[parent];
    if (arc == 0) {
      arc = add(c);
      link[parent] = arc;
    } else if (child_index_.has(parent)) {
      if (!child_index_.find(parent, c, arc)) {
        arc = add(c);
        set_sibling(child_index_.last(parent), arc);
        child_index_.add(parent, c, arc);
      }
    } else {
      int steps = 0;
      while (arcs[arc].item != c) {
        const Index next = sibling(arc);
        if (next == 0) {
          const Index added = add(c);
          set_sibling(arc, added);
          arc = added;
          break;
        }
        arc = next;
        ++steps;
      }
      if (steps >= ChildIndex<Index>::kIndexAfter) index_children(parent);
    }
    return arc;
  }

  // Numbers the arcs in depth-first order, children in chain order: every subtree then
  // occupies one run of indices, each arc directly followed by its first child. An arc's
  // links are read once, when it is numbered; its new index then takes the place of its
  // child link, and its depth and itemset count that of its sibling link. The permutation is
  // applied in place, following its cycles; `link` ends as the identity.
  void number_depth_first() {
    const Index n = size();
    struct Visit {
      Index arc;
      std::uint32_t depth;
      std::uint32_t parent_itmset;
    };
    std::vector<Visit> stack{{0, 0, 0}};
    Index next = 0;
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      Arc& arc = arcs[v.arc];
      const std::uint32_t itmset = v.parent_itmset + (arc.item < 0 ? 1u : 0u);
      const Index sibl = sibling(v.arc);
      if (sibl != 0) stack.push_back({sibl, v.depth, v.parent_itmset});
      if (link[v.arc] != 0) stack.push_back({link[v.arc], v.depth + 1, itmset});
      if (v.depth > max_depth) max_depth = v.depth;
      link[v.arc] = next++;
      arc.shape = ArcShape{v.depth, itmset};
    }
    for (Index i = 0; i < n; ++i) {
      while (link[i] != i) {
        const Index j = link[i];
        std::swap(arcs[i], arcs[j]);
        std::swap(link[i], link[j]);
      }
    }
  }

  // Removes the arcs of items below `min_freq`, which no pattern can hold, keeping the
  // depth-first order. An arc's children pass to its parent, so siblings may then share an
  // item: their subtrees hold different sequences, which the miner counts apart all the same.
  // Itemsets keep their bounds: a kept arc in another itemset than its nearest kept ancestor
  // opens one, as a line's next kept code does when its opener is dropped.
  template <typename Patterns>
  void drop_infrequent(Count min_freq, const Patterns& dfs) {
    const Index n = size();
    struct Kept {
      std::uint32_t depth;       // kept arcs on the path root..here
      std::uint32_t itmset;      // original itemset count of the nearest kept arc
      std::uint32_t new_itmset;  // its itemset count once the others are gone
    };
    std::vector<Kept> at(static_cast<std::size_t>(max_depth) + 1, Kept{0, 0, 0});  // per original depth
    Index w = 1;
    std::uint32_t deepest = 0;
    for (Index a = 1; a < n; ++a) {
      const Arc arc = arcs[a];
      const std::uint32_t d = depth_of(arc.shape);
      const Kept up = at[d - 1];
      const std::size_t x = static_cast<std::size_t>(std::abs(arc.item)) - 1;
      if (dfs[x].freq < min_freq) {
        at[d] = up;
        continue;
      }
      const std::uint32_t itmset = itmset_of(arc.shape);
      const bool opens = arc.item < 0 || itmset != up.itmset;
      const Kept here{up.depth + 1, itmset, up.new_itmset + (opens ? 1u : 0u)};
      at[d] = here;
      Arc& out = arcs[w++];
      out = arc;
      out.item = opens ? -static_cast<int>(x + 1) : static_cast<int>(x + 1);
      out.shape = ArcShape{here.depth, here.new_itmset};
      if (here.depth > deepest) deepest = here.depth;
    }
    arcs.resize(w);
    link.resize(w);
    max_depth = deepest;
  }

  // Same-item ancestors, along the path to each arc in turn: per item, its deepest arc on the
  // path, with what each path entry replaced so that leaving a subtree restores it.
  void find_ancestors(std::size_t items) {
    struct OnPath {
      std::size_t item;
      Index replaced;
    };
    std::vector<Index> last(items, 0);
    std::vector<OnPath> path;  // path[d - 1]: the arc at depth d
    link[0] = 0;
    arcs[0].anct_itmset = 0;
    const Index n = size();
    for (Index a = 1; a < n; ++a) {
      const std::uint32_t d = depth_of(arcs[a].shape);
      while (path.size() >= d) {
        last[path.back().item] = path.back().replaced;
        path.pop_back();
      }
      const std::size_t x = static_cast<std::size_t>(std::abs(arcs[a].item)) - 1;
      link[a] = last[x];
      arcs[a].anct_itmset = itmset_of(arcs[last[x]].shape);
      path.push_back({x, last[x]});
      last[x] = a;
    }
  }

  // Start points of the 1-item patterns that can be extended: the first occurrences of their
  // item on each path, where something follows.
  template <typename Patterns>
  void give_start_points(Count min_freq, Patterns& dfs) {
    const Index n = size();
    std::vector<Index> count(dfs.size(), 0);
    auto first_with_children = [&](Index a) {
      return link[a] == 0 && a + 1 < n && depth_of(arcs[a + 1].shape) > depth_of(arcs[a].shape);
    };
    for (int pass = 0; pass < 2; ++pass) {
      for (Index a = 1; a < n; ++a) {
        if (!first_with_children(a)) continue;
        const std::size_t x = static_cast<std::size_t>(std::abs(arcs[a].item)) - 1;
        if (dfs[x].freq < min_freq) continue;
        if (pass == 0) {
          ++count[x];
        } else {
          dfs[x].str_pnt.push_back(a);
        }
      }
      if (pass == 0) {
        for (std::size_t x = 0; x < dfs.size(); ++x) dfs[x].str_pnt.reserve(count[x]);
      }
    }
  }

  // Per item, the latest arc carrying it on the path being inserted; 0 when it has not
  // occurred yet. Entries touched by a sequence are reset after it.
  std::vector<Index> ancest_map_;
  // Children of arcs with long sibling chains, found without walking the chain.
  ChildIndex<Index> child_index_;
};

}  // namespace quillex
