// Shared by all variants: the settings and the collected result of a run of the private
// engine module. The six low-level functions leave every setting off.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string_view>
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
 * @brief The engine's mining run over the 1-item patterns at `roots` (indices into `stack`,
 * the variant's search stack as loaded). The loaded patterns stay untouched below the
 * search, so the database can be mined again and forked workers share it without copying
 * it: each selected one is mined from a copy pushed on top. Subtrees of first items outside
 * the restriction are skipped, and no pattern of `max_len` items is extended.
 *
 * @param frequent whether a pattern reaches the threshold
 * @param code the reported code of a 1-item pattern
 * @param prepare sets up a root's copy before its search (candidate lists)
 * @param extend the variant's extension step on the top of the stack
 * @param stop the variant's time-limit test (which includes cancellation)
 * @return false when `stop` ended the run early
 */
template <typename P, typename Frequent, typename RootCode, typename Prepare, typename Extend, typename Stop>
bool mine_roots(EngineRun& engine, std::vector<P>& stack, const std::vector<std::size_t>& roots, Frequent frequent,
                RootCode code, Prepare prepare, Extend extend, Stop stop) {
  std::vector<std::size_t> chosen;
  for (std::size_t i : roots) {
    if (frequent(stack[i]) && engine.keeps_first(code(stack[i]))) chosen.push_back(i);
  }
  progress_done.store(0, std::memory_order_relaxed);
  progress_total.store(chosen.size(), std::memory_order_relaxed);
  const std::size_t base = stack.size();
  for (std::size_t i : chosen) {
    if (stop()) return false;
    const int first = code(stack[i]);
    const int opening = first < 0 ? first : -first;
    engine.collect(&opening, 1, stack[i].freq);
    if (engine.extends(1)) {
      P copy = stack[i];
      prepare(copy);
      stack.push_back(std::move(copy));
      while (stack.size() > base) {
        if (stop()) {
          stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
          return false;
        }
        P& top = stack.back();
        if (frequent(top) && engine.extends(top.seq.size())) {
          extend(top);
        } else {
          stack.pop_back();
        }
      }
    }
    progress_done.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

}  // namespace quillex
