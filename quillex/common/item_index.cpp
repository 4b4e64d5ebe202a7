// Shared by all variants: numbering the items that occur, whatever their item numbers.
#include "quillex/common/item_index.hpp"

namespace quillex {
namespace {

// Multiplies in 64 bits and drops the low 20 bits of the product; `mask` must be a power of two
// minus one.
inline std::size_t slot_for(std::uint32_t item, std::size_t mask) {
  return static_cast<std::size_t>((item * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

}  // namespace

void ItemIndex::clear() {
  // Swapping with a temporary releases the memory, which `clear()` on the vector need not do;
  // `direct_limit_` stays, so the index can be filled again.
  std::vector<std::uint32_t>().swap(direct_);
  std::vector<std::uint64_t>().swap(hash_);
  hashed_ = 0;
  count_ = 0;
}

// Items beyond the direct table as it stands.
std::uint32_t ItemIndex::find_outside(std::uint32_t item) const {
  if (item <= direct_limit_) return item <= direct_.size() ? direct_[item - 1] : 0;
  if (hash_.empty()) return 0;
  const std::size_t mask = hash_.size() - 1;
  // Linear probing ends because `add_new` keeps at least half the slots empty.
  for (std::size_t i = slot_for(item, mask);; i = (i + 1) & mask) {
    const std::uint64_t e = hash_[i];
    if (e == 0) return 0;
    if (static_cast<std::uint32_t>(e >> 32) == item) return static_cast<std::uint32_t>(e);
  }
}

// Items that are new or beyond the direct table.
std::uint32_t ItemIndex::add_new(std::uint32_t item) {
  if (item <= direct_limit_) {
    if (item > direct_.size()) {
      // Doubles from 1024 until `item` fits: item 3000 in an empty table gives 4096 entries. The
      // cap at `direct_limit_` still covers `item`, which is no larger.
      std::size_t grown = direct_.size() < 1024 ? 1024 : direct_.size() * 2;
      while (grown < item) grown *= 2;
      direct_.resize(grown < direct_limit_ ? grown : direct_limit_, 0);
    }
    std::uint32_t& index = direct_[item - 1];
    if (index == 0) index = ++count_;
    return index;
  }
  // Also creates the first table, as 2 > 0. With 1024 slots, the 513th item makes 1026 > 1024 and
  // doubles it.
  if ((hashed_ + 1) * 2 > hash_.size()) grow_hash();
  const std::size_t mask = hash_.size() - 1;
  for (std::size_t i = slot_for(item, mask);; i = (i + 1) & mask) {
    const std::uint64_t e = hash_[i];
    if (e == 0) {
      ++hashed_;
      // Both tables draw on `count_`, so indices stay dense across them.
      hash_[i] = (static_cast<std::uint64_t>(item) << 32) | ++count_;
      return count_;
    }
    if (static_cast<std::uint32_t>(e >> 32) == item) return static_cast<std::uint32_t>(e);
  }
}

void ItemIndex::grow_hash() {
  std::vector<std::uint64_t> old;
  old.swap(hash_);
  hash_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = hash_.size() - 1;
  for (std::uint64_t e : old) {
    if (e == 0) continue;
    // The mask has changed, so each entry needs a new slot; its index travels along in the low
    // half.
    std::size_t i = slot_for(static_cast<std::uint32_t>(e >> 32), mask);
    while (hash_[i] != 0) i = (i + 1) & mask;
    hash_[i] = e;
  }
}

}  // namespace quillex
