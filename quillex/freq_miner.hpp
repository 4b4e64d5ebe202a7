// Ostrel variant: depth-first pattern growth by prefix projection.
#pragma once

#include "quillex/load_inst.hpp"

/// @brief Mines the loaded database, collecting every frequent pattern of two or more items.
void Freq_miner();
/// @brief Replaces `_pattern` (the top of `DFS`) by its frequent extensions and outputs them.
void Extend_patt(Pattern& _pattern);
