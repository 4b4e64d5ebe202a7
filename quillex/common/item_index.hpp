// Shared by all variants: numbering the items that occur, whatever their item numbers.
#pragma once

#include <cstdint>
#include <vector>

namespace quillex {

/**
 * @brief Gives each distinct item number (1 .. 2147483647) a dense index 1, 2, 3, ... in
 * order of first appearance.
 *
 * Small item numbers are looked up in a direct table; larger ones in an open-addressing hash
 * table, so memory follows the number of distinct items rather than the largest item number.
 */
class ItemIndex {
 public:
  /// Item numbers up to this many may have a direct table (16 MB at most).
  static constexpr std::uint32_t kDirectLimit = 1u << 22;

  /// @brief An index whose direct table covers the item numbers up to `direct_limit` at
  /// most; a smaller limit trades lookups for memory where few items are expected.
  explicit ItemIndex(std::uint32_t direct_limit = kDirectLimit) : direct_limit_(direct_limit) {}

  /// @brief Forgets every item and releases the tables.
  void clear();
  /// @brief Dense index of `item`, or 0 when it has not been added.
  std::uint32_t find(std::uint32_t item) const {
    // Inline for the usual case, an item in the direct table.
    if (item - 1 < direct_.size()) return direct_[item - 1];
    return find_outside(item);
  }
  /// @brief Dense index of `item`, giving it the next index when it is new.
  std::uint32_t add(std::uint32_t item) {
    if (item - 1 < direct_.size() && direct_[item - 1] != 0) return direct_[item - 1];
    return add_new(item);
  }
  /// @brief Number of distinct items added.
  std::uint32_t size() const { return count_; }

 private:
  std::uint32_t find_outside(std::uint32_t item) const;
  std::uint32_t add_new(std::uint32_t item);
  void grow_hash();

  std::vector<std::uint32_t> direct_;  // item - 1 -> index, 0 when absent
  std::vector<std::uint64_t> hash_;    // (item << 32 | index), 0 when empty
  std::uint32_t direct_limit_;
  std::uint32_t hashed_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace quillex
