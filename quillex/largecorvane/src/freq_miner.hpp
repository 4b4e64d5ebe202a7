// LargeCorvane variant: depth-first pattern growth over the trie.
#pragma once

#include <cstdint>

#include "quillex/largecorvane/src/build_mdd.hpp"

namespace largecorvane {

/// @brief Mines the loaded trie, collecting every frequent pattern of two or more codes.
void Freq_miner();

/**
 * @brief Replaces the top of `DFS` by its frequent extensions and outputs them.
 * @param _pattern the last element of `DFS`
 */
void Extend_patt(Pattern& _pattern);

/**
 * @brief True when an itemset-extension occurrence at `cur_arc` below the start arc
 * `str_pnt` is already counted: the same item occurs in the start arc's itemset, or at an
 * arc between them that was counted as this extension for the same start arc.
 */
bool check_parent(std::uint64_t cur_arc, std::uint64_t str_pnt);

}  // namespace largecorvane
