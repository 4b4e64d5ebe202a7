// Corvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/corvane/src/corvane.hpp"

void corvane::Corvane::Build_MDD(const std::vector<int>& items) {
  E += items.size();
  Tree.insert(items.data(), items.size(), DFS, engine.control);
}

void corvane::Corvane::Order_tree(int min_freq) { Tree.order(min_freq, DFS); }

void corvane::Corvane::End_build() { Tree.end_build(); }
