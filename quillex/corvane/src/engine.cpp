// Corvane variant: the engine's loaded database.
#include "quillex/corvane/src/corvane.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "quillex/common/file_error.hpp"

namespace corvane {
namespace {

// The instance that loaded the database, only read once the load is done: each search is
// an instance of its own on it.
class LoadedTrie final : public quillex::LoadedDatabase {
 public:
  LoadedTrie(const std::string& path, double min_count, const quillex::RunControl& control) {
    Corvane& run = *run_;
    run.engine.on = true;
    run.engine.control = &control;
    // Practically unlimited, and still within 63 bits once counted in ticks.
    run.time_limit = INT64_MAX / 2000000;
    run.pre_pro = true;
    run.use_dic = false;
    run.b_disp = false;
    run.b_write = false;
    run.out_file.clear();
    run.start_time = quillex::process_ticks();
    if (!run.Load_instance(path, min_count)) throw quillex::FileError(path + ": " + std::strerror(EIO), path, EIO);
    // The database outlives the call that loaded it.
    run.engine.control = nullptr;
    n_sequences_ = run.engine.lines;
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    const Corvane& run = *run_;
    const int th = run.min_support();
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const Pattern& p : run.DFS) {
      if (p.freq >= th) found.emplace_back(run.engine.input_of(-p.seq[0]), static_cast<std::uint64_t>(p.freq));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  void mine(quillex::EngineRun& search) const override {
    Corvane run(*run_, search);
    run.Freq_miner();
    search.sink = std::move(run.engine.sink);
    search.complete = run.engine.complete;
  }

 private:
  const std::unique_ptr<Corvane> run_ = std::make_unique<Corvane>();
};

}  // namespace
}  // namespace corvane

std::unique_ptr<quillex::LoadedDatabase> corvane::load_database(const std::string& path, double min_count,
                                                                const quillex::RunControl& control) {
  return std::make_unique<LoadedTrie>(path, min_count, control);
}
