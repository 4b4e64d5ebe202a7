// LargeZentak: the one instantiation of the hybrid-trie family at 64-bit width.
#include "quillex/largezentak/src/largezentak.hpp"

#include "quillex/common/hybrid_trie/instantiate.hpp"

template struct quillex::hybrid_trie::HybridTrie<largezentak::Traits>;
