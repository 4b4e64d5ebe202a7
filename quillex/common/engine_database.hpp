// Shared by all variants: the engine's loaded database, one class for every variant with
// what they do differently as hooks.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/file_error.hpp"
#include "quillex/common/release.hpp"

namespace quillex {

namespace detail {
// Hooks::kSequenceIds, false when a variant's hooks do not say.
template <typename Hooks, typename = void>
struct KeepsIds : std::false_type {};
template <typename Hooks>
struct KeepsIds<Hooks, std::void_t<decltype(Hooks::kSequenceIds)>> : std::bool_constant<Hooks::kSequenceIds> {};
}  // namespace detail

/**
 * @brief A database loaded by variant `V` for the engine: one instance of `V` loads it as
 * the engine loads every variant (infrequent items dropped ahead, nothing printed or
 * written, no time limit but the control's), and is only read from then on; each search is
 * an instance of its own on it, so any number of searches run at once.
 *
 * `Hooks` holds what the variants do differently:
 * - `prepare(V&)`: their own settings before loading (clock, time limit, run state);
 * - `loaded(V&)`: anything to do once loaded;
 * - `frequent_items(const V&)`: (input item number, support) of the frequent single items;
 * - `search(const V&, EngineRun&)`: one search of the loaded database, its result in the run;
 * - `kSequenceIds` (optional, false when absent): whether that search keeps the supporting
 *   sequences of its patterns when asked (EngineRun's sink ids).
 */
template <typename V, typename Hooks>
class EngineDatabase final : public LoadedDatabase {
 public:
  /// @throws FileError when the file cannot be read
  EngineDatabase(const std::string& path, const SequenceArrays* arrays, double min_count, const RunControl& control) {
    V& v = *loaded_;
    Hooks::prepare(v);
    v.engine.on = true;
    v.engine.control = &control;
    v.engine.arrays = arrays;
    v.pre_pro = true;
    v.b_disp = false;
    v.b_write = false;
    v.out_file.clear();
    if (!v.Load_instance(path, min_count)) throw FileError(path + ": " + std::strerror(EIO), path, EIO);
    Hooks::loaded(v);
    release_free_memory();
    v.engine.arrays = nullptr;   // the caller's, read only while loading
    v.engine.control = nullptr;  // each search brings its own
    n_sequences_ = v.engine.lines;
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    std::vector<std::pair<int, std::uint64_t>> found = Hooks::frequent_items(*loaded_);
    std::sort(found.begin(), found.end());
    return found;
  }

  void mine(EngineRun& search) const override { Hooks::search(*loaded_, search); }
  bool keeps_sequence_ids() const override { return detail::KeepsIds<Hooks>::value; }

 private:
  const std::unique_ptr<V> loaded_ = std::make_unique<V>();
};

/// @brief The engine loader of variant `V` (see EngineDatabase).
template <typename V, typename Hooks>
std::unique_ptr<LoadedDatabase> load_engine_database(const std::string& path, const SequenceArrays* arrays,
                                                     double min_count, const RunControl& control) {
  return std::make_unique<EngineDatabase<V, Hooks>>(path, arrays, min_count, control);
}

/// @brief The search hook of the variants whose search instance is built from the loaded one
/// and the search's settings: it mines, and its patterns and completeness become the search's.
template <typename V>
void search_instance(const V& loaded, EngineRun& search) {
  V run(loaded, search);
  run.Freq_miner();
  search.sink = std::move(run.engine.sink);
  search.complete = run.engine.complete;
}

}  // namespace quillex
