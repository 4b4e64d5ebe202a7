// Ostrel variant: the pattern record and the loaded database.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "quillex/common/dictionary.hpp"
#include "quillex/prefix/flat_db.hpp"

namespace ostrel {

/// @brief A pattern and its projection: for each supporting sequence, where the pattern's
/// first occurrence in it ends.
struct Pattern {
  std::vector<int> seq;                ///< the pattern, in the signed code encoding
  std::vector<std::uint32_t> str_pnt;  ///< match position of the last item, per sequence
  std::vector<std::uint32_t> seq_ID;   ///< supporting sequence ids, increasing
  /// Items (dense code - 1, increasing) that may follow as a new itemset; siblings share it.
  std::shared_ptr<const std::vector<int>> slist;
  /// Items (dense code - 1, increasing) that may join the last itemset; siblings share it.
  std::shared_ptr<const std::vector<int>> ilist;
  std::uint32_t freq = 0;              ///< support: entries of seq_ID
  /// Expected share of a scan's credits that go to the listed candidates.
  float listed_share = 1;

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

/// @brief What a load fills: the database, its 1-item patterns and the counters. The engine's
/// searches share one and only read it.
struct Data {
  /// The database; the index is the sequence id. Items are stored in dense codes 1, 2, ...
  /// given in increasing item order to the items that occur; `item_of` maps them back.
  quillex::FlatDb items;
  /// After loading, the 1-item pattern of every item that occurs, in increasing item order
  /// (in dense codes); the six functions then mine it in place as their search stack.
  std::vector<Pattern> DFS;
  std::vector<int> item_of;      ///< dense code - 1 -> item code
  /// Preprocessing: per item in order of first appearance, its new code, -1 when dropped.
  std::vector<int> item_dic;
  quillex::Dictionary item_map;  ///< token texts and their codes in dictionary mode

  std::uint64_t N = 0;      ///< sequences loaded
  std::uint32_t M = 0;      ///< longest loaded sequence, in codes
  std::uint32_t L = 0;      ///< number of item codes
  std::uint64_t E = 0;      ///< item occurrences loaded
  std::uint64_t theta = 0;  ///< absolute minimum support
};

}  // namespace ostrel
