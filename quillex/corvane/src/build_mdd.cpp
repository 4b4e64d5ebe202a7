// Corvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/corvane/src/build_mdd.hpp"

#include "quillex/corvane/src/utility.hpp"

corvane::Trie corvane::Tree;
std::vector<corvane::Pattern> corvane::DFS;

void corvane::Build_MDD(const std::vector<int>& items) {
  E += items.size();
  Tree.insert(items.data(), items.size(), DFS);
}

void corvane::Order_tree(int min_freq) { Tree.order(min_freq, DFS); }

void corvane::End_build() { Tree.end_build(); }
