// Shared by all variants: an append-only log kept in fixed-size blocks.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillex {

/// @brief An append-only log of trivially copyable records, in blocks of 2^kBlockBits.
///
/// A doubling vector briefly holds its old and new buffers, three times its contents, and
/// may keep up to half its capacity unused; a log that grows to millions of records within
/// one mining step sets the call's peak memory that way. Blocks are never moved, so the log
/// holds its contents plus at most one block. `clear()` keeps the blocks for the next step.
template <typename T, unsigned kBlockBits = 13>
class ChunkedLog {
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

 public:
  void push_back(const T& record) {
    if (fill_ == kBlock) next_block();
    current_[fill_++] = record;
  }

  std::size_t size() const { return used_ == 0 ? 0 : (used_ - 1) * kBlock + fill_; }
  bool empty() const { return size() == 0; }

  /// @brief Calls `visit(records, n)` for every block in use, in the order they were filled.
  template <typename Visit>
  void for_each_block(Visit&& visit) const {
    for (std::size_t b = 0; b < used_; ++b) visit(blocks_[b].get(), b + 1 < used_ ? kBlock : fill_);
  }

  /// @brief Calls `visit(record)` for every record, in the order they were appended.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    for_each_block([&](const T* records, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) visit(records[i]);
    });
  }

  void clear() {
    used_ = 0;
    fill_ = kBlock;
  }

  void swap(ChunkedLog& other) noexcept {
    blocks_.swap(other.blocks_);
    std::swap(current_, other.current_);
    std::swap(used_, other.used_);
    std::swap(fill_, other.fill_);
  }

 private:
  void next_block() {
    if (used_ == blocks_.size()) blocks_.emplace_back(new T[kBlock]);
    current_ = blocks_[used_++].get();
    fill_ = 0;
  }

  std::vector<std::unique_ptr<T[]>> blocks_;
  T* current_ = nullptr;
  std::size_t used_ = 0;       ///< blocks in use, the last one being filled
  std::size_t fill_ = kBlock;  ///< records in the last block in use
};

}  // namespace quillex
