// Corvane variant: run state, timing and pattern output.
#include "quillex/corvane/src/utility.hpp"

#include "quillex/common/release.hpp"
#include "quillex/corvane/src/build_mdd.hpp"
#include "quillex/corvane/src/load_inst.hpp"

std::int64_t corvane::time_limit = 108000;
bool corvane::pre_pro = true;
bool corvane::use_dic = false;
bool corvane::b_disp = false;
bool corvane::b_write = false;
std::string corvane::out_file;

int corvane::N = 0;
int corvane::M = 0;
int corvane::L = 0;
std::uint64_t corvane::E = 0;
int corvane::theta = 0;
int corvane::num_patt = 0;
std::int64_t corvane::start_time = 0;

quillex::PatternWriter corvane::writer;
quillex::TimeGuard corvane::time_guard;
quillex::EngineRun corvane::engine;

namespace corvane {
namespace {
quillex::PatternStore collected;  // every pattern output during the current call, in output order
}
}  // namespace corvane

float corvane::give_time(std::int64_t ticks) { return static_cast<float>(ticks) / 1000000.0f; }

bool corvane::time_up() {
  if (quillex::cancelled()) return true;
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<float>(time_limit);
}

int corvane::min_support() { return theta < 1 ? 1 : theta; }

void corvane::Out_patt(const std::vector<int>& seq, int freq) {
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), static_cast<std::uint64_t>(freq));
    return;
  }
  collected.add(seq);
  writer.write(seq, static_cast<std::uint64_t>(freq));
}

void corvane::ClearCollected() { collected.clear(); }

const quillex::PatternStore& corvane::GetCollected() { return collected; }

void corvane::reset_run_state() {
  quillex::release(Tree, DFS, item_dic, item_map);
  collected.release();
  quillex::zero(M, L, N, theta, E, num_patt);
  start_time = quillex::process_ticks();
}
