// Corvane variant: the trie of the database (the MDD) and its pattern records.
#pragma once

#include <memory>
#include <vector>

#include "quillex/trie/ordered_trie.hpp"

namespace corvane {

/// @brief The trie, 20 bytes an arc and a 4-byte link; arc indices and counts are signed
/// 32-bit. See `quillex::OrderedTrie` for its two layouts.
using Trie = quillex::OrderedTrie<int, int>;
using Arc = Trie::Arc;

/// @brief Extension candidates shared by the patterns they were computed for.
using CandidateList = std::shared_ptr<const std::vector<int>>;

/// @brief A pattern with its start points in the trie.
struct Pattern {
  std::vector<int> seq;      ///< the pattern's codes; the first is negative
  std::vector<int> str_pnt;  ///< arcs with children where the last code is matched, increasing
  CandidateList slist;       ///< sequence-extension candidates (miner ranks, increasing)
  CandidateList ilist;       ///< itemset-extension candidates (miner ranks, increasing)
  int freq = 0;              ///< support

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

}  // namespace corvane
