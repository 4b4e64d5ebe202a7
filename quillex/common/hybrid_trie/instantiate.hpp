// The whole hybrid-trie implementation, for the one translation unit per variant that
// instantiates `HybridTrie` with its traits.
#pragma once

#include "quillex/common/hybrid_trie/build.hpp"
#include "quillex/common/hybrid_trie/family.hpp"
#include "quillex/common/hybrid_trie/load.hpp"
#include "quillex/common/hybrid_trie/mine.hpp"
#include "quillex/common/hybrid_trie/run_state.hpp"
