// The prefix family's searches over occurrence lists (under gap constraints, for closed and
// maximal patterns, for the top k) read one kind of database: the itemsets of the frequent
// items with their times, and per item the itemsets that hold it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/sequence_arrays.hpp"
#include "quillex/prefix/constrained_search.hpp"

namespace quillex {

/// @brief GapConstraints in the database's times T (see ItemsetDb).
template <typename T>
struct TimeLimits {
  T min_gap{}, max_gap{}, max_span{};
  bool has_max_gap = false, has_max_span = false;
};

/**
 * @brief `make(arrays, TimeLimits<T>{...})` with T the times' type that `c` asks for.
 * @throws std::invalid_argument when `c.is_float` does not match the times
 */
template <typename Make>
auto with_time_limits(const SequenceArrays& arrays, const GapConstraints& c, Make make) {
  if (arrays.times.data != nullptr && arrays.times.is_float != c.is_float) {
    throw std::invalid_argument("the constraints' kind does not match the times'");
  }
  if (c.is_float) {
    if (arrays.times.data == nullptr && arrays.n_codes != 0) {
      throw std::invalid_argument("float constraints need float times");
    }
    return make(TimeLimits<double>{c.min_gap_f, c.max_gap_f, c.max_span_f, c.has_max_gap, c.has_max_span});
  }
  return make(TimeLimits<std::uint64_t>{c.min_gap_i, c.max_gap_i, c.max_span_i, c.has_max_gap, c.has_max_span});
}

/**
 * @brief Arrays (checked by check_sequence_arrays) without the items below `min_count`, items
 * as dense codes 1..n in increasing input order. Every itemset keeps its time, or its
 * position in its sequence when the arrays have no times: as T, doubles as they are, int64
 * shifted into uint64 (order and differences kept), so that the difference of a later time
 * and an earlier one is exact. Itemsets left empty by the dropped items are dropped too;
 * the others keep their times, so gaps are unchanged.
 */
template <typename T>
struct ItemsetDb {
  std::vector<std::int32_t> items_;         // each itemset's items, increasing
  std::vector<std::uint64_t> set_begin_;    // per itemset, into items_; one more at the end
  std::vector<T> time_;                     // per itemset
  std::vector<std::uint64_t> set_seq_;      // per itemset, its sequence
  std::vector<std::uint64_t> seq_first_;    // per sequence, its first itemset; one more at the end
  std::vector<std::uint64_t> where_begin_;  // per dense item, into where_; one more at the end
  std::vector<std::uint64_t> where_;        // the itemsets holding each item, increasing
  std::vector<int> input_item_;             // dense code - 1 -> input item
  std::vector<std::uint64_t> support_;      // dense code - 1 -> support
  std::size_t longest_ = 0;                 // the most itemsets of one sequence
  bool single_items_ = false;               // every itemset holds one item: nothing joins one
  double min_count_ = 0;

  /// @brief Loads `a`; stops between sequences once `control` is cancelled.
  void load(const SequenceArrays& a, double min_count, const RunControl& control) {
    min_count_ = min_count;
    ItemSupport seen;
    const std::vector<std::int32_t> dense = count_items(a, seen);
    store(a, seen, dense, control);
    index();
  }

  /// @brief (input item, support) of every frequent item, by item.
  std::vector<std::pair<int, std::uint64_t>> frequent_items() const {
    std::vector<std::pair<int, std::uint64_t>> out;
    for (std::size_t i = 0; i < input_item_.size(); ++i) out.emplace_back(input_item_[i], support_[i]);
    return out;
  }

 private:
  static T time_of(const SequenceArrays& a, std::size_t k, std::uint64_t position) {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<const double*>(a.times.data)[k];
    } else {
      const std::int64_t t =
          a.times.data == nullptr ? static_cast<std::int64_t>(position) : static_cast<const std::int64_t*>(a.times.data)[k];
      return static_cast<std::uint64_t>(t) ^ (std::uint64_t{1} << 63);
    }
  }

  // Every input item's support into `seen`; returns, per index of `seen`, the item's dense
  // code or 0 when it is dropped.
  std::vector<std::int32_t> count_items(const SequenceArrays& a, ItemSupport& seen) {
    for (std::size_t s = 0; s < a.n_sequences; ++s) {
      for (std::int64_t i = a.offsets[s]; i < a.offsets[s + 1]; ++i) {
        seen.count(static_cast<std::uint32_t>(std::abs(a.codes[i])), s + 1);
      }
    }
    // Supports are whole: one reaches min_count exactly when it reaches its ceiling.
    const double ceiling = std::ceil(min_count_);
    const std::uint64_t least = ceiling >= 0x1p64 ? UINT64_MAX : static_cast<std::uint64_t>(std::max(1.0, ceiling));
    const std::vector<int> code = seen.renumber(least);
    input_item_ = seen.kept_items(least);
    support_.assign(input_item_.size(), 0);
    std::vector<std::int32_t> dense(code.size(), 0);
    for (std::uint32_t idx = 0; idx < code.size(); ++idx) {
      if (code[idx] < 0) continue;
      dense[idx] = code[idx];
      support_[static_cast<std::size_t>(code[idx]) - 1] = seen.support(idx);
    }
    return dense;
  }

  void store(const SequenceArrays& a, const ItemSupport& seen, const std::vector<std::int32_t>& dense,
             const RunControl& control) {
    // At most one itemset per code: reserved once rather than grown by copies.
    items_.reserve(a.n_codes);
    set_begin_.reserve(a.n_codes + 1);
    time_.reserve(a.n_codes);
    set_seq_.reserve(a.n_codes);
    set_begin_.push_back(0);
    seq_first_.push_back(0);
    std::size_t k = 0;  // the itemset's index in a.times
    for (std::size_t s = 0; s < a.n_sequences; ++s) {
      if (s % 4096 == 0 && control.cancelled()) break;
      std::uint64_t position = 0;
      const std::int64_t end = a.offsets[s + 1];
      for (std::int64_t i = a.offsets[s]; i < end;) {
        const std::size_t from = items_.size();
        std::int64_t e = i + 1;
        while (e < end && a.codes[e] > 0) ++e;
        for (; i < e; ++i) {
          const std::int32_t d = dense[seen.find(static_cast<std::uint32_t>(std::abs(a.codes[i]))) - 1];
          if (d != 0) items_.push_back(d);
        }
        std::sort(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end());
        items_.erase(std::unique(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end()), items_.end());
        if (items_.size() != from) {
          set_begin_.push_back(items_.size());
          time_.push_back(time_of(a, k, position));
          set_seq_.push_back(s);
        }
        ++k;
        ++position;
      }
      seq_first_.push_back(time_.size());
      longest_ = std::max<std::size_t>(longest_, seq_first_[s + 1] - seq_first_[s]);
    }
    while (seq_first_.size() < a.n_sequences + 1) seq_first_.push_back(time_.size());
    single_items_ = items_.size() == time_.size();
  }

  void index() {
    const std::size_t n = input_item_.size();
    where_begin_.assign(n + 1, 0);
    for (std::int32_t d : items_) ++where_begin_[static_cast<std::size_t>(d)];
    for (std::size_t i = 0; i < n; ++i) where_begin_[i + 1] += where_begin_[i];
    where_.resize(items_.size());
    std::vector<std::uint64_t> fill(where_begin_.begin(), where_begin_.end() - 1);
    for (std::size_t j = 0; j + 1 < set_begin_.size(); ++j) {
      for (std::uint64_t p = set_begin_[j]; p < set_begin_[j + 1]; ++p) {
        where_[fill[static_cast<std::size_t>(items_[p]) - 1]++] = j;
      }
    }
  }
};

}  // namespace quillex
