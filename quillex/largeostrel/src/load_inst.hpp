// LargeOstrel variant: the loaded database.
#pragma once

#include <cstdint>
#include <vector>

#include "quillex/prefix/flat_db.hpp"
#include "quillex/largeostrel/src/pattern.hpp"

namespace largeostrel {

/// @brief What a load fills: the database, its 1-item patterns and the counters. The engine's
/// searches share one and only read it.
struct Data {
  /// The database; the index is the sequence id. Items are stored in dense codes 1, 2, ...
  /// given in increasing item order to the items that occur; `item_of` maps them back.
  quillex::FlatDb items;
  /// After loading, the 1-item pattern of every item that occurs, in increasing item order
  /// (in dense codes); the six functions then mine it in place as their search stack.
  std::vector<Pattern> DFS;
  std::vector<int> item_of;   ///< dense code - 1 -> item code
  /// Preprocessing: per item in order of first appearance, its new code, -1 when dropped.
  std::vector<int> item_dic;

  std::uint64_t N = 0;  ///< sequences loaded
  std::uint32_t M = 0;  ///< longest loaded sequence, in codes
  std::uint32_t L = 0;  ///< number of item codes
  std::uint64_t E = 0;  ///< item occurrences loaded
  double theta = 0.01;  ///< absolute minimum support; keeps fractions
};

}  // namespace largeostrel
