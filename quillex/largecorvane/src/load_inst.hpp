// LargeCorvane variant: reading sequence files into the trie.
#pragma once

#include <string>
#include <vector>

namespace largecorvane {

/// First pass: per item in order of first appearance, its new code, -1 when dropped.
extern std::vector<int> item_dic;

/**
 * @brief Restarts the clock and loads `items_file` into `Tree` and
 * `DFS`, which `reset_run_state()` has emptied; the first pass, which computes `theta` from `minsup`, runs in both modes.
 * @param items_file path of the sequence file
 * @param minsup the caller's minimum support
 * @return false when the file cannot be opened.
 */
bool Load_instance(const std::string& items_file, double minsup);

/**
 * @brief Reads the file without preprocessing, skipping tokens that are not item codes.
 * @return false when the file cannot be opened.
 */
bool Load_items(const std::string& inst_name);

/**
 * @brief First pass: counts the lines and item supports, computes `theta` and `item_dic`.
 * @return false when the file cannot be opened.
 */
bool Preprocess(const std::string& inst, double thresh);

/// @brief Second pass with preprocessing: inserts the kept items, renumbered.
void Load_items_pre(const std::string& inst);

}  // namespace largecorvane
