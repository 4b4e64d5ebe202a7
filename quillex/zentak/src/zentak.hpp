// Zentak: the hybrid-trie family at 32-bit width (quillex/common/hybrid_trie/).
#pragma once

#include "quillex/common/hybrid_trie/family.hpp"
#include "quillex/common/hybrid_trie/traits.hpp"

// Instantiated once, in zentak.cpp.
extern template struct quillex::hybrid_trie::HybridTrie<quillex::hybrid_trie::ZentakTraits>;

namespace zentak {
using Traits = quillex::hybrid_trie::ZentakTraits;
#include "quillex/common/hybrid_trie/names.inc"
}  // namespace zentak
