// The hybrid trie (arcs above the cut depth, remainder vectors below) and the pattern
// records that point into it, at the index width `Index` of a variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillex::hybrid_trie {

/// @brief One node of the prefix tree; `Tree[0]` is the root and carries no item.
template <typename Index>
struct Arc {
  Index chld = 0;  ///< first child in `Tree` (0: none); a `CTree` index when itmset < 0
  Index sibl = 0;  ///< next sibling in `Tree` (0: last)
  Index freq = 0;  ///< sequences whose arc part passes through or ends here
  Index anct = 0;  ///< nearest arc above with the same item number (0: none)
  int itmset = 0;  ///< itemset number from 1; stored negated once a remainder hangs here
  int item = 0;    ///< the item code with its sign

  Arc() = default;
  Arc(int item_, int itmset_, Index anct_) : anct(anct_), itmset(itmset_), item(item_) {}
};

/// @brief The first remainder stored below an arc, heading the chain of later ones.
template <typename Index>
struct CArc {
  std::size_t at = 0;         ///< where the remainder's codes begin in the code pool
  std::vector<Index> ancest;  ///< arcs of the owning arc's root path, root side first
  Index head = 0;             ///< 1 + `VTree` index of the newest later remainder; 0: none
};

/// @brief A later remainder below the same arc.
template <typename Index>
struct VArc {
  Index sibl = 0;       ///< 1 + `VTree` index of the remainder added before it; 0: end
  std::size_t at = 0;   ///< where the remainder's codes begin in the code pool

  VArc() = default;
  VArc(Index sibl_, std::size_t at_) : sibl(sibl_), at(at_) {}
};

/// @brief A pattern with the arcs at which its last item is first matched.
template <typename Index>
struct Pattern {
  std::vector<int> seq;        ///< the pattern's codes
  std::vector<Index> str_pnt;  ///< start arcs
  /// candidate extensions: -k new itemset, +k same itemset; shared by siblings
  std::shared_ptr<const std::vector<int>> list;
  std::uint64_t freq = 0;      ///< support

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

/// @brief The matches of a pattern that lie inside stored remainders.
template <typename Index>
struct VPattern {
  std::uint64_t ass_patt = 0;  ///< index in `DFS` of the pattern this record belongs to
  std::vector<std::size_t> at; ///< per match, its position + 1 in the code pool
};

}  // namespace quillex::hybrid_trie
