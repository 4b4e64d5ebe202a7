// The hybrid-trie family: inserting sequences into the trie.
#pragma once

#include <cstdlib>

#include "quillex/hybrid/family.hpp"
#include "quillex/common/release.hpp"

namespace quillex::hybrid_trie {

/// @brief Index of the per-item tables for a code: item number - 1.
inline std::size_t item_index(int code) { return static_cast<std::size_t>(std::abs(code)) - 1; }

template <typename Traits>
void HybridTrie<Traits>::Prepare_build() {
  ancest_map.assign(L, 0);
  child_index.release();
  counted.assign(L, 0);
  // Zero matches the fresh entries of `counted`; Add_vec increments before using the stamp, so the
  // first remainder gets 1 and no item looks already credited.
  counted_stamp = 0;
  path.clear();
}

template <typename Traits>
void HybridTrie<Traits>::Finish_build() {
  release(ancest_map, counted, path);
  child_index.release();
}

template <typename Traits>
void HybridTrie<Traits>::Build_MDD(const int* items, std::size_t n_items, const int* rest, std::size_t n_rest) {
  path.clear();
  Index last_arc = 0;
  int itmset = 0;
  for (std::size_t i = 0; i < n_items; ++i) {
    last_arc = Add_arc(items[i], last_arc, itmset, ancest_map);
    path.push_back(last_arc);
  }
  if (n_rest != 0) Add_vec(rest, n_rest, ancest_map, path, last_arc, itmset);
  // This runs after Add_vec, which still reads these entries. An item repeated on the path is
  // simply zeroed twice.
  for (Index arc : path) ancest_map[item_index(Tree[arc].item)] = 0;
}

template <typename Traits>
inline auto HybridTrie<Traits>::Add_arc(int item, Index last_arc, int& itmset, std::vector<Index>& ancest_map) -> Index {
  const std::size_t k = item_index(item);
  const Index anct = ancest_map[k];
  // Counted before any arc is created, so codes -1, 2, -3 give their arcs itemsets 1, 1 and 2.
  if (item < 0) ++itmset;
  auto new_arc = [&] {
    Tree.emplace_back(item, itmset, anct);
    const Index added = static_cast<Index>(Tree.size() - 1);
    if (anct == 0) DFS[k].str_pnt.push_back(added);
    return added;
  };
  Index last_sibl = Tree[last_arc].chld;
  if (last_sibl == 0) {
    // Creating an arc can reallocate `Tree`, so the index is taken first and `Tree[last_arc]` is
    // looked up again afterwards.
    last_sibl = new_arc();
    Tree[last_arc].chld = last_sibl;
  } else if (child_index.has(last_arc)) {
    // A wide arc (the root of a sparse database has one child per item): no chain walk.
    if (!child_index.find(last_arc, item, last_sibl)) {
      last_sibl = new_arc();
      // The sibling chain is kept complete even for indexed arcs.
      Tree[child_index.last(last_arc)].sibl = last_sibl;
      child_index.add(last_arc, item, last_sibl);
    }
  } else {
    int steps = 0;
    while (Tree[last_sibl].item != item) {
      if (Tree[last_sibl].sibl == 0) {
        const Index added = new_arc();
        Tree[last_sibl].sibl = added;
        last_sibl = added;
        break;
      }
      last_sibl = Tree[last_sibl].sibl;
      ++steps;
    }
    // A new arc is already linked here, so the rebuild from the chain indexes it too.
    if (steps >= ChildIndex<Index>::kIndexAfter) {
      child_index.start(last_arc);
      for (Index a = Tree[last_arc].chld; a != 0; a = Tree[a].sibl) child_index.add(last_arc, Tree[a].item, a);
    }
  }
  // A nonzero `anct` means this sequence already counted the item, so its support rises once per
  // sequence, whereas the arc's own count rises on each pass.
  if (anct == 0) ++DFS[k].freq;
  ++Tree[last_sibl].freq;
  ancest_map[k] = last_sibl;
  return last_sibl;
}

template <typename Traits>
void HybridTrie<Traits>::Add_vec(const int* rest, std::size_t len, std::vector<Index>& ancest,
                                 const std::vector<Index>& path, Index last_arc, int itmset) {
  const std::size_t at = codes.size();
  const std::uint64_t stamp = ++counted_stamp;
  // Every sequence below one arc shares the arc path, so `ancest` describes the stored
  // chain as well as the new remainder. Items on the path are reached through their arcs.
  for (std::size_t i = 0; i < len; ++i) {
    const std::size_t k = item_index(rest[i]);
    if (ancest[k] != 0 || counted[k] == stamp) continue;
    // With 10 codes stored and a remainder -3, 5, 3, positions 11 and 12 are pushed; the second 3
    // is skipped. A last code gains support but no position, as nothing follows it.
    if (i + 1 < len) VDFS[k].at.push_back(at + i + 1);
    ++DFS[k].freq;
    counted[k] = stamp;
  }
  codes.insert(codes.end(), rest, rest + len);
  codes.push_back(0);
  if (Tree[last_arc].itmset > 0) {
    const Index id = static_cast<Index>(CTree.size());
    CTree.emplace_back();
    CArc& carc = CTree.back();
    carc.at = at;
    carc.ancest = path;
    // From here `chld` indexes `CTree` instead of `Tree`, and the negated itemset number marks
    // that. The arc must have no child arcs, or their link would be lost.
    Tree[last_arc].chld = id;
    Tree[last_arc].itmset = -itmset;
  } else {
    CArc& carc = CTree[Tree[last_arc].chld];
    VTree.emplace_back(carc.head, at);
    // Heads are positions plus one, so the first link is 1; the new link took the old head,
    // putting the newest remainder first.
    carc.head = static_cast<Index>(VTree.size());
  }
}

}  // namespace quillex::hybrid_trie
