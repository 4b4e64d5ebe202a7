// Ostrel variant: the sequence database and its loaders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillex/common/dictionary.hpp"
#include "quillex/common/flat_db.hpp"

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

/// The database; the index is the sequence id. Items are stored in dense codes 1, 2, ...
/// given in increasing item order to the items that occur; `item_of` maps them back.
extern quillex::FlatDb items;
/// After loading, the 1-item pattern of every item that occurs, in increasing item order (in
/// dense codes); then the search stack.
extern std::vector<Pattern> DFS;
extern std::vector<int> item_of;             ///< dense code - 1 -> item code
/// Preprocessing: per item in order of first appearance, its new code, -1 when dropped.
extern std::vector<int> item_dic;
extern quillex::Dictionary item_map;  ///< token texts and their codes in dictionary mode

/**
 * @brief Loads `items_file` into `items` and `DFS` and computes `theta` from `thresh`.
 * @return false when the file cannot be opened.
 */
bool Load_instance(const std::string& items_file, double thresh);
/// @brief Reads the file without preprocessing; false when it cannot be opened.
bool Load_items(const std::string& inst);
/// @brief First preprocessing pass: item supports, `theta`, `item_dic`; false when the file
/// cannot be opened.
bool Preprocess(const std::string& inst, double thresh);
/// @brief Second preprocessing pass: loads the kept items, renumbered.
void Load_items_pre(const std::string& inst);
