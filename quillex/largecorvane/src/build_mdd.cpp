// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#include "quillex/largecorvane/src/build_mdd.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include "quillex/common/child_index.hpp"
#include "quillex/largecorvane/src/utility.hpp"

largecorvane::Trie largecorvane::Tree;
std::vector<largecorvane::Pattern> largecorvane::DFS;

namespace largecorvane {
namespace {

// Per item, the latest arc carrying it on the path being inserted; 0 when it has not
// occurred yet. Entries touched by a sequence are reset after it.
std::vector<std::uint64_t> ancest_map;

// Children of arcs with long sibling chains, found without walking the chain.
quillex::ChildIndex<std::uint64_t> child_index;

// While the trie is built, `link` and `shape` are the child and sibling links.
inline std::uint64_t& chld(std::uint64_t a) { return Tree.link[a]; }
inline std::uint64_t& sibl(std::uint64_t a) { return Tree.arcs[a].shape; }

void index_children(std::uint64_t parent) {
  child_index.start(parent);
  for (std::uint64_t a = chld(parent); a != 0; a = sibl(a)) child_index.add(parent, Tree.arcs[a].item, a);
}

// Inserts code `c` below `last_arc` and returns the arc that represents it. A new child
// goes to the end of the parent's sibling chain.
std::uint64_t Add_arc(int c, std::uint64_t last_arc) {
  const std::size_t x = static_cast<std::size_t>(std::abs(c));
  if (ancest_map.size() < x) ancest_map.resize(DFS.size(), 0);

  std::uint64_t arc = chld(last_arc);
  if (arc == 0) {
    arc = Tree.add(c);
    chld(last_arc) = arc;
  } else if (child_index.has(last_arc)) {
    if (!child_index.find(last_arc, c, arc)) {
      arc = Tree.add(c);
      sibl(child_index.last(last_arc)) = arc;
      child_index.add(last_arc, c, arc);
    }
  } else {
    int steps = 0;
    while (Tree.arcs[arc].item != c) {
      if (sibl(arc) == 0) {
        const std::uint64_t n = Tree.add(c);
        sibl(arc) = n;
        arc = n;
        break;
      }
      arc = sibl(arc);
      ++steps;
    }
    if (steps >= quillex::ChildIndex<std::uint64_t>::kIndexAfter) index_children(last_arc);
  }
  if (ancest_map[x - 1] == 0) ++DFS[x - 1].freq;  // the item's first occurrence in the sequence
  ++Tree.arcs[arc].freq;
  ancest_map[x - 1] = arc;
  return arc;
}

// Removes from the ordered trie the arcs of items below `min_freq`, which no pattern can
// hold, keeping the depth-first order. An arc's children pass to its parent, so siblings may
// then share an item: their subtrees hold different sequences, which the miner counts apart
// all the same. Itemsets keep their bounds: a kept arc in another itemset than its nearest
// kept ancestor opens one, as a line's next kept code does when its opener is dropped.
void drop_infrequent(std::uint64_t min_freq) {
  std::vector<Arc>& arcs = Tree.arcs;
  const std::uint64_t n = arcs.size();
  struct Kept {
    std::uint32_t depth;       // kept arcs on the path root..here
    std::uint32_t itmset;      // original itemset count of the nearest kept arc
    std::uint32_t new_itmset;  // its itemset count once the others are gone
  };
  std::vector<Kept> at(static_cast<std::size_t>(Tree.max_depth) + 1, Kept{0, 0, 0});  // per original depth
  std::uint64_t w = 1;
  std::uint32_t deepest = 0;
  for (std::uint64_t a = 1; a < n; ++a) {
    const Arc arc = arcs[a];
    const std::uint32_t d = depth_of(arc.shape);
    const Kept up = at[d - 1];
    const std::size_t x = static_cast<std::size_t>(std::abs(arc.item)) - 1;
    if (DFS[x].freq < min_freq) {
      at[d] = up;
      continue;
    }
    const std::uint32_t itmset = itmset_of(arc.shape);
    const bool opens = arc.item < 0 || itmset != up.itmset;
    const Kept here{up.depth + 1, itmset, up.new_itmset + (opens ? 1u : 0u)};
    at[d] = here;
    Arc& out = arcs[w++];
    out = arc;
    out.item = opens ? -static_cast<int>(x + 1) : static_cast<int>(x + 1);
    out.shape = here.depth | static_cast<std::uint64_t>(here.new_itmset) << 32;
    if (here.depth > deepest) deepest = here.depth;
  }
  arcs.resize(w);
  Tree.link.resize(w);
  Tree.max_depth = deepest;
}

}  // namespace
}  // namespace largecorvane

void largecorvane::Trie::reserve(std::uint64_t n) {
  try {
    arcs.reserve(n);
    link.reserve(n);
  } catch (const std::bad_alloc&) {  // the arrays grow as arcs come instead
  } catch (const std::length_error&) {
  }
}

void largecorvane::Build_MDD(const std::vector<int>& items) {
  std::uint64_t last_arc = 0;
  for (int c : items) {
    ++E;
    last_arc = Add_arc(c, last_arc);
  }
  for (int c : items) ancest_map[static_cast<std::size_t>(std::abs(c)) - 1] = 0;
}

void largecorvane::Order_tree(std::uint64_t min_freq) {
  const std::uint64_t n = Tree.size();
  std::vector<Arc>& arcs = Tree.arcs;
  std::vector<std::uint64_t>& link = Tree.link;
  Tree.max_depth = 0;
  if (n == 0) return;

  // Number the arcs in depth-first order, children in chain order: every subtree then
  // occupies one run of indices, each arc directly followed by its first child. An arc's
  // links are read once, when it is numbered; its new index then takes the place of its
  // child link, and its depth and itemset count that of its sibling link.
  {
    struct Visit {
      std::uint64_t arc;
      std::uint32_t depth;
      std::uint32_t parent_itmset;
    };
    std::vector<Visit> stack{{0, 0, 0}};
    std::uint64_t next = 0;
    while (!stack.empty()) {
      const Visit v = stack.back();
      stack.pop_back();
      Arc& arc = arcs[v.arc];
      const std::uint32_t itmset = v.parent_itmset + (arc.item < 0 ? 1u : 0u);
      if (arc.shape != 0) stack.push_back({arc.shape, v.depth, v.parent_itmset});
      if (link[v.arc] != 0) stack.push_back({link[v.arc], v.depth + 1, itmset});
      if (v.depth > Tree.max_depth) Tree.max_depth = v.depth;
      link[v.arc] = next++;
      arc.shape = v.depth | static_cast<std::uint64_t>(itmset) << 32;
    }
  }
  // Apply the permutation in place, following its cycles; `link` ends as the identity.
  for (std::uint64_t i = 0; i < n; ++i) {
    while (link[i] != i) {
      const std::uint64_t j = link[i];
      std::swap(arcs[i], arcs[j]);
      std::swap(link[i], link[j]);
    }
  }
  drop_infrequent(min_freq);
  // Same-item ancestors, along the path to each arc in turn: per item, its deepest arc on
  // the path, with what each path entry replaced so that leaving a subtree restores it.
  {
    struct OnPath {
      std::size_t item;
      std::uint64_t replaced;
    };
    std::vector<std::uint64_t> last(DFS.size(), 0);
    std::vector<OnPath> path;  // path[d - 1]: the arc at depth d
    link[0] = 0;
    arcs[0].anct_itmset = 0;
    for (std::uint64_t a = 1; a < n; ++a) {
      const std::uint32_t d = depth_of(arcs[a].shape);
      while (path.size() >= d) {
        last[path.back().item] = path.back().replaced;
        path.pop_back();
      }
      const std::size_t x = static_cast<std::size_t>(std::abs(arcs[a].item)) - 1;
      link[a] = last[x];
      arcs[a].anct_itmset = itmset_of(arcs[last[x]].shape);
      path.push_back({x, last[x]});
      last[x] = a;
    }
  }
  // Start points of the 1-item patterns that can be extended: the first occurrences of their
  // item on each path, where something follows.
  std::vector<std::uint64_t> count(DFS.size(), 0);
  auto first_with_children = [&](std::uint64_t a) {
    return link[a] == 0 && a + 1 < n && depth_of(arcs[a + 1].shape) > depth_of(arcs[a].shape);
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint64_t a = 1; a < n; ++a) {
      if (!first_with_children(a)) continue;
      const std::size_t x = static_cast<std::size_t>(std::abs(arcs[a].item)) - 1;
      if (DFS[x].freq < min_freq) continue;
      if (pass == 0) {
        ++count[x];
      } else {
        DFS[x].str_pnt.push_back(a);
      }
    }
    if (pass == 0) {
      for (std::size_t x = 0; x < DFS.size(); ++x) DFS[x].str_pnt.reserve(count[x]);
    }
  }
  // Every arc left is a frequent item's: the walk reads its rank from the arc.
  std::vector<int> rank(DFS.size(), 0);
  const std::vector<std::uint32_t> order = frequent_order(min_freq);
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<int>(r) + 1;
  for (std::uint64_t a = 1; a < n; ++a) {
    const int code = arcs[a].item;
    arcs[a].item = code < 0 ? -rank[static_cast<std::size_t>(-code) - 1] : rank[static_cast<std::size_t>(code) - 1];
  }
}

std::vector<std::uint32_t> largecorvane::frequent_order(std::uint64_t min_freq) {
  std::vector<std::uint32_t> order;
  for (std::size_t d = 0; d < DFS.size(); ++d) {
    if (DFS[d].freq >= min_freq) order.push_back(static_cast<std::uint32_t>(d));
  }
  std::sort(order.begin(), order.end(),
            [](std::uint32_t a, std::uint32_t b) { return DFS[a].seq[0] > DFS[b].seq[0]; });
  return order;
}

void largecorvane::End_build() { child_index.release(); }
