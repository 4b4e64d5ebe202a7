// Shared by all variants: the first preprocessing pass's item supports and renumbering.
#pragma once

#include <cstdint>
#include <vector>

#include "quillex/common/item_index.hpp"

namespace quillex {

/**
 * @brief Counts in how many lines each item occurs, a line counting once per item, and numbers
 * the items that reach a support densely in increasing item order.
 *
 * Items are indexed in order of first appearance (`ItemIndex`), so memory follows the
 * distinct items, not the largest item number.
 */
class ItemSupport {
 public:
  /// @brief A table whose index has a direct table up to `direct_limit` (see ItemIndex).
  explicit ItemSupport(std::uint32_t direct_limit = ItemIndex::kDirectLimit) : index_(direct_limit) {}

  /// @brief Forgets every count and releases the tables.
  void clear();
  /// @brief Counts `item` for line number `line` (1, 2, ...; lines in increasing order);
  /// returns the item's index (0, 1, ... in order of first appearance).
  std::uint32_t count(std::uint32_t item, std::uint64_t line) {
    const std::uint32_t idx = add(item);
    Count& c = counts_[idx];
    c.support += c.last_line != line;
    c.last_line = line;
    return idx;
  }
  /// @brief The index of `item`, giving it the next one (with no support yet) when it is new.
  std::uint32_t add(std::uint32_t item) {
    const std::uint32_t idx = index_.add(item) - 1;
    if (idx == counts_.size()) {
      counts_.push_back(Count{});
      item_.push_back(item);
    }
    return idx;
  }
  /// @brief Adds `lines` to the support of index `idx`, for a caller that found them apart
  /// (the lines are not recorded: `count` must not be called for them again).
  void add_support(std::uint32_t idx, std::uint64_t lines) { counts_[idx].support += lines; }
  /// @brief Takes index `idx` as counted for line number `line` already.
  void mark_counted(std::uint32_t idx, std::uint64_t line) { counts_[idx].last_line = line; }
  /**
   * @brief Adds the counts of `other`, taken over lines that this table has not counted
   * (later ones, for the indices to stay in order of first appearance): its items new here
   * get the next indices in its order. Returns, per index of `other`, the item's index here.
   */
  std::vector<std::uint32_t> absorb(const ItemSupport& other);
  /// @brief 1 + the index of `item`, or 0 when it was never counted.
  std::uint32_t find(std::uint32_t item) const { return index_.find(item); }
  /// @brief Support of the item with index `idx`.
  std::uint64_t support(std::uint32_t idx) const { return counts_[idx].support; }
  /// @brief The item number of index `idx`.
  std::uint32_t item(std::uint32_t idx) const { return item_[idx]; }
  /// @brief Number of distinct items counted.
  std::uint32_t size() const { return static_cast<std::uint32_t>(counts_.size()); }
  /**
   * @brief Per index, the new code of its item (1, 2, ... in increasing item order among the
   * items whose support is at least `min_support`), or -1 for a dropped item.
   */
  std::vector<int> renumber(std::uint64_t min_support) const;
  /// @brief The item numbers whose support is at least `min_support`, increasing: entry
  /// k - 1 is the item that `renumber` gives the code k.
  std::vector<int> kept_items(std::uint64_t min_support) const;

 private:
  // Side by side: one cache line serves both per occurrence.
  struct Count {
    std::uint64_t support = 0;
    std::uint64_t last_line = 0;
  };
  ItemIndex index_;
  std::vector<Count> counts_;
  std::vector<std::uint32_t> item_;
};

}  // namespace quillex
