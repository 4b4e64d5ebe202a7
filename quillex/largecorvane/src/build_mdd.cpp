// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/largecorvane/src/build_mdd.hpp"

#include "quillex/largecorvane/src/utility.hpp"

largecorvane::Trie largecorvane::Tree;
std::vector<largecorvane::Pattern> largecorvane::DFS;

void largecorvane::Build_MDD(const int* items, std::size_t n) {
  E += n;
  Tree.insert(items, n, DFS);
}

void largecorvane::Order_tree(std::uint64_t min_freq) { Tree.order(min_freq, DFS); }

void largecorvane::End_build() { Tree.end_build(); }
