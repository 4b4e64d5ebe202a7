// Corvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/corvane/src/build_mdd.hpp"

#include <cstdlib>

#include "quillex/corvane/src/utility.hpp"

std::vector<corvane::Arc> corvane::Tree;
std::vector<corvane::Pattern> corvane::DFS;

namespace corvane {
namespace {

// Per item, the latest arc carrying it on the path being inserted; 0 when it has not
// occurred yet. Entries touched by a sequence are reset after it, so the table is never
// cleared as a whole.
std::vector<int> ancest_map;

// Inserts code `c` below `last_arc` and returns the arc that represents it.
int Add_arc(int c, int last_arc, int& itmset) {
  const int x = std::abs(c);
  const int anct = ancest_map[x - 1];
  if (c < 0) ++itmset;

  int arc = Tree[last_arc].chld;
  if (arc == -1) {
    Tree.emplace_back(c, itmset, anct);
    arc = static_cast<int>(Tree.size()) - 1;
    Tree[last_arc].chld = arc;
    if (anct == 0) DFS[x - 1].str_pnt.push_back(arc);
  } else {
    while (Tree[arc].item != c) {
      if (Tree[arc].sibl == -1) {
        Tree.emplace_back(c, itmset, anct);
        const int n = static_cast<int>(Tree.size()) - 1;
        Tree[arc].sibl = n;
        arc = n;
        if (anct == 0) DFS[x - 1].str_pnt.push_back(arc);
        break;
      }
      arc = Tree[arc].sibl;
    }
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

void corvane::End_build() { std::vector<int>().swap(ancest_map); }
