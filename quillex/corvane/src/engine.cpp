// Corvane variant: the engine's settings and what it reports of a loaded database.
#include "quillex/corvane/src/corvane.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "quillex/common/engine_database.hpp"

namespace corvane {
namespace {

// Connects a Corvane run to the shared engine loader: the hooks set a run's time limit and clock,
// list the loaded database's frequent items and hand searches to the common search code, the last
// two through a const run.
struct EngineHooks {
  static void prepare(Corvane& run) {
    // Practically unlimited, and still within 63 bits once counted in ticks.
    run.time_limit = INT64_MAX / 2000000;
    run.use_dic = false;
    // Load_instance starts its time guard from this tick, so it must be set before the load.
    run.start_time = quillex::process_ticks();
  }
  static void loaded(Corvane&) {}
  static std::vector<std::pair<int, std::uint64_t>> frequent_items(const Corvane& run) {
    const int th = run.min_support();
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const Pattern& p : run.DFS) {
      // The 1-item patterns hold negated codes, so -3 is looked up as 3.
      if (p.freq >= th) found.emplace_back(run.engine.input_of(-p.seq[0]), static_cast<std::uint64_t>(p.freq));
    }
    return found;
  }
  static void search(const Corvane& run, quillex::EngineRun& search) { quillex::search_instance(run, search); }
};

}  // namespace
}  // namespace corvane

std::unique_ptr<quillex::LoadedDatabase> corvane::load_database(const std::string& path,
                                                                const quillex::SequenceArrays* arrays, double min_count,
                                                                const quillex::RunControl& control) {
  return quillex::load_engine_database<Corvane, EngineHooks>(path, arrays, min_count, control);
}
