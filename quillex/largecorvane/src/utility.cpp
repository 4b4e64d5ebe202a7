// LargeCorvane variant: run state, timing and pattern output.
#include "quillex/largecorvane/src/largecorvane.hpp"

#include "quillex/common/release.hpp"

largecorvane::LargeCorvane::LargeCorvane(const LargeCorvane& loaded, const quillex::EngineRun& search)
    : searched(loaded) {
  time_limit = loaded.time_limit;
  pre_pro = loaded.pre_pro;
  N = loaded.N;
  M = loaded.M;
  L = loaded.L;
  E = loaded.E;
  theta = loaded.theta;
  itmset_exists = loaded.itmset_exists;
  // `start_time` is set before `time_guard` starts from it, so the time limit covers this search
  // alone and not the load that came before.
  start_time = quillex::process_ticks();
  time_guard.start(start_time, static_cast<double>(time_limit));
  engine.begin_search(loaded.engine, search);
}

double largecorvane::LargeCorvane::give_time(std::int64_t ticks) { return static_cast<double>(ticks) / 1000000.0; }

bool largecorvane::LargeCorvane::time_up() {
  if (engine.cancelled()) return true;
  // The guard's answer comes first, so elapsed ticks are read and converted only once the limit
  // may have been reached; 2500000 ticks count as 2.5 against `time_limit`.
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<double>(time_limit);
}

// A `theta` of 0 becomes 1, while 5 stays 5.
std::uint64_t largecorvane::LargeCorvane::min_support() const { return theta < 1 ? 1 : theta; }

void largecorvane::LargeCorvane::Out_patt(const std::vector<int>& seq, std::uint64_t freq) {
  // With the engine on, patterns go to it alone, so `writer` and `collected` receive nothing.
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), freq);
    return;
  }
  writer.write(seq, freq);
  collected.add(seq);
}

void largecorvane::LargeCorvane::ClearCollected() { collected.clear(); }

const quillex::PatternStore& largecorvane::LargeCorvane::GetCollected() const { return collected; }

// Capacity is kept from call to call.
void largecorvane::LargeCorvane::reset_run_state() {
  ClearCollected();
  quillex::clear_all(item_dic, Tree, DFS);
  // `time_limit` and `pre_pro` are left as set; only the loaded data's counters and threshold
  // return to zero.
  quillex::zero(E, L, M, theta, N, itmset_exists);
  start_time = quillex::process_ticks();
}
