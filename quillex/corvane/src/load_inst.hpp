// Corvane variant: reading sequence files into the trie.
#pragma once

#include <string>
#include <vector>

#include "quillex/common/dictionary.hpp"

namespace corvane {

/// First pass: per item in order of first appearance, its new code, -1 when dropped.
extern std::vector<int> item_dic;
extern quillex::Dictionary item_map;  ///< token texts and their codes in dictionary mode

/**
 * @brief Loads `items_file` into `Tree` and `DFS` and computes `theta` from `thresh`.
 * @param items_file path of the sequence file
 * @param thresh the caller's `minsup`
 * @return false when the file cannot be opened.
 */
bool Load_instance(const std::string& items_file, double thresh);

/**
 * @brief Reads the file without preprocessing; every line read counts as a sequence.
 * @return false when the file cannot be opened.
 */
bool Load_items(const std::string& inst_name);

/**
 * @brief First preprocessing pass: item supports, `theta` and `item_dic`.
 * @return false when the file cannot be opened.
 */
bool Preprocess(const std::string& inst, double thresh);

/// @brief Second preprocessing pass: inserts the kept items, renumbered.
void Load_items_pre(const std::string& inst);

}  // namespace corvane
