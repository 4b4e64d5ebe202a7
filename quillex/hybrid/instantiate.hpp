// The whole hybrid-trie implementation, for the one translation unit per variant that
// instantiates `HybridTrie` with its traits.
#pragma once

#include "quillex/hybrid/build.hpp"
#include "quillex/hybrid/family.hpp"
#include "quillex/hybrid/load.hpp"
#include "quillex/hybrid/mine.hpp"
#include "quillex/hybrid/run_state.hpp"
