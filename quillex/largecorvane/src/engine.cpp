// LargeCorvane variant: the engine's settings and what it reports of a loaded database.
#include "quillex/largecorvane/src/largecorvane.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "quillex/common/engine_database.hpp"

namespace largecorvane {
namespace {

struct EngineHooks {
  static void prepare(LargeCorvane& run) {
    // The widest limit: more than a century of processor time. The load restarts the clock
    // itself.
    run.time_limit = UINT32_MAX;
  }
  static void loaded(LargeCorvane&) {}
  static std::vector<std::pair<int, std::uint64_t>> frequent_items(const LargeCorvane& run) {
    const std::uint64_t th = run.min_support();
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const Pattern& p : run.DFS) {
      if (p.freq >= th) found.emplace_back(run.engine.input_of(-p.seq[0]), p.freq);
    }
    return found;
  }
  static void search(const LargeCorvane& run, quillex::EngineRun& search) { quillex::search_instance(run, search); }
};

}  // namespace
}  // namespace largecorvane

std::unique_ptr<quillex::LoadedDatabase> largecorvane::load_database(const std::string& path,
                                                                     const quillex::SequenceArrays* arrays,
                                                                     double min_count,
                                                                     const quillex::RunControl& control) {
  return quillex::load_engine_database<LargeCorvane, EngineHooks>(path, arrays, min_count, control);
}
