// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quillex/trie/ordered_trie.hpp"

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

}  // namespace largecorvane
