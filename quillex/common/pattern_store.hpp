// Shared by the prefix-projection variants (Ostrel, LargeOstrel): the patterns a call returns.
#pragma once

#include <cstddef>
#include <vector>

namespace quillex {

/**
 * @brief The patterns of one call, in output order, their codes back to back.
 *
 * A search emits hundreds of thousands of short patterns; one allocation each would cost
 * more memory than the codes themselves and a slower walk when they become Python lists.
 */
class PatternStore {
 public:
  void add(const std::vector<int>& codes) {
    codes_.insert(codes_.end(), codes.begin(), codes.end());
    ends_.push_back(codes_.size());
  }
  std::size_t size() const { return ends_.size(); }
  /// @brief The codes of pattern `i`.
  const int* begin(std::size_t i) const { return codes_.data() + (i == 0 ? 0 : ends_[i - 1]); }
  const int* end(std::size_t i) const { return codes_.data() + ends_[i]; }
  /// @brief Empties the store and hands its memory back.
  void release() {
    std::vector<int>().swap(codes_);
    std::vector<std::size_t>().swap(ends_);
  }

 private:
  std::vector<int> codes_;
  std::vector<std::size_t> ends_;  // one past each pattern's last code
};

}  // namespace quillex
