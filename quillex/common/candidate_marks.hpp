// Shared by the trie variants: which items are extension candidates of the pattern being
// extended, without a cost per step that grows with the candidate list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillex {

/**
 * @brief Per item, the candidate bits (below 4) of the current extension step.
 *
 * A step whose candidate list is short next to its projection marks the whole list up
 * front (`mark`) and unmarks it at the end; unmarked items have no bits. A step whose list
 * is long next to its projection (a pattern of small support among many frequent items)
 * marks nothing: an item met in the walk is looked up in the list on first use, and the
 * items so met are listed in `touched` and forgotten at the end, so the step costs what it
 * walks, not the list's length.
 */
class CandidateMarks {
 public:
  static constexpr std::uint8_t kLookedUp = 4;

  /// @brief Sizes the table for `n` items and forgets every mark.
  void reset(std::size_t n) {
    flags_.assign(n, 0);
    touched_.clear();
    lazy_ = false;
  }

  void release() {
    std::vector<std::uint8_t>().swap(flags_);
    std::vector<std::uint32_t>().swap(touched_);
  }

  /// @brief Starts a step; with `lazy`, items are looked up on first use.
  void begin_step(bool lazy) {
    lazy_ = lazy;
    touched_.clear();
  }

  /// @brief Adds `bits` to item `k` in an eager step.
  void mark(std::size_t k, std::uint8_t bits) { flags_[k] |= bits; }
  /// @brief Clears item `k` at the end of an eager step.
  void unmark(std::size_t k) { flags_[k] = 0; }
  /// @brief Clears the items met at the end of a lazy step.
  void forget_touched() {
    for (std::uint32_t k : touched_) flags_[k] = 0;
  }

  /// @brief The bits of item `k`; `lookup(k)` gives them on the first use in a lazy step.
  template <typename Lookup>
  std::uint32_t get(std::size_t k, Lookup&& lookup) {
    const std::uint32_t f = flags_[k];
    if (f != 0 || !lazy_) return f & 3u;
    return resolve(k, lookup);
  }

  /// @brief The table, for walks that test `flags[k] != 0 || !lazy()` before calling `get`.
  const std::uint8_t* data() const { return flags_.data(); }

  /// @brief Items looked up in this (lazy) step, in the order met.
  std::vector<std::uint32_t>& touched() { return touched_; }
  bool lazy() const { return lazy_; }

 private:
  template <typename Lookup>
  [[gnu::noinline]] std::uint32_t resolve(std::size_t k, Lookup& lookup) {
    const std::uint32_t bits = lookup(k);
    flags_[k] = static_cast<std::uint8_t>(bits | kLookedUp);
    touched_.push_back(static_cast<std::uint32_t>(k));
    return bits;
  }

  std::vector<std::uint8_t> flags_;
  std::vector<std::uint32_t> touched_;
  bool lazy_ = false;
};

/// @brief Whether a step should look items up lazily: its list is long next to the walk,
/// which meets at least one arc per start point. A lookup costs a few binary-search steps,
/// so a list up to this many times the start points is cheaper to mark.
inline bool lookup_lazily(std::size_t list_len, std::size_t start_points) {
  constexpr std::size_t kListPerStart = 64;
  return list_len > kListPerStart * (start_points + 1);
}

}  // namespace quillex
