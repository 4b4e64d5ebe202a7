// Ostrel variant: run state, timing and pattern output.
#include "quillex/utility.hpp"

#include "quillex/common/release.hpp"
#include "quillex/load_inst.hpp"

std::uint32_t time_limit = 36000;
bool pre_pro = false;
bool use_dic = false;
bool b_disp = false;
bool b_write = false;
std::string out_file;

std::uint64_t N = 0;
std::uint32_t M = 0;
std::uint32_t L = 0;
std::uint64_t E = 0;
std::uint64_t theta = 0;
std::int64_t start_time = 0;

quillex::PatternWriter writer;
quillex::TimeGuard time_guard;
quillex::EngineRun engine;

namespace {
quillex::PatternStore collected_patterns;
}

double give_time(std::int64_t ticks) { return static_cast<double>(ticks) / 1000000.0; }

bool time_up() {
  if (quillex::cancelled()) return true;
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<double>(time_limit);
}

void Out_patt(const std::vector<int>& seq, std::uint32_t freq) {
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), freq);
    return;
  }
  CollectPattern(seq);
  writer.write(seq, freq);
}

void Out_patt(std::vector<int>& seq, std::uint32_t freq) {
  Out_patt(static_cast<const std::vector<int>&>(seq), freq);
}

void CollectPattern(const std::vector<int>& seq) { collected_patterns.add(seq); }

void ClearCollected() { collected_patterns.release(); }

quillex::PatternStore& GetCollected() { return collected_patterns; }

void reset_run_state() {
  ClearCollected();
  quillex::release(items, DFS, item_dic);
  quillex::zero(M, L, N, theta, E);
  start_time = quillex::process_ticks();
}
