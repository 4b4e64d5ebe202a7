// Shared by the variants: the patterns a call returns, kept until they are converted.
#pragma once

#include <cstddef>
#include <vector>

namespace quillex {

/**
 * @brief Patterns in output order, their codes in one array: a run that finds millions of
 * short patterns makes a few allocations for them instead of one each.
 */
class PatternStore {
 public:
  /// @brief The codes of one stored pattern.
  struct View {
    const int* codes;
    std::size_t count;
    std::size_t size() const { return count; }
    int operator[](std::size_t j) const { return codes[j]; }
    const int* begin() const { return codes; }
    const int* end() const { return codes + count; }
  };

  void add(const std::vector<int>& seq) {
    codes_.insert(codes_.end(), seq.begin(), seq.end());
    ends_.push_back(codes_.size());
  }

  /// @brief Empties the store, keeping its capacity.
  void clear() {
    codes_.clear();
    ends_.clear();
  }

  /// @brief Empties the store and hands its memory back.
  void release() {
    std::vector<int>().swap(codes_);
    std::vector<std::size_t>().swap(ends_);
  }

  std::size_t size() const { return ends_.size(); }

  View operator[](std::size_t i) const {
    const std::size_t from = i == 0 ? 0 : ends_[i - 1];
    return View{codes_.data() + from, ends_[i] - from};
  }

 private:
  std::vector<int> codes_;
  std::vector<std::size_t> ends_;
};

}  // namespace quillex
