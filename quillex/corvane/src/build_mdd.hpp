// Corvane variant: the trie of the database (the MDD) and its pattern records.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace corvane {

/// @brief One trie arc, the edge into one node. Links are indices into `Tree`, -1 for none.
struct Arc {
  int chld = -1;   ///< first child arc
  int sibl = -1;   ///< next sibling arc
  int freq = 0;    ///< sequences whose codes begin with the path root..this arc
  int anct = 0;    ///< nearest proper ancestor carrying the same item; 0 (the root) for none
  int itmset = 0;  ///< negative codes on the path root..this arc, this arc included
  int item = 0;    ///< the code, sign included

  Arc() = default;
  Arc(int item_, int itmset_, int anct_) : anct(anct_), itmset(itmset_), item(item_) {}
};

/// @brief Extension candidates shared by the patterns they were computed for.
using CandidateList = std::shared_ptr<const std::vector<int>>;

/// @brief A pattern with its start points in the trie.
struct Pattern {
  std::vector<int> seq;      ///< the pattern's codes; the first is negative
  std::vector<int> str_pnt;  ///< arcs where the last code is matched, one per supporting path
  CandidateList slist;       ///< sequence-extension candidates (miner ranks, increasing)
  CandidateList ilist;       ///< itemset-extension candidates (miner ranks, increasing)
  int freq = 0;              ///< support

  Pattern() = default;
  explicit Pattern(int item) : seq{item} {}
};

extern std::vector<Arc> Tree;     ///< the trie; Tree[0] is the root
extern std::vector<Pattern> DFS;  ///< 1-item patterns after loading; the search stack

/**
 * @brief Inserts one sequence into `Tree`, recording the first occurrence of every item in
 * `DFS` and counting the codes in `E`. `DFS` must already hold an entry for each item.
 * @param items the sequence's codes (not modified)
 */
void Build_MDD(std::vector<int>& items);

/// @brief Renumbers the arcs depth first once the trie is complete, so that walking a
/// subtree reads memory forwards. Links, ancestors and start points are carried over.
void Order_tree();

/// @brief Releases the working storage of insertion once the database is built.
void End_build();

}  // namespace corvane
