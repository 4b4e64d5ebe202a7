// The rising support threshold of a top-k search: the searches of one call (one or several
// threads) tell it the support of every pattern they select and ask it for the support below
// which nothing can still be among the k best.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace quillex {

class TopKThreshold {
 public:
  /// @param k patterns to keep (ties with the k-th kept too), at least 1
  /// @param floor the lowest support a pattern may have (min_support as a count, else 1)
  TopKThreshold(std::uint64_t k, std::uint64_t floor) : k_(k), floor_(floor < 1 ? 1 : floor), current_(floor_) {}

  std::uint64_t k() const { return k_; }
  std::uint64_t floor() const { return floor_; }
  /// @brief Sets the floor once it is known (a fraction needs the number of sequences);
  /// before any search starts.
  void set_floor(std::uint64_t floor) {
    const std::lock_guard<std::mutex> lock(mutex_);
    floor_ = floor < 1 ? 1 : floor;
    if (floor_ > current_.load(std::memory_order_relaxed)) current_.store(floor_, std::memory_order_relaxed);
  }
  /// @brief The support a pattern needs to be among the k best: the k-th highest support
  /// told so far once k were told, else the floor. It only rises, and support never grows
  /// along an extension, so a search may prune below it at any moment.
  std::uint64_t threshold() const { return current_.load(std::memory_order_relaxed); }

  /// @brief A selected pattern of support `support` was found.
  void offer(std::uint64_t support) {
    if (support < threshold()) return;  // cannot move the k-th: no lock taken
    const std::lock_guard<std::mutex> lock(mutex_);
    if (best_.size() < k_) {
      best_.push(support);
    } else if (support > best_.top()) {
      best_.pop();
      best_.push(support);
    } else {
      return;
    }
    if (best_.size() == k_ && best_.top() > current_.load(std::memory_order_relaxed)) {
      current_.store(best_.top(), std::memory_order_relaxed);
    }
  }

 private:
  std::uint64_t k_;
  std::uint64_t floor_;
  std::atomic<std::uint64_t> current_;
  std::mutex mutex_;
  // The k highest supports told so far, lowest on top.
  std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<std::uint64_t>> best_;
};

}  // namespace quillex
