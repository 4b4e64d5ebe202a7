// LargeZentak: the hybrid-trie family at 64-bit width (quillex/hybrid/).
#pragma once

#include <memory>
#include <string>

#include "quillex/common/engine_run.hpp"
#include "quillex/hybrid/family.hpp"
#include "quillex/hybrid/traits.hpp"

// Instantiated once, in largezentak.cpp.
extern template struct quillex::hybrid_trie::HybridTrie<quillex::hybrid_trie::LargeZentakTraits>;

namespace largezentak {
using Traits = quillex::hybrid_trie::LargeZentakTraits;
/// @brief One LargeZentak run state: settings, loaded trie, working tables and result.
using LargeZentak = quillex::hybrid_trie::HybridTrie<Traits>;

/// @brief The engine's loader: `path` with every item below `min_count` dropped, searched
/// by any number of threads at once.
/// @throws quillex::FileError when the file cannot be read
std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, const quillex::SequenceArrays* arrays,
                                                       double min_count, const quillex::RunControl& control);
}  // namespace largezentak
