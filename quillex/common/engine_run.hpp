// Shared by all variants: the settings and the collected result of a run of the private
// engine module. The six low-level functions leave every setting off.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "quillex/common/tokens.hpp"

namespace quillex {

/// @brief Patterns with their supports in three flat arrays: pattern k is
/// codes[offsets[k] .. offsets[k+1]) with support supports[k]. Flat storage keeps the
/// collection at a few bytes per item instead of one allocation per pattern.
struct PatternSink {
  std::vector<std::int32_t> codes;
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint64_t> supports;

  std::size_t size() const { return supports.size(); }
  void release() {
    std::vector<std::int32_t>().swap(codes);
    std::vector<std::uint64_t>(1, 0).swap(offsets);
    std::vector<std::uint64_t>().swap(supports);
  }
};

/// @brief Set by `request_cancel`; every variant's time-limit test and loader checks it.
/// One flag per module: the six functions never set it.
extern std::atomic<bool> cancel_requested;
/// @brief First items whose subtree is finished / first items to mine, in the current run.
extern std::atomic<std::uint64_t> progress_done;
extern std::atomic<std::uint64_t> progress_total;

inline bool cancelled() { return cancel_requested.load(std::memory_order_relaxed); }

/**
 * @brief Run state of one variant for the engine module. `on` is false unless the engine
 * loaded the variant; then Out_patt feeds `sink` instead of the listing, and the miner
 * honours the length bounds and the first-item restriction.
 */
struct EngineRun {
  bool on = false;
  std::uint32_t max_len = 0;  ///< items; 0 for no bound
  std::uint32_t min_len = 1;
  /// Reported code - 1 -> input item number, for variants that renumber the kept items;
  /// empty when the reported codes are the input item numbers.
  std::vector<int> input_item;
  bool restricted = false;       ///< only first items in `first_items`
  std::vector<int> first_items;  ///< input item numbers, sorted
  std::uint64_t lines = 0;       ///< non-blank lines seen by the first pass
  bool complete = true;          ///< false when the last mining run was cancelled
  PatternSink sink;

  /// @brief Input item number of a reported code (sign dropped).
  int input_of(int code) const {
    const int a = code < 0 ? -code : code;
    return input_item.empty() ? a : input_item[static_cast<std::size_t>(a) - 1];
  }
  /// @brief True when a pattern of `len` items may be extended.
  bool extends(std::size_t len) const { return max_len == 0 || len < max_len; }
  /// @brief True when the subtree of the first item with reported code `code` is mined.
  bool keeps_first(int code) const {
    return !restricted || std::binary_search(first_items.begin(), first_items.end(), input_of(code));
  }
  /// @brief Records a pattern given in reported codes, when its length is in bounds.
  void collect(const int* codes, std::size_t n, std::uint64_t support) {
    if (n < min_len || (max_len != 0 && n > max_len)) return;
    for (std::size_t i = 0; i < n; ++i) {
      const int item = input_of(codes[i]);
      sink.codes.push_back(codes[i] < 0 ? -item : item);
    }
    sink.offsets.push_back(sink.codes.size());
    sink.supports.push_back(support);
  }
  /// @brief Counts a line read by the first pass when it is not blank.
  void count_line(std::string_view line) {
    for (char c : line) {
      if (!is_blank(c)) {
        ++lines;
        return;
      }
    }
  }
  /// @brief Back to the state in which the six functions run.
  void reset() {
    on = false;
    max_len = 0;
    min_len = 1;
    std::vector<int>().swap(input_item);
    restricted = false;
    std::vector<int>().swap(first_items);
    lines = 0;
    complete = true;
    sink.release();
  }
};

/**
 * @brief The engine's mining run over a variant's loaded 1-item patterns. The loaded patterns
 * stay untouched below the search, so the database can be mined again and forked workers
 * share it without copying it: each selected one is searched from a copy pushed on top.
 * Subtrees of first items outside the restriction are skipped.
 *
 * @param n_roots the number of loaded 1-item patterns
 * @param root root(i) is (reported code, support) of the i-th, code 0 when it is infrequent
 * @param search search(i) mines the subtree of the i-th below the 1-item pattern itself;
 * false when the run was stopped
 * @param stop the variant's time-limit test (which includes cancellation)
 * @return false when the run ended early
 */
template <typename Root, typename Search, typename Stop>
bool mine_roots(EngineRun& engine, std::size_t n_roots, Root root, Search search, Stop stop) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < n_roots; ++i) {
    const int code = root(i).first;
    if (code != 0 && engine.keeps_first(code)) chosen.push_back(i);
  }
  progress_done.store(0, std::memory_order_relaxed);
  progress_total.store(chosen.size(), std::memory_order_relaxed);
  for (std::size_t i : chosen) {
    if (stop()) return false;
    const auto [code, support] = root(i);
    const int opening = code < 0 ? code : -code;
    engine.collect(&opening, 1, static_cast<std::uint64_t>(support));
    if (engine.extends(1) && !search(i)) return false;
    progress_done.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

/// @brief Cuts a search stack back to its loaded size when a search is left, however it is
/// left (an allocation failure included), so that the loaded patterns stay the only ones.
template <typename P>
class StackMark {
 public:
  explicit StackMark(std::vector<P>& stack) : stack_(stack), size_(stack.size()) {}
  StackMark(const StackMark&) = delete;
  StackMark& operator=(const StackMark&) = delete;
  ~StackMark() {
    if (stack_.size() > size_) stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(size_), stack_.end());
  }
  std::size_t size() const { return size_; }

 private:
  std::vector<P>& stack_;
  std::size_t size_;
};

/**
 * @brief The search below the 1-item pattern stack[i] for variants whose stack holds
 * nothing but patterns: a copy is pushed on top and extended depth first until the stack is
 * back to its loaded size. No pattern of `max_len` items is extended.
 * @return false when `stop` ended it (the stack is then back to its loaded size as well)
 */
template <typename P, typename Prepare, typename Frequent, typename Extend, typename Stop>
bool search_copy(const EngineRun& engine, std::vector<P>& stack, std::size_t i, Prepare prepare,
                 Frequent frequent, Extend extend, Stop stop) {
  const StackMark<P> mark(stack);
  P copy = stack[i];
  prepare(copy);
  stack.push_back(std::move(copy));
  while (stack.size() > mark.size()) {
    if (stop()) return false;
    P& top = stack.back();
    if (frequent(top) && engine.extends(top.seq.size())) {
      extend(top);
    } else {
      stack.pop_back();
    }
  }
  return true;
}

}  // namespace quillex
