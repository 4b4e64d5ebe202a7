// LargeCorvane variant: the engine's loaded database.
#include "quillex/largecorvane/src/largecorvane.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "quillex/common/file_error.hpp"

namespace largecorvane {
namespace {

// The instance that loaded the database, only read once the load is done: each search is
// an instance of its own on it.
class LoadedTrie final : public quillex::LoadedDatabase {
 public:
  LoadedTrie(const std::string& path, double min_count, const quillex::RunControl& control) {
    LargeCorvane& run = *run_;
    run.engine.on = true;
    run.engine.control = &control;
    // The widest limit: more than a century of processor time.
    run.time_limit = UINT32_MAX;
    run.pre_pro = true;
    run.b_disp = false;
    run.b_write = false;
    run.out_file.clear();
    // The load restarts the clock itself.
    if (!run.Load_instance(path, min_count)) throw quillex::FileError(path + ": " + std::strerror(EIO), path, EIO);
    // The database outlives the call that loaded it.
    run.engine.control = nullptr;
    n_sequences_ = run.engine.lines;
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    const LargeCorvane& run = *run_;
    const std::uint64_t th = run.min_support();
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const Pattern& p : run.DFS) {
      if (p.freq >= th) found.emplace_back(run.engine.input_of(-p.seq[0]), p.freq);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  void mine(quillex::EngineRun& search) const override {
    LargeCorvane run(*run_, search);
    run.Freq_miner();
    search.sink = std::move(run.engine.sink);
    search.complete = run.engine.complete;
  }

 private:
  const std::unique_ptr<LargeCorvane> run_ = std::make_unique<LargeCorvane>();
};

}  // namespace
}  // namespace largecorvane

std::unique_ptr<quillex::LoadedDatabase> largecorvane::load_database(const std::string& path, double min_count,
                                                                     const quillex::RunControl& control) {
  return std::make_unique<LoadedTrie>(path, min_count, control);
}
