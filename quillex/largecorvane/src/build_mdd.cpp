// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/largecorvane/src/largecorvane.hpp"

void largecorvane::LargeCorvane::Build_MDD(const int* items, std::size_t n) {
  E += n;
  Tree.insert(items, n, DFS, engine.control);
}

void largecorvane::LargeCorvane::Order_tree(std::uint64_t min_freq) { Tree.order(min_freq, DFS); }

void largecorvane::LargeCorvane::End_build() { Tree.end_build(); }
