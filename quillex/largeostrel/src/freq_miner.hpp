// LargeOstrel variant: depth-first pattern growth by prefix projection over candidate lists.
#pragma once

#include "quillex/largeostrel/src/load_inst.hpp"

namespace largeostrel {

/// @brief Mines the loaded database, collecting every frequent pattern of two or more items.
void Freq_miner();

/// @brief Replaces `_pattern` (the top of `DFS`) by its frequent extensions and outputs them.
/// @param _pattern the last element of `DFS`
void Extend_patt(Pattern& _pattern);

}  // namespace largeostrel
