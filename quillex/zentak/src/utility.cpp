// Zentak variant: run state, timing and pattern output.
#include "quillex/zentak/src/utility.hpp"

#include "quillex/zentak/src/build_mdd.hpp"
#include "quillex/zentak/src/load_inst.hpp"

// Defines the namespace-wide state that a load and mining run shares: settings, counters, output
// objects and collected patterns. There is one copy per process, so two runs cannot overlap.
// reset_run_state() must come before each load; it leaves the settings, writer and time_guard as
// they are.
std::uint32_t zentak::time_limit = 36000;
bool zentak::pre_pro = true;
bool zentak::b_disp = false;
bool zentak::b_write = false;
std::string zentak::out_file;

std::uint64_t zentak::N = 0;
std::uint32_t zentak::M = 0;
std::uint64_t zentak::L = 0;
std::uint64_t zentak::E = 0;
std::uint64_t zentak::theta = 0;
std::uint32_t zentak::mlim = 0;
bool zentak::itmset_exists = false;
std::int64_t zentak::start_time = 0;

quillex::PatternWriter zentak::writer;
quillex::TimeGuard zentak::time_guard;

std::vector<std::vector<int>> zentak::collectedPatterns;

float zentak::give_time(std::int64_t ticks) { return static_cast<float>(ticks) / 1000000.0f; }

// The conversion and comparison run only once may_be_reached() returns true. With time_limit
// 36000, 36000000000 ticks give 36000.0, which already counts as up.
bool zentak::time_up() {
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<float>(time_limit);
}

void zentak::Out_patt(std::vector<int>& seq, std::uint32_t freq) { writer.write(seq, freq); }

void zentak::ClearCollected() { collectedPatterns.clear(); }

// Returns the live vector, not a copy, so take the patterns before the next reset empties it.
std::vector<std::vector<int>>& zentak::GetCollected() { return collectedPatterns; }

// Capacity is kept from call to call.
void zentak::reset_run_state() {
  ClearCollected();
  Tree.clear();
  VTree.clear();
  CTree.clear();
  DFS.clear();
  VDFS.clear();
  item_dic.clear();
  M = 0;
  N = 0;
  L = 0;
  E = 0;
  theta = 0;
  mlim = 0;
  itmset_exists = false;
  start_time = quillex::process_ticks();
}
