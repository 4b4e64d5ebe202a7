// LargeZentak variant: the hybrid trie (arcs above the cut depth, remainder vectors below) and
// the pattern records that point into it.
#pragma once

#include <cstdint>
#include <vector>

namespace largezentak {

/// @brief One node of the prefix tree; `Tree[0]` is the root and carries no item.
struct Arc {
  std::uint64_t chld = 0;  ///< first child in `Tree` (0: none); a `CTree` index when itmset < 0
  std::uint64_t sibl = 0;  ///< next sibling in `Tree` (0: last)
  std::uint64_t freq = 0;  ///< sequences whose arc part passes through or ends here
  std::uint64_t anct = 0;  ///< nearest arc above with the same item number (0: none)
  int itmset = 0;          ///< itemset number from 1; stored negated once a remainder hangs here
  int item = 0;            ///< the item code with its sign

  Arc() = default;
  Arc(int item_, int itmset_, std::uint64_t anct_) : anct(anct_), itmset(itmset_), item(item_) {}
};

/// @brief The first remainder stored below an arc, heading the chain of later ones.
struct CArc {
  std::vector<int> seq;               ///< the remainder's codes
  std::vector<std::uint64_t> ancest;  ///< arcs of the owning arc's root path, root side first
  std::uint64_t head = 0;             ///< 1 + `VTree` index of the newest later remainder; 0: none
};

/// @brief A later remainder below the same arc.
struct VArc {
  std::uint64_t sibl = 0;  ///< 1 + `VTree` index of the remainder added before it; 0: end
  std::vector<int> seq;    ///< the remainder's codes

  VArc() = default;
  VArc(std::uint64_t sibl_, std::vector<int>&& seq_) : sibl(sibl_), seq(std::move(seq_)) {}
};

/// @brief A pattern with the arcs at which its last item is first matched.
struct Pattern {
  std::vector<int> seq;                ///< the pattern's codes
  std::vector<std::uint64_t> str_pnt;  ///< start arcs
  std::vector<int> list;               ///< candidate extensions: -k new itemset, +k same itemset
  std::uint64_t freq = 0;              ///< support

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

/// @brief The matches of a pattern that lie inside stored remainders.
struct VPattern {
  std::uint64_t ass_patt = 0;         ///< index in `DFS` of the pattern this record belongs to
  std::vector<int> str_pnt;           ///< ±(p+1): match at p, negative in a CArc, positive in a VArc
  std::vector<std::uint64_t> seq_ID;  ///< the remainder's `CTree` or `VTree` index
};

extern std::vector<Arc> Tree;
extern std::vector<CArc> CTree;
extern std::vector<VArc> VTree;
/// @brief Patterns waiting to be extended; after loading, entry k-1 is item k.
extern std::vector<Pattern> DFS;
/// @brief Remainder matches of patterns waiting in `DFS`, `ass_patt` increasing upwards.
extern std::vector<VPattern> VDFS;

/// @brief Sizes the builder's per-item working tables for `L` items; call before the first
/// `Build_MDD` of a load.
void Prepare_build();

/// @brief Releases the builder's working tables once the last sequence is inserted.
void Finish_build();

/**
 * @brief Inserts one sequence.
 * @param items the arc part: non-empty, first code negative
 * @param items_lim the remainder, possibly empty; its storage is taken over
 */
void Build_MDD(std::vector<int>& items, std::vector<int>& items_lim);

/**
 * @brief Finds or creates the arc for `item` below `last_arc`.
 * @param item the code
 * @param last_arc the parent arc
 * @param itmset the running itemset counter, advanced by a negative code
 * @param ancest_map item number - 1 -> last arc of that item on the path so far
 * @return the arc's index
 */
std::uint64_t Add_arc(int item, std::uint64_t last_arc, int& itmset,
                      std::vector<std::uint64_t>& ancest_map);

/**
 * @brief Stores a remainder below `last_arc`, as its `CArc` or as a new link of its chain.
 * @param items_lim the remainder; its storage is taken over
 * @param ancest item number - 1 -> last arc of that item on the arc path
 * @param path the arcs of the arc path, root side first
 * @param last_arc the last arc of the arc part
 * @param itmset the itemset counter after the arc part
 */
void Add_vec(std::vector<int>& items_lim, std::vector<std::uint64_t>& ancest,
             const std::vector<std::uint64_t>& path, std::uint64_t last_arc, int itmset);

}  // namespace largezentak
