// Zentak: the one instantiation of the hybrid-trie family at 32-bit width.
#include "quillex/zentak/src/zentak.hpp"

#include "quillex/common/hybrid_trie/instantiate.hpp"

template struct quillex::hybrid_trie::HybridTrie<zentak::Traits>;
