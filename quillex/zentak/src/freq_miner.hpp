// Zentak variant: depth-first pattern growth over the hybrid trie.
#pragma once

#include <cstdint>
#include <vector>

#include "quillex/zentak/src/build_mdd.hpp"

namespace zentak {

/// @brief Mines the loaded trie, collecting every frequent pattern of two or more items.
void Freq_miner();

/// @brief Replaces `_pattern` (the top of `DFS`) by its frequent extensions and emits them.
void Extend_patt(Pattern& _pattern);

/**
 * @brief Counts the candidate extensions found in one stored remainder.
 * @param seq_ID the remainder's `CTree` or `VTree` index
 * @param pos the position to start at
 * @param num_found -1 when the scan starts inside the match's itemset, else how many codes
 * of the pattern's last itemset are already matched in the current itemset
 * @param ancest item number - 1 -> last arc of that item on the arc path, or empty when the
 * match itself lies in the remainder
 * @param items the remainder's codes
 * @param pnt the start arc the scan belongs to (0 for matches inside the remainder)
 * @param sgn -1 for a `CArc` remainder, +1 for a `VArc`
 */
void Mine_vec(std::uint32_t seq_ID, int pos, int num_found, std::vector<std::uint32_t>& ancest,
              std::vector<int>& items, std::uint32_t pnt, int sgn);

/**
 * @brief Tells whether an itemset extension by the item of `cur_anct` was already credited
 * for start arc `str_pnt` on this path.
 * @param cur_anct the nearest earlier arc of the candidate item
 * @param str_pnt the start arc
 * @param start first position of `strpnt_vec` that belongs to this start arc
 * @param strpnt_vec the arcs credited so far to the candidate
 * @return true when an earlier occurrence lies in the match's own itemset or was credited
 */
bool check_parent(std::uint32_t cur_anct, std::uint32_t str_pnt, std::uint32_t start,
                  std::vector<std::uint32_t>& strpnt_vec);

}  // namespace zentak
