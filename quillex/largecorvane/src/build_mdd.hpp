// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace largecorvane {

/**
 * @brief One trie arc, the edge into one node: the fields the miner reads at every arc it
 * walks, together, so that a walk reads one array forwards.
 */
struct Arc {
  int item = 0;                    ///< the code, sign included; ordered: the miner's rank + 1, signed
  std::uint32_t anct_itmset = 0;   ///< ordered: `itmset_of` the same-item ancestor (the root's: 0)
  std::uint64_t shape = 0;         ///< built: next sibling; ordered: depth and itemset count
  std::uint64_t freq = 0;          ///< sequences whose codes begin with the path root..this arc

  Arc() = default;
  explicit Arc(int item_) : item(item_) {}
};

/**
 * @brief The trie, 32 bytes an arc. Arc 0 is the root; index 0, never anyone's child,
 * sibling or ancestor, means none.
 *
 * Two fields change meaning when `Order_tree` renumbers the finished trie depth first: while
 * it is built, `link` holds each arc's first child and `Arc::shape` its next sibling; once
 * ordered, a subtree is the run of arcs after its top that lie deeper than it, so no child or
 * sibling link is needed, `link` holds the nearest proper ancestor carrying the same item and
 * `Arc::shape` the depth and itemset count (see `depth_of`, `itmset_of`).
 */
struct Trie {
  std::vector<Arc> arcs;
  std::vector<std::uint64_t> link;  ///< built: first child; ordered: same-item ancestor
  std::uint32_t max_depth = 0;      ///< deepest arc, once ordered

  std::uint64_t size() const { return arcs.size(); }

  /// @brief Empties the trie, keeping its capacity.
  void clear() {
    arcs.clear();
    link.clear();
    max_depth = 0;
  }

  void swap(Trie& o) noexcept {
    arcs.swap(o.arcs);
    link.swap(o.link);
    std::swap(max_depth, o.max_depth);
  }

  /// @brief Room for `n` arcs, as a hint: nothing is lost when it cannot be had.
  void reserve(std::uint64_t n);

  /// @brief Appends an unlinked arc with code `c` and returns its index.
  std::uint64_t add(int c) {
    arcs.emplace_back(c);
    link.push_back(0);
    return arcs.size() - 1;
  }
};

/// @brief Depth of an ordered arc (the root's is 0).
inline std::uint32_t depth_of(std::uint64_t shape) { return static_cast<std::uint32_t>(shape); }
/// @brief Negative codes on the path root..an ordered arc, the arc included.
inline std::uint32_t itmset_of(std::uint64_t shape) { return static_cast<std::uint32_t>(shape >> 32); }

/// @brief Signed extension candidates (-x: new itemset, +x: same itemset), shared by the
/// patterns they were computed for.
using CandidateList = std::shared_ptr<const std::vector<int>>;

/// @brief Arcs laid out as the ordered trie's, holding only some of its subtrees (see
/// `Pattern::arcs`).
using Projection = std::shared_ptr<const std::vector<Arc>>;

/// @brief A pattern with its start points in the trie.
struct Pattern {
  std::vector<int> seq;               ///< the pattern's codes; the first is negative
  std::vector<std::uint64_t> str_pnt;  ///< arcs where the last code is matched, increasing
  Projection arcs;                    ///< the arcs `str_pnt` indexes; none: `Tree`'s
  CandidateList list;                 ///< extension candidates, in miner ranks + 1
  std::uint64_t freq = 0;             ///< support
  bool itmset_cands = false;          ///< `list` holds itemset extensions
  bool sparse = false;                ///< the parent's walk met few candidates: project

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

extern Trie Tree;                 ///< the trie
extern std::vector<Pattern> DFS;  ///< 1-item patterns after loading; the search stack

/**
 * @brief Inserts one sequence into `Tree`, counting in `DFS` the sequences that hold each
 * item and in `E` the codes. `DFS` must already hold an entry for each code.
 * @param items the sequence's codes
 */
void Build_MDD(const std::vector<int>& items);

/// @brief Renumbers the arcs depth first once the trie is complete, so that a subtree is one
/// run of arcs read forwards, drops the arcs of items below `min_freq`, turns the links into
/// ancestors and depths, gives each 1-item pattern of at least `min_freq` its start points
/// and recodes the arcs' items as the miner's ranks (`frequent_order`).
void Order_tree(std::uint64_t min_freq);

/// @brief The indices in `DFS` of the 1-item patterns of at least `min_freq`, in increasing
/// order of their reported codes: the miner's ranks.
std::vector<std::uint32_t> frequent_order(std::uint64_t min_freq);

/// @brief Releases the lookup of wide arcs' children once the database is built.
void End_build();

}  // namespace largecorvane
