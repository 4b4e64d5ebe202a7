// Corvane variant: run state, timing and pattern output.
#include "quillex/corvane/src/corvane.hpp"

#include "quillex/common/release.hpp"

// Keeps a run's clock, threshold, output and reset, and builds search runs that copy a loaded
// run's settings and counters, read its trie through `searched` and start their own clock, so load
// time is not charged to them.
corvane::Corvane::Corvane(const Corvane& loaded, const quillex::EngineRun& search) : searched(loaded) {
  time_limit = loaded.time_limit;
  pre_pro = loaded.pre_pro;
  use_dic = loaded.use_dic;
  N = loaded.N;
  M = loaded.M;
  L = loaded.L;
  E = loaded.E;
  theta = loaded.theta;
  start_time = quillex::process_ticks();
  time_guard.start(start_time, static_cast<double>(time_limit));
  engine.begin_search(loaded.engine, search);
}

float corvane::Corvane::give_time(std::int64_t ticks) { return static_cast<float>(ticks) / 1000000.0f; }

bool corvane::Corvane::time_up() {
  if (engine.cancelled()) return true;
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<float>(time_limit);
}

// At 0, a listed candidate with no occurrence would pass as frequent; theta 0 gives 1, theta 5
// stays 5.
int corvane::Corvane::min_support() const { return theta < 1 ? 1 : theta; }

void corvane::Corvane::Out_patt(const std::vector<int>& seq, int freq) {
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), static_cast<std::uint64_t>(freq));
    return;
  }
  collected.add(seq);
  writer.write(seq, static_cast<std::uint64_t>(freq));
}

void corvane::Corvane::ClearCollected() { collected.clear(); }

const quillex::PatternStore& corvane::Corvane::GetCollected() const { return collected; }

void corvane::Corvane::reset_run_state() {
  // Loading appends to `Tree` and `DFS`, so leftovers would mix into the next database.
  quillex::release(Tree, DFS, item_dic, item_map);
  collected.release();
  quillex::zero(M, L, N, theta, E, num_patt);
  start_time = quillex::process_ticks();
}
