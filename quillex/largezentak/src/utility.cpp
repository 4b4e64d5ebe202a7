// LargeZentak variant: run state, timing and pattern output.
#include "quillex/largezentak/src/utility.hpp"

#include "quillex/largezentak/src/build_mdd.hpp"
#include "quillex/largezentak/src/load_inst.hpp"

// Holds the state of a single run as namespace variables that the loader and the trie builder
// share. `reset_run_state` has to come before each load, because the loader appends to `Tree` and
// `DFS` and only raises `M` without clearing it first. It also sets the start time that the loader
// hands to the time guard.
std::uint32_t largezentak::time_limit = 36000;
bool largezentak::pre_pro = true;
bool largezentak::b_disp = false;
bool largezentak::b_write = false;
std::string largezentak::out_file;

std::uint64_t largezentak::N = 0;
std::uint32_t largezentak::M = 0;
std::uint32_t largezentak::L = 0;
std::uint64_t largezentak::E = 0;
std::uint64_t largezentak::theta = 0;
std::uint32_t largezentak::mlim = 0;
bool largezentak::itmset_exists = false;
std::int64_t largezentak::start_time = 0;

quillex::PatternWriter largezentak::writer;
quillex::TimeGuard largezentak::time_guard;

std::vector<std::vector<int>> largezentak::collectedPatterns;

// Single precision: near 36000 seconds neighbouring values lie about 0.004 s apart, so the limit
// test is no finer.
float largezentak::give_time(std::int64_t ticks) { return static_cast<float>(ticks) / 1000000.0f; }

bool largezentak::time_up() {
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<float>(time_limit);
}

void largezentak::Out_patt(std::vector<int>& seq, std::uint64_t freq) { writer.write(seq, freq); }

void largezentak::ClearCollected() { collectedPatterns.clear(); }

std::vector<std::vector<int>>& largezentak::GetCollected() { return collectedPatterns; }

// Capacity is kept from call to call.
void largezentak::reset_run_state() {
  ClearCollected();
  Tree.clear();
  VTree.clear();
  CTree.clear();
  // Item k is found at `DFS[k-1]`, so a leftover entry would shift every new one.
  DFS.clear();
  VDFS.clear();
  item_dic.clear();
  M = 0;
  N = 0;
  L = 0;
  E = 0;
  theta = 0;
  mlim = 0;
  // A leftover true would double the per-depth factor by which `Preprocess` chooses the cut depth.
  itmset_exists = false;
  start_time = quillex::process_ticks();
}
