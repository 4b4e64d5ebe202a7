// The hybrid-trie family: run state, timing and pattern output.
#pragma once

#include "quillex/hybrid/family.hpp"
#include "quillex/common/release.hpp"

namespace quillex::hybrid_trie {

template <typename Traits>
float HybridTrie<Traits>::give_time(std::int64_t ticks) const {
  // 2,500,000 ticks give 2.5.
  return static_cast<float>(ticks) / 1000000.0f;
}

template <typename Traits>
bool HybridTrie<Traits>::time_up() {
  if (engine.cancelled()) return true;
  // The elapsed ticks are read only once the guard says the limit may be reached; hitting it
  // exactly counts as up.
  return time_guard.may_be_reached() && give_time(time_guard.elapsed_ticks()) >= static_cast<float>(time_limit);
}

template <typename Traits>
void HybridTrie<Traits>::Out_patt(std::vector<int>& seq, OutSupport freq) {
  writer.write(seq, freq);
}

template <typename Traits>
void HybridTrie<Traits>::ClearCollected() {
  collectedPatterns.clear();
}

// Hands out the member itself, so a later ClearCollected or reset_run_state empties what the
// caller sees.
template <typename Traits>
std::vector<std::vector<int>>& HybridTrie<Traits>::GetCollected() {
  return collectedPatterns;
}

template <typename Traits>
void HybridTrie<Traits>::reset_run_state() {
  ClearCollected();
  // Cleared together because they index one another: CArc::head points into VTree, ass_patt into
  // DFS.
  clear_all(Tree, VTree, CTree, codes, DFS, VDFS, item_dic);
  zero(M, N, L, E, theta, mlim, itmset_exists);
  // Taken last, so the clearing above is not counted.
  start_time = process_ticks();
}

}  // namespace quillex::hybrid_trie
