// LargeCorvane variant: the trie of the database (the MDD) and its pattern records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace largecorvane {

/// @brief One trie arc, the edge into one node. Links are indices into `Tree`; 0 (the
/// root, never anyone's child or sibling) means none.
struct Arc {
  std::uint64_t chld = 0;  ///< first child arc
  std::uint64_t sibl = 0;  ///< next sibling arc
  std::uint64_t freq = 0;  ///< sequences whose codes begin with the path root..this arc
  std::uint64_t anct = 0;  ///< nearest proper ancestor carrying the same item; 0 for none
  int itmset = 0;          ///< negative codes on the path root..this arc, this arc included
  int item = 0;            ///< the code, sign included

  Arc() = default;
  Arc(int item_, int itmset_, std::uint64_t anct_) : anct(anct_), itmset(itmset_), item(item_) {}
};

/// @brief Signed extension candidates (-x: new itemset, +x: same itemset), shared by the
/// patterns they were computed for.
using CandidateList = std::shared_ptr<const std::vector<int>>;

/// @brief A pattern with its start points in the trie.
struct Pattern {
  std::vector<int> seq;               ///< the pattern's codes; the first is negative
  std::vector<std::uint64_t> str_pnt;  ///< arcs where the last code is matched
  CandidateList list;                 ///< extension candidates, in miner ranks + 1
  std::uint64_t freq = 0;             ///< support

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

extern std::vector<Arc> Tree;     ///< the trie; Tree[0] is the root
extern std::vector<Pattern> DFS;  ///< 1-item patterns after loading; the search stack

/**
 * @brief Inserts one sequence into `Tree`, recording the first occurrence of every item in
 * `DFS` and counting the codes in `E`. `DFS` must already hold an entry for each code.
 * @param items the sequence's codes
 */
void Build_MDD(const std::vector<int>& items);

/// @brief Renumbers the arcs depth first once the trie is complete, so that walking a
/// subtree reads memory forwards. Links, ancestors and start points are carried over.
void Order_tree();

/// @brief Releases the lookup of wide arcs' children once the database is built.
void End_build();

}  // namespace largecorvane
