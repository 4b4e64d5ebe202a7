// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/largecorvane/src/build_mdd.hpp"

#include <cstdlib>

#include "quillex/largecorvane/src/utility.hpp"

std::vector<largecorvane::Arc> largecorvane::Tree;
std::vector<largecorvane::Pattern> largecorvane::DFS;

namespace largecorvane {
namespace {

// Per item, the latest arc carrying it on the path being inserted; 0 when it has not
// occurred yet. Entries touched by a sequence are reset after it.
std::vector<std::uint64_t> ancest_map;

std::uint64_t Add_arc(int c, std::uint64_t last_arc, int& itmset) {
  const std::size_t x = static_cast<std::size_t>(std::abs(c));
  if (x > DFS.size()) {
    // Grown geometrically: items often first appear in increasing order.
    if (x > DFS.capacity()) DFS.reserve(x > 2 * DFS.capacity() ? x : 2 * DFS.capacity());
    while (DFS.size() < x) DFS.emplace_back(-static_cast<int>(DFS.size() + 1));
  }
  if (ancest_map.size() < x) ancest_map.resize(DFS.size(), 0);
  const std::uint64_t anct = ancest_map[x - 1];
  if (c < 0) ++itmset;

  std::uint64_t arc = Tree[last_arc].chld;
  if (arc == 0) {
    Tree.emplace_back(c, itmset, anct);
    arc = Tree.size() - 1;
    Tree[last_arc].chld = arc;
    if (anct == 0) DFS[x - 1].str_pnt.push_back(arc);
  } else {
    while (Tree[arc].item != c) {
      if (Tree[arc].sibl == 0) {
        Tree.emplace_back(c, itmset, anct);
        const std::uint64_t n = Tree.size() - 1;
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
