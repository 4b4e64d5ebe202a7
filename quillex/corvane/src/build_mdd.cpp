// Corvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/corvane/src/build_mdd.hpp"

#include <cstdlib>
#include <utility>

#include "quillex/common/child_index.hpp"
#include "quillex/common/release.hpp"
#include "quillex/corvane/src/utility.hpp"

std::vector<corvane::Arc> corvane::Tree;
std::vector<corvane::Pattern> corvane::DFS;

namespace corvane {
namespace {

// Per item, the latest arc carrying it on the path being inserted; 0 when it has not
// occurred yet. Entries touched by a sequence are reset after it, so the table is never
// cleared as a whole.
std::vector<int> ancest_map;

// Children of arcs with long sibling chains, found without walking the chain.
quillex::ChildIndex<int> child_index;

int new_arc(int c, int itmset, int anct) {
  Tree.emplace_back(c, itmset, anct);
  const int n = static_cast<int>(Tree.size()) - 1;
  if (anct == 0) DFS[std::abs(c) - 1].str_pnt.push_back(n);
  return n;
}

void index_children(int parent) {
  child_index.start(parent);
  for (int a = Tree[parent].chld; a != -1; a = Tree[a].sibl) child_index.add(parent, Tree[a].item, a);
}

// Inserts code `c` below `last_arc` and returns the arc that represents it. A new child
// goes to the end of the parent's sibling chain.
int Add_arc(int c, int last_arc, int& itmset) {
  const int x = std::abs(c);
  const int anct = ancest_map[x - 1];
  if (c < 0) ++itmset;

  int arc = Tree[last_arc].chld;
  if (arc == -1) {
    arc = new_arc(c, itmset, anct);
    Tree[last_arc].chld = arc;
  } else if (child_index.has(last_arc)) {
    if (!child_index.find(last_arc, c, arc)) {
      arc = new_arc(c, itmset, anct);
      Tree[child_index.last(last_arc)].sibl = arc;
      child_index.add(last_arc, c, arc);
    }
  } else {
    int steps = 0;
    while (Tree[arc].item != c) {
      if (Tree[arc].sibl == -1) {
        const int n = new_arc(c, itmset, anct);
        Tree[arc].sibl = n;
        arc = n;
        break;
      }
      arc = Tree[arc].sibl;
      ++steps;
    }
    if (steps >= quillex::ChildIndex<int>::kIndexAfter) index_children(last_arc);
  }
  if (anct == 0) ++DFS[x - 1].freq;
  ++Tree[arc].freq;
  ancest_map[x - 1] = arc;
  return arc;
}

}  // namespace
}  // namespace corvane

void corvane::Build_MDD(std::vector<int>& items) {
  if (items.empty()) return;
  if (ancest_map.size() < DFS.size()) ancest_map.resize(DFS.size(), 0);
  int last_arc = 0;
  int itmset = 0;
  for (int c : items) {
    ++E;
    last_arc = Add_arc(c, last_arc, itmset);
  }
  for (int c : items) ancest_map[std::abs(c) - 1] = 0;
}

void corvane::Order_tree() {
  const std::size_t n = Tree.size();
  if (n < 2) return;
  // Number the arcs in depth-first order, children in chain order: every subtree then
  // occupies one run of indices, children follow their parent and siblings come later.
  std::vector<int> new_index(n);
  {
    std::vector<int> stack{0};
    int next = 0;
    while (!stack.empty()) {
      const int a = stack.back();
      stack.pop_back();
      new_index[a] = next++;
      if (Tree[a].sibl != -1) stack.push_back(Tree[a].sibl);
      if (Tree[a].chld != -1) stack.push_back(Tree[a].chld);
    }
  }
  for (Arc& arc : Tree) {
    if (arc.chld != -1) arc.chld = new_index[arc.chld];
    if (arc.sibl != -1) arc.sibl = new_index[arc.sibl];
    arc.anct = new_index[arc.anct];
  }
  for (Pattern& p : DFS) {
    for (int& a : p.str_pnt) a = new_index[a];
  }
  // Apply the permutation in place, following its cycles.
  for (std::size_t i = 0; i < n; ++i) {
    while (new_index[i] != static_cast<int>(i)) {
      const int j = new_index[i];
      std::swap(Tree[i], Tree[j]);
      std::swap(new_index[i], new_index[j]);
    }
  }
}

void corvane::End_build() {
  quillex::release(ancest_map);
  child_index.release();
}
