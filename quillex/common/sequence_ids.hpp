// Shared by the engine's searches that keep the supporting sequences of what they collect:
// the ids' flat buffer, the numbering of a database whose loader dropped sequences, and the
// copy of the ids in a result's order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quillex {

/**
 * @brief The supporting sequences of collected patterns in one flat buffer: pattern k's ids
 * follow those of the patterns before it, as many as its support, increasing, so that no
 * per-pattern offset is stored (the supports' running sum gives it). Each id takes 4 bytes
 * when the caller says every one fits (fewer than 2**32 sequences), else 8; width 0 keeps
 * none.
 */
class IdBuffer {
 public:
  unsigned width() const { return width_; }
  /// @throws std::invalid_argument for a width other than 0, 4 or 8
  void set_width(unsigned width) {
    if (width != 0 && width != 4 && width != 8) throw std::invalid_argument("ids must be 0, 4 or 8 (bytes per id)");
    width_ = width;
  }
  void push(std::uint64_t id) {
    if (width_ == 4) {
      narrow_.push_back(static_cast<std::uint32_t>(id));
    } else {
      wide_.push_back(id);
    }
  }
  /// @brief push() of `n` ids at once.
  template <typename Id>
  void append(const Id* ids, std::size_t n) {
    if (width_ == 4) {
      const std::size_t at = narrow_.size();
      narrow_.resize(at + n);
      for (std::size_t i = 0; i < n; ++i) narrow_[at + i] = static_cast<std::uint32_t>(ids[i]);
    } else {
      const std::size_t at = wide_.size();
      wide_.resize(at + n);
      for (std::size_t i = 0; i < n; ++i) wide_[at + i] = static_cast<std::uint64_t>(ids[i]);
    }
  }
  std::size_t size() const { return width_ == 4 ? narrow_.size() : wide_.size(); }
  /// @brief The ids' bytes, `size() * width()` of them.
  const unsigned char* bytes() const {
    return width_ == 4 ? reinterpret_cast<const unsigned char*>(narrow_.data())
                       : reinterpret_cast<const unsigned char*>(wide_.data());
  }
  void release() {
    std::vector<std::uint32_t>().swap(narrow_);
    std::vector<std::uint64_t>().swap(wide_);
  }

 private:
  unsigned width_ = 0;
  std::vector<std::uint32_t> narrow_;
  std::vector<std::uint64_t> wide_;
};

/**
 * @brief The sequences a loader dropped (none of their items frequent): its searches number
 * the kept ones 0, 1, ... and this maps those numbers back to input positions. Only the
 * dropped ones are stored, as the number of kept sequences before each, so a database that
 * drops none pays nothing.
 */
class DroppedSequences {
 public:
  /// @brief The sequence at input `position` was dropped; called in increasing positions.
  void add(std::uint64_t position) { kept_before_.push_back(position - kept_before_.size()); }
  bool empty() const { return kept_before_.empty(); }
  /// @brief Input position of kept sequence `kept`. `hint` (start it at 0) carries the search
  /// from one call to the next, for kept numbers given in increasing order.
  std::uint64_t position(std::uint64_t kept, std::size_t& hint) const {
    hint = static_cast<std::size_t>(
        std::upper_bound(kept_before_.begin() + static_cast<std::ptrdiff_t>(hint), kept_before_.end(), kept) -
        kept_before_.begin());
    return kept + hint;
  }

 private:
  std::vector<std::uint64_t> kept_before_;  // nondecreasing
};

/// @brief Appends `n` ids (a search's sequence numbers, increasing) as input positions.
template <typename Id>
void append_ids(IdBuffer& out, const Id* ids, std::size_t n, const DroppedSequences* dropped) {
  if (dropped == nullptr || dropped->empty()) {
    out.append(ids, n);
    return;
  }
  std::size_t hint = 0;
  for (std::size_t i = 0; i < n; ++i) out.push(dropped->position(static_cast<std::uint64_t>(ids[i]), hint));
}

/// @brief The ids of a result read back: `bytes` holds, for each of `n` patterns in turn,
/// as many ids of `width` bytes as its support.
struct IdView {
  const unsigned char* bytes = nullptr;
  unsigned width = 0;
};

/**
 * @brief Copies the ids of `n` patterns into `out`, the k-th being pattern pick(k) = (view,
 * pattern) of `views`/`ids`, so that they follow the patterns' new order. `supports[v]` are
 * view v's supports and `starts[v]` the running sums of them (where each pattern's ids begin,
 * in ids).
 */
template <typename Pick>
void copy_ids(const std::vector<IdView>& ids, const std::vector<const std::uint64_t*>& supports,
              const std::vector<std::vector<std::uint64_t>>& starts, std::size_t n, Pick pick, unsigned char* out) {
  for (std::size_t k = 0; k < n; ++k) {
    const auto [v, p] = pick(k);
    const std::size_t bytes = static_cast<std::size_t>(supports[v][p]) * ids[v].width;
    if (bytes != 0) std::memcpy(out, ids[v].bytes + starts[v][p] * ids[v].width, bytes);
    out += bytes;
  }
}

/// @brief Running sums of `n` supports: where each pattern's ids begin, and the total last.
inline std::vector<std::uint64_t> id_starts(const std::uint64_t* supports, std::size_t n) {
  std::vector<std::uint64_t> starts(n + 1);
  starts[0] = 0;
  for (std::size_t k = 0; k < n; ++k) starts[k + 1] = starts[k] + supports[k];
  return starts;
}

}  // namespace quillex
