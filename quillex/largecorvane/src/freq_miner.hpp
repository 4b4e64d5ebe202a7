// LargeCorvane variant: depth-first pattern growth over the trie.
#pragma once

#include "quillex/largecorvane/src/build_mdd.hpp"

namespace largecorvane {

/// @brief Mines the loaded trie, collecting every frequent pattern of two or more codes.
void Freq_miner();

/**
 * @brief Replaces the top of `DFS` by its frequent extensions and outputs them.
 * @param _pattern the last element of `DFS`
 */
void Extend_patt(Pattern& _pattern);

}  // namespace largecorvane
