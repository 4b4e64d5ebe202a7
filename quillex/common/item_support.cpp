// Shared by all variants: the first preprocessing pass's item supports and renumbering.
#include "quillex/common/item_support.hpp"

#include <algorithm>

namespace quillex {

// All three must be emptied together: `add` recognises a new item by its index equalling
// `counts_.size()`.
void ItemSupport::clear() {
  index_.clear();
  std::vector<Count>().swap(counts_);
  std::vector<std::uint32_t>().swap(item_);
}

// Supports are simply summed, so a line counted in both tables would count twice.
std::vector<std::uint32_t> ItemSupport::absorb(const ItemSupport& other) {
  std::vector<std::uint32_t> index(other.size());
  for (std::uint32_t i = 0; i < other.size(); ++i) {
    const std::uint32_t idx = add(other.item_[i]);
    Count& c = counts_[idx];
    c.support += other.counts_[i].support;
    // Keeps a repeated `count` for the latest line from adding to the support again.
    c.last_line = std::max(c.last_line, other.counts_[i].last_line);
    index[i] = idx;
  }
  return index;
}

// Items 7, 3, 9 in order of appearance with supports 5, 1, 4 and `min_support` 2 give the codes 1,
// -1, 2.
std::vector<int> ItemSupport::renumber(std::uint64_t min_support) const {
  std::vector<std::uint32_t> kept;
  for (std::uint32_t idx = 0; idx < counts_.size(); ++idx) {
    if (counts_[idx].support >= min_support) kept.push_back(idx);
  }
  std::sort(kept.begin(), kept.end(), [&](std::uint32_t a, std::uint32_t b) { return item_[a] < item_[b]; });
  std::vector<int> code(counts_.size(), -1);
  for (std::uint32_t r = 0; r < kept.size(); ++r) code[kept[r]] = static_cast<int>(r + 1);
  return code;
}

// Must keep the same threshold test and order as `renumber`, or codes would map back to the wrong
// items.
std::vector<int> ItemSupport::kept_items(std::uint64_t min_support) const {
  std::vector<int> kept;
  for (std::uint32_t idx = 0; idx < counts_.size(); ++idx) {
    if (counts_[idx].support >= min_support) kept.push_back(static_cast<int>(item_[idx]));
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace quillex
