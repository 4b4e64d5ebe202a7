// The hybrid-trie family's engine settings and what it reports of a loaded database: one
// object loads the file, and every mine() searches that object's trie with an object of its
// own, so that searches may run in several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/engine_database.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/hybrid/family.hpp"

namespace quillex::hybrid_trie {

template <typename Traits>
struct EngineHooks {
  static void prepare(HybridTrie<Traits>& t) {
    t.reset_run_state();
    t.time_limit = UINT32_MAX;
    t.start_time = process_ticks();
  }
  static void loaded(HybridTrie<Traits>&) {}
  static std::vector<std::pair<int, std::uint64_t>> frequent_items(const HybridTrie<Traits>& t) {
    const auto& d = t.data();
    std::vector<std::pair<int, std::uint64_t>> found;
    for (std::size_t i = 0; i < d.DFS.size(); ++i) {
      const auto& p = d.DFS[i];
      if (p.freq >= d.theta) {
        found.emplace_back(t.engine.input_of(static_cast<int>(i + 1)), static_cast<std::uint64_t>(p.freq));
      }
    }
    return found;
  }
  // A fresh search of the loaded trie, with the settings of the load.
  static void search(const HybridTrie<Traits>& loaded, EngineRun& search) {
    HybridTrie<Traits> run(loaded.data());
    run.time_limit = UINT32_MAX;
    run.pre_pro = true;
    run.start_time = process_ticks();
    run.time_guard.start(run.start_time, run.time_limit);
    run.engine.begin_search(loaded.engine, search);
    run.Freq_miner();
    search.sink = std::move(run.engine.sink);
    search.complete = run.engine.complete;
  }
};

/// @brief The engine loader of the variant with traits `Traits`.
template <typename Traits>
std::unique_ptr<LoadedDatabase> load_database(const std::string& path, const SequenceArrays* arrays, double min_count,
                                              const RunControl& control) {
  return load_engine_database<HybridTrie<Traits>, EngineHooks<Traits>>(path, arrays, min_count, control);
}

}  // namespace quillex::hybrid_trie
