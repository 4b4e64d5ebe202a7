// LargeZentak variant: the hybrid trie (arcs above the cut depth, remainder vectors below) and
// the pattern records that point into it.
#include "quillex/largezentak/src/build_mdd.hpp"

#include <cstdlib>

#include "quillex/largezentak/src/utility.hpp"

std::vector<largezentak::Arc> largezentak::Tree;
std::vector<largezentak::CArc> largezentak::CTree;
std::vector<largezentak::VArc> largezentak::VTree;
std::vector<largezentak::Pattern> largezentak::DFS;
std::vector<largezentak::VPattern> largezentak::VDFS;

namespace largezentak {
namespace {

// Item number - 1 -> last arc of that item on the path being built. Kept all zero between
// sequences by clearing only the path's entries, so a sequence costs its length, not L.
std::vector<std::uint64_t> ancest_map;
std::vector<std::uint64_t> path;
// Item number - 1 -> stamp of the last remainder that credited the item.
std::vector<std::uint64_t> counted;
std::uint64_t counted_stamp = 0;

inline std::uint64_t item_index(int code) {
  return static_cast<std::uint64_t>(std::abs(code)) - 1;
}

}  // namespace
}  // namespace largezentak

void largezentak::Prepare_build() {
  ancest_map.assign(L, 0);
  counted.assign(L, 0);
  counted_stamp = 0;
  path.clear();
}

void largezentak::Finish_build() {
  std::vector<std::uint64_t>().swap(ancest_map);
  std::vector<std::uint64_t>().swap(counted);
  std::vector<std::uint64_t>().swap(path);
}

void largezentak::Build_MDD(std::vector<int>& items, std::vector<int>& items_lim) {
  path.clear();
  std::uint64_t last_arc = 0;
  int itmset = 0;
  for (int code : items) {
    last_arc = Add_arc(code, last_arc, itmset, ancest_map);
    path.push_back(last_arc);
  }
  if (!items_lim.empty()) Add_vec(items_lim, ancest_map, path, last_arc, itmset);
  for (std::uint64_t arc : path) ancest_map[item_index(Tree[arc].item)] = 0;
}

std::uint64_t largezentak::Add_arc(int item, std::uint64_t last_arc, int& itmset,
                              std::vector<std::uint64_t>& ancest_map) {
  const std::uint64_t k = item_index(item);
  const std::uint64_t anct = ancest_map[k];
  if (item < 0) ++itmset;
  std::uint64_t last_sibl = Tree[last_arc].chld;
  if (last_sibl == 0) {
    Tree.emplace_back(item, itmset, anct);
    last_sibl = static_cast<std::uint64_t>(Tree.size() - 1);
    Tree[last_arc].chld = last_sibl;
    if (anct == 0) DFS[k].str_pnt.push_back(last_sibl);
  } else {
    while (Tree[last_sibl].item != item) {
      if (Tree[last_sibl].sibl == 0) {
        Tree.emplace_back(item, itmset, anct);
        const std::uint64_t added = static_cast<std::uint64_t>(Tree.size() - 1);
        Tree[last_sibl].sibl = added;
        last_sibl = added;
        if (anct == 0) DFS[k].str_pnt.push_back(last_sibl);
        break;
      }
      last_sibl = Tree[last_sibl].sibl;
    }
  }
  if (anct == 0) ++DFS[k].freq;
  ++Tree[last_sibl].freq;
  ancest_map[k] = last_sibl;
  return last_sibl;
}

void largezentak::Add_vec(std::vector<int>& items_lim, std::vector<std::uint64_t>& ancest,
                     const std::vector<std::uint64_t>& path, std::uint64_t last_arc, int itmset) {
  items_lim.shrink_to_fit();
  const std::size_t len = items_lim.size();
  const std::uint64_t stamp = ++counted_stamp;
  // Every sequence below one arc shares the arc path, so `ancest` describes the stored
  // chain as well as the new remainder. Items on the path are reached through their arcs.
  auto credit = [&](int sign, std::uint64_t id) {
    for (std::size_t i = 0; i < len; ++i) {
      const std::uint64_t k = item_index(items_lim[i]);
      if (ancest[k] != 0 || counted[k] == stamp) continue;
      if (i + 1 < len) {
        VDFS[k].str_pnt.push_back(sign * static_cast<int>(i + 1));
        VDFS[k].seq_ID.push_back(id);
      }
      ++DFS[k].freq;
      counted[k] = stamp;
    }
  };
  if (Tree[last_arc].itmset > 0) {
    const std::uint64_t id = static_cast<std::uint64_t>(CTree.size());
    credit(-1, id);
    CTree.emplace_back();
    CArc& carc = CTree.back();
    carc.seq = std::move(items_lim);
    carc.ancest = path;
    Tree[last_arc].chld = id;
    Tree[last_arc].itmset = -itmset;
  } else {
    CArc& carc = CTree[Tree[last_arc].chld];
    credit(1, static_cast<std::uint64_t>(VTree.size()));
    VTree.emplace_back(carc.head, std::move(items_lim));
    carc.head = static_cast<std::uint64_t>(VTree.size());
  }
}
