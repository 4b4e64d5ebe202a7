// Shared by the prefix-projection variants (Ostrel, LargeOstrel): the walk over a pattern's
// projected database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quillex/prefix/flat_db.hpp"

namespace quillex {

/**
 * @brief Walks every supporting sequence of a pattern from its match onwards and calls
 * `credit(candidate, sequence, position)` for each candidate extension found there.
 *
 * Candidate i < n_items adds dense item i+1 to the pattern's last itemset; candidate
 * n_items+i appends it as a new itemset. An itemset extension counts in a later itemset only
 * once that itemset has matched the pattern's whole last itemset. `credit.next_entry()` is
 * called before each projection entry, so the functor can keep the first credit per entry.
 *
 * @param pattern the pattern's codes
 * @param db the sequences, indexed by `seq_ids`
 * @param seq_ids, str_pnts per entry: the sequence and the position of the pattern's match
 * @param entries number of projection entries
 * @param n_items number of dense item codes
 * @param credit taken and returned by value, so that its tables stay in registers
 * @tparam kItemsets false when no itemset of `db` holds two items (every code is negative):
 * then no itemset extension can occur and the walk credits sequence extensions alone
 */
template <bool kItemsets, typename SeqId, typename Credit>
Credit scan_projection(const std::vector<int>& pattern, const FlatDb& db, const SeqId* seq_ids,
                       const std::uint32_t* str_pnts, std::size_t entries, std::size_t n_items, Credit credit) {
  const std::size_t seq_base = n_items - 1;  // candidate of c as a new itemset: n_items + c - 1
  if constexpr (!kItemsets) {
    for (std::size_t k = 0; k < entries; ++k) {
      credit.next_entry();
      const SeqId s = seq_ids[k];
      const int* S = db.data(s);
      const std::uint32_t size = db.length(s);
      for (std::uint32_t p = str_pnts[k] + 1; p < size; ++p) {
        credit(seq_base + static_cast<std::size_t>(-S[p]), s, p);
      }
    }
    return credit;
  }
  const int* pat = pattern.data();
  std::size_t last_neg = pattern.size() - 1;
  while (last_neg > 0 && pat[last_neg] > 0) --last_neg;
  const std::size_t last_len = pattern.size() - last_neg;

  for (std::size_t k = 0; k < entries; ++k) {
    credit.next_entry();
    const SeqId s = seq_ids[k];
    const int* S = db.data(s);
    const std::uint32_t size = db.length(s);
    std::uint32_t j = str_pnts[k] + 1;

    // The rest of the itemset in which the pattern's last item was matched.
    for (; j < size && S[j] > 0; ++j) credit(static_cast<std::size_t>(S[j]) - 1, s, j);

    // The following itemsets: every item is a sequence extension, and an itemset extension
    // once its itemset has matched the pattern's whole last itemset.
    std::size_t num_itmfnd = 0;
    for (std::uint32_t p = j; p < size; ++p) {
      const int v = S[p];
      const std::size_t c = static_cast<std::size_t>(std::abs(v));
      if (v < 0) num_itmfnd = 0;
      credit(seq_base + c, s, p);
      if (num_itmfnd == last_len) {
        credit(c - 1, s, p);
      } else if (static_cast<int>(c) == std::abs(pat[last_neg + num_itmfnd])) {
        ++num_itmfnd;
      }
    }
  }
  return credit;
}

/**
 * @brief Removes from `db` every occurrence of an item whose 1-item pattern is infrequent and
 * moves each root's match positions to the shortened sequences; false when no item is
 * dropped (then nothing changes).
 *
 * No pattern holding such an item can be frequent, and the walk over a projection reads it
 * only to credit its own candidates, so the frequent patterns, their supports and the order
 * they are found in stay the same, while every later step scans shorter suffixes. Itemsets
 * keep their extent: a dropped item that opened an itemset hands the opening to the next
 * kept item, as the loaders' preprocessing does.
 *
 * @param db the sequences in dense codes 1 .. roots.size()
 * @param roots roots[c - 1] is the 1-item pattern of dense code c, with its first match in
 * each sequence that holds it (`seq_ID` increasing, `str_pnt`)
 * @param frequent whether a root is frequent
 */
template <typename Root, typename Frequent>
bool keep_frequent_items(FlatDb& db, std::vector<Root>& roots, Frequent frequent) {
  const std::size_t n = roots.size();
  std::vector<std::uint8_t> keep(n + 1, 0);
  bool drops = false;
  for (std::size_t c = 1; c <= n; ++c) {
    keep[c] = frequent(roots[c - 1]) ? 1 : 0;
    drops |= keep[c] == 0;
  }
  if (!drops) return false;
  std::vector<std::size_t> next(n + 1, 0);  // per kept item: its next entry in str_pnt
  std::vector<std::size_t> seen(n + 1, 0);  // per kept item: 1 + the last sequence it was met in
  db.shrink_each([&](std::size_t s, const int* seq, std::uint32_t len, int* kept) {
    std::uint32_t out = 0;
    bool opens = false;
    for (std::uint32_t k = 0; k < len; ++k) {
      const int v = seq[k];
      const std::size_t c = static_cast<std::size_t>(std::abs(v));
      if (!keep[c]) {
        opens |= v < 0;
        continue;
      }
      kept[out] = opens && v > 0 ? -v : v;
      opens = false;
      if (seen[c] != s + 1) {
        seen[c] = s + 1;
        roots[c - 1].str_pnt[next[c]++] = out;
      }
      ++out;
    }
    return out;
  });
  return true;
}

/// @brief True when some itemset of `db` holds two or more items (some code is positive).
inline bool has_itemsets(const FlatDb& db) { return db.has_positive(); }

/**
 * @brief Records the projection of one sequence extension: for each entry, the first
 * position after the itemset of the pattern's match where dense item `c` occurs, as
 * `record(sequence, position)`, in entry order; entries without one are left out.
 *
 * This is what `scan_projection` credits first to candidate n_items + c - 1 in each entry,
 * found by a plain search: after counting, a step that keeps one or a few candidates
 * searches for them instead of crediting every item of every suffix again.
 */
template <typename SeqId, typename Record>
void record_sequence_extension(int c, const FlatDb& db, const SeqId* seq_ids,
                               const std::uint32_t* str_pnts, std::size_t entries, Record&& record) {
  for (std::size_t k = 0; k < entries; ++k) {
    const SeqId s = seq_ids[k];
    const int* S = db.data(s);
    const std::uint32_t size = db.length(s);
    std::uint32_t j = str_pnts[k] + 1;
    while (j < size && S[j] > 0) ++j;
    for (; j < size; ++j) {
      if (S[j] == -c || S[j] == c) {
        record(s, j);
        break;
      }
    }
  }
}

}  // namespace quillex
