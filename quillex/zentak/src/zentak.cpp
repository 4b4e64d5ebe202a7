// Zentak: the one instantiation of the hybrid-trie family at 32-bit width.
#include "quillex/zentak/src/zentak.hpp"

#include "quillex/hybrid/engine.hpp"
#include "quillex/hybrid/instantiate.hpp"

// Compiles HybridTrie for the 32-bit traits here, once. The extern template declaration in
// zentak.hpp suppresses implicit instantiation elsewhere, so linking relies on this line.
// load_database forwards its arguments to the family's loader.
template struct quillex::hybrid_trie::HybridTrie<zentak::Traits>;

std::unique_ptr<quillex::LoadedDatabase> zentak::load_database(const std::string& path,
                                                               const quillex::SequenceArrays* arrays, double min_count,
                                                               const quillex::RunControl& control) {
  return quillex::hybrid_trie::load_database<Traits>(path, arrays, min_count, control);
}
