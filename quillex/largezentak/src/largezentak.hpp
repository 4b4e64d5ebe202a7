// LargeZentak: the hybrid-trie family at 64-bit width (quillex/common/hybrid_trie/).
#pragma once

#include "quillex/common/hybrid_trie/family.hpp"
#include "quillex/common/hybrid_trie/traits.hpp"

// Instantiated once, in largezentak.cpp.
extern template struct quillex::hybrid_trie::HybridTrie<quillex::hybrid_trie::LargeZentakTraits>;

namespace largezentak {
using Traits = quillex::hybrid_trie::LargeZentakTraits;
#include "quillex/common/hybrid_trie/names.inc"
}  // namespace largezentak
