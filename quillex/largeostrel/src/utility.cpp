// LargeOstrel variant: run state, timing and pattern output.
#include "quillex/largeostrel/src/utility.hpp"

#include "quillex/common/release.hpp"
#include "quillex/largeostrel/src/load_inst.hpp"

namespace largeostrel {

std::uint32_t time_limit = 36000;
bool pre_pro = false;
bool b_disp = false;
bool b_write = false;
std::string out_file;

std::uint64_t N = 0;
std::uint32_t M = 0;
std::uint32_t L = 0;
std::uint64_t E = 0;
double theta = 0.01;
std::int64_t start_time = 0;

quillex::PatternWriter writer;
quillex::TimeGuard time_guard;
quillex::EngineRun engine;

namespace {
quillex::PatternStore collected;
}

double give_time(std::int64_t ticks) { return static_cast<double>(ticks) / 1000000.0; }

bool time_up() {
  if (quillex::cancelled()) return true;
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<double>(time_limit);
}

void Out_patt(const std::vector<int>& seq, std::uint64_t freq) {
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), freq);
    return;
  }
  collected.add(seq);
  writer.write(seq, freq);
}

void ClearCollected() { collected.release(); }

quillex::PatternStore& GetCollected() { return collected; }

void reset_run_state() {
  ClearCollected();
  quillex::release(items, item_dic, item_of, DFS);
  quillex::zero(M, L, N, E, theta);
  start_time = quillex::process_ticks();
}

}  // namespace largeostrel
