// LargeZentak: the one instantiation of the hybrid-trie family at 64-bit width.
#include "quillex/largezentak/src/largezentak.hpp"

#include "quillex/hybrid/engine.hpp"
#include "quillex/hybrid/instantiate.hpp"

// Generates the trie's code for these traits in this one translation unit, as the header's `extern
// template` requires, and forwards the loader to the family's template with the same traits, so
// both work on one type.
template struct quillex::hybrid_trie::HybridTrie<largezentak::Traits>;

std::unique_ptr<quillex::LoadedDatabase> largezentak::load_database(const std::string& path,
                                                                    const quillex::SequenceArrays* arrays, double min_count,
                                                                    const quillex::RunControl& control) {
  return quillex::hybrid_trie::load_database<Traits>(path, arrays, min_count, control);
}
