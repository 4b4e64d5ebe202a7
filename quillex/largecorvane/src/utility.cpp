// LargeCorvane variant: run state, timing and pattern output.
#include "quillex/largecorvane/src/utility.hpp"

#include "quillex/common/release.hpp"
#include "quillex/largecorvane/src/build_mdd.hpp"
#include "quillex/largecorvane/src/load_inst.hpp"

std::uint32_t largecorvane::time_limit = 0;
bool largecorvane::pre_pro = false;
bool largecorvane::b_disp = false;
bool largecorvane::b_write = false;
std::string largecorvane::out_file;

std::uint64_t largecorvane::N = 0;
std::uint32_t largecorvane::M = 0;
std::uint32_t largecorvane::L = 0;
std::uint64_t largecorvane::E = 0;
std::uint64_t largecorvane::theta = 0;
bool largecorvane::itmset_exists = false;
std::int64_t largecorvane::start_time = 0;

quillex::PatternWriter largecorvane::writer;
quillex::TimeGuard largecorvane::time_guard;
quillex::EngineRun largecorvane::engine;

namespace largecorvane {
namespace {
quillex::PatternStore collected;
}
}  // namespace largecorvane

double largecorvane::give_time(std::int64_t ticks) { return static_cast<double>(ticks) / 1000000.0; }

bool largecorvane::time_up() {
  if (quillex::cancelled()) return true;
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<double>(time_limit);
}

std::uint64_t largecorvane::min_support() { return theta < 1 ? 1 : theta; }

void largecorvane::Out_patt(const std::vector<int>& seq, std::uint64_t freq) {
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), freq);
    return;
  }
  writer.write(seq, freq);
  collected.add(seq);
}

void largecorvane::ClearCollected() { collected.clear(); }

const quillex::PatternStore& largecorvane::GetCollected() { return collected; }

// Capacity is kept from call to call.
void largecorvane::reset_run_state() {
  ClearCollected();
  quillex::clear_all(item_dic, Tree, DFS);
  quillex::zero(E, L, M, theta, N, itmset_exists);
  start_time = quillex::process_ticks();
}
