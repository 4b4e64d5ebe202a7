// The hybrid-trie family's engine database: one object loads the file, and every mine()
// searches that object's trie with an object of its own, so that searches may run in
// several threads at once.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/file_error.hpp"
#include "quillex/hybrid/family.hpp"

namespace quillex::hybrid_trie {

template <typename Traits>
class LoadedTrie final : public LoadedDatabase {
 public:
  /// @brief Loads `path` as the engine does every variant: no time limit, infrequent items
  /// dropped ahead (preprocessing), nothing printed or written.
  /// @throws FileError when the file cannot be read
  LoadedTrie(const std::string& path, double min_count, const RunControl& control) {
    HybridTrie<Traits>& t = trie_;
    t.reset_run_state();
    t.engine.on = true;
    t.engine.control = &control;
    t.time_limit = UINT32_MAX;
    t.pre_pro = true;
    t.b_disp = false;
    t.b_write = false;
    t.out_file.clear();
    t.start_time = process_ticks();
    if (!t.Load_instance(path, min_count)) throw FileError(path + ": " + std::strerror(EIO), path, EIO);
    // The root items' match lists grew by doubling; trimmed once here, as searches only
    // read them.
    for (auto& v : t.VDFS) v.at.shrink_to_fit();
    t.engine.control = nullptr;  // the load's control ends with the load
    n_sequences_ = t.engine.lines;
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    const auto& d = trie_.data();
    std::vector<std::pair<int, std::uint64_t>> found;
    for (std::size_t i = 0; i < d.DFS.size(); ++i) {
      const auto& p = d.DFS[i];
      if (p.freq >= d.theta) {
        found.emplace_back(trie_.engine.input_of(static_cast<int>(i + 1)), static_cast<std::uint64_t>(p.freq));
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  void mine(EngineRun& search) const override {
    // A fresh search of the loaded trie, with the settings of the load.
    HybridTrie<Traits> run(trie_.data());
    run.time_limit = UINT32_MAX;
    run.pre_pro = true;
    run.start_time = process_ticks();
    run.time_guard.start(run.start_time, run.time_limit);
    run.engine.begin_search(trie_.engine, search);
    run.Freq_miner();
    search.sink = std::move(run.engine.sink);
    search.complete = run.engine.complete;
  }

 private:
  HybridTrie<Traits> trie_;
};

/// @brief The engine loader of the variant with traits `Traits`.
template <typename Traits>
std::unique_ptr<LoadedDatabase> load_database(const std::string& path, double min_count, const RunControl& control) {
  return std::make_unique<LoadedTrie<Traits>>(path, min_count, control);
}

}  // namespace quillex::hybrid_trie
