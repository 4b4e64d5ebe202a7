// LargeOstrel variant: the pattern record, with 64-bit sequence ids and candidate lists.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace largeostrel {

/// @brief Dense item codes minus 1, increasing. Siblings get identical lists, so
/// one immutable list is shared among them instead of copied into each.
using ItemList = std::shared_ptr<const std::vector<int>>;

/// @brief A pattern, its projection and the items that may still extend it.
struct Pattern {
  std::vector<int> seq;                ///< the pattern, signed dense item codes
  std::vector<std::uint32_t> str_pnt;  ///< match position of the last item, per sequence
  std::vector<std::uint64_t> seq_ID;   ///< supporting sequence ids, increasing
  ItemList slist;                      ///< items that may follow as a new itemset
  ItemList ilist;                      ///< items that may join the last itemset
  std::uint64_t freq = 0;              ///< support: entries of seq_ID
  /// Expected share of the scan's credits that go to listed candidates: those that were
  /// frequent for the parent got this share of its scan.
  float listed_share = 1;

  Pattern() = default;
  /// @brief The 1-item pattern {item}, with no occurrence yet.
  /// @param item the pattern's only code
  explicit Pattern(int item);
};

}  // namespace largeostrel
