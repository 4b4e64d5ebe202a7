// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/largecorvane/src/build_mdd.hpp"

#include <cstdlib>
#include <utility>

#include "quillex/common/child_index.hpp"
#include "quillex/largecorvane/src/utility.hpp"

std::vector<largecorvane::Arc> largecorvane::Tree;
std::vector<largecorvane::Pattern> largecorvane::DFS;

namespace largecorvane {
namespace {

// Per item, the latest arc carrying it on the path being inserted; 0 when it has not
// occurred yet. Entries touched by a sequence are reset after it.
std::vector<std::uint64_t> ancest_map;

// Children of arcs with long sibling chains, found without walking the chain.
quillex::ChildIndex<std::uint64_t> child_index;

std::uint64_t new_arc(int c, int itmset, std::uint64_t anct) {
  Tree.emplace_back(c, itmset, anct);
  const std::uint64_t n = Tree.size() - 1;
  if (anct == 0) DFS[static_cast<std::size_t>(std::abs(c)) - 1].str_pnt.push_back(n);
  return n;
}

void index_children(std::uint64_t parent) {
  child_index.start(parent);
  for (std::uint64_t a = Tree[parent].chld; a != 0; a = Tree[a].sibl) {
    child_index.add(parent, Tree[a].item, a);
  }
}

// Inserts code `c` below `last_arc` and returns the arc that represents it. A new child
// goes to the end of the parent's sibling chain.
std::uint64_t Add_arc(int c, std::uint64_t last_arc, int& itmset) {
  const std::size_t x = static_cast<std::size_t>(std::abs(c));
  if (ancest_map.size() < x) ancest_map.resize(DFS.size(), 0);
  const std::uint64_t anct = ancest_map[x - 1];
  if (c < 0) ++itmset;

  std::uint64_t arc = Tree[last_arc].chld;
  if (arc == 0) {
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
      if (Tree[arc].sibl == 0) {
        const std::uint64_t n = new_arc(c, itmset, anct);
        Tree[arc].sibl = n;
        arc = n;
        break;
      }
      arc = Tree[arc].sibl;
      ++steps;
    }
    if (steps >= quillex::ChildIndex<std::uint64_t>::kIndexAfter) index_children(last_arc);
  }
  if (anct == 0) ++DFS[x - 1].freq;
  ++Tree[arc].freq;
  ancest_map[x - 1] = arc;
  return arc;
}

}  // namespace
}  // namespace largecorvane

void largecorvane::Build_MDD(const std::vector<int>& items) {
  std::uint64_t last_arc = 0;
  int itmset = 0;
  for (int c : items) {
    ++E;
    last_arc = Add_arc(c, last_arc, itmset);
  }
  for (int c : items) ancest_map[static_cast<std::size_t>(std::abs(c)) - 1] = 0;
}

void largecorvane::Order_tree() {
  const std::size_t n = Tree.size();
  if (n < 2) return;
  // Number the arcs in depth-first order, children in chain order: every subtree then
  // occupies one run of indices, children follow their parent and siblings come later.
  std::vector<std::uint64_t> new_index(n);
  {
    std::vector<std::uint64_t> stack{0};
    std::uint64_t next = 0;
    while (!stack.empty()) {
      const std::uint64_t a = stack.back();
      stack.pop_back();
      new_index[a] = next++;
      if (Tree[a].sibl != 0) stack.push_back(Tree[a].sibl);
      if (Tree[a].chld != 0) stack.push_back(Tree[a].chld);
    }
  }
  for (Arc& arc : Tree) {
    arc.chld = new_index[arc.chld];  // the root keeps index 0, so 0 still means none
    arc.sibl = new_index[arc.sibl];
    arc.anct = new_index[arc.anct];
  }
  for (Pattern& p : DFS) {
    for (std::uint64_t& a : p.str_pnt) a = new_index[a];
  }
  // Apply the permutation in place, following its cycles.
  for (std::size_t i = 0; i < n; ++i) {
    while (new_index[i] != i) {
      const std::uint64_t j = new_index[i];
      std::swap(Tree[i], Tree[j]);
      std::swap(new_index[i], new_index[j]);
    }
  }
}

void largecorvane::End_build() { child_index.release(); }
