// Zentak: the hybrid-trie family at 32-bit width (quillex/hybrid/).
#pragma once

#include <memory>
#include <string>

#include "quillex/common/engine_run.hpp"
#include "quillex/hybrid/family.hpp"
#include "quillex/hybrid/traits.hpp"

// Instantiated once, in zentak.cpp.
extern template struct quillex::hybrid_trie::HybridTrie<quillex::hybrid_trie::ZentakTraits>;

namespace zentak {
using Traits = quillex::hybrid_trie::ZentakTraits;
/// @brief One Zentak run state: settings, loaded trie, working tables and result.
using Zentak = quillex::hybrid_trie::HybridTrie<Traits>;

/// @brief The engine's loader: `path` with every item below `min_count` dropped, searched
/// by any number of threads at once.
/// @throws quillex::FileError when the file cannot be read
std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, const quillex::SequenceArrays* arrays,
                                                       double min_count, const quillex::RunControl& control);
}  // namespace zentak
