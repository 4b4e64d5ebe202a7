// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quillex/common/ordered_trie.hpp"

namespace largecorvane {

/// @brief The trie, 24 bytes an arc and an 8-byte link; arc indices and counts are unsigned
/// 64-bit. See `quillex::OrderedTrie` for its two layouts.
using Trie = quillex::OrderedTrie<std::uint64_t, std::uint64_t>;
using Arc = Trie::Arc;

/// @brief Signed extension candidates (-x: new itemset, +x: same itemset), shared by the
/// patterns they were computed for.
using CandidateList = std::shared_ptr<const std::vector<int>>;

/// @brief A pattern with its start points in the trie.
struct Pattern {
  std::vector<int> seq;               ///< the pattern's codes; the first is negative
  std::vector<std::uint64_t> str_pnt;  ///< arcs with children where the last code is matched, increasing
  CandidateList list;                 ///< extension candidates, in miner ranks + 1
  std::uint64_t freq = 0;             ///< support
  bool itmset_cands = false;          ///< `list` holds itemset extensions

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

extern Trie Tree;                 ///< the trie
extern std::vector<Pattern> DFS;  ///< 1-item patterns after loading; the search stack

/**
 * @brief Inserts one sequence into `Tree`, counting in `DFS` the sequences that hold each
 * item and in `E` the codes. `DFS` must already hold an entry for each code.
 * @param items the sequence's codes, `n` of them
 */
void Build_MDD(const int* items, std::size_t n);

/// @brief Lays the complete trie out for the miner (`quillex::OrderedTrie::order`): depth
/// first, without the arcs of items below `min_freq`, its items coded as the miner's ranks.
void Order_tree(std::uint64_t min_freq);

/// @brief Releases the lookup of wide arcs' children once the database is built.
void End_build();

}  // namespace largecorvane
