// Shared by the loaders' passes over the engine's arrays: splitting the sequences into
// contiguous ranges and running one thread per range.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "quillex/common/sequence_arrays.hpp"

namespace quillex {

/**
 * @brief Where `parts` contiguous ranges of the sequences [begin, end) begin, with about as
 * many codes each, sequence s starting at code offsets[s] (increasing): range k is
 * [starts[k], starts[k + 1]); `parts` + 1 entries, the first `begin`, the last `end`.
 */
template <typename Offset>
std::vector<std::size_t> split_ranges(const Offset* offsets, std::size_t begin, std::size_t end, std::size_t parts) {
  std::vector<std::size_t> starts(parts + 1, end);
  starts[0] = begin;
  const Offset* const first = offsets + begin;
  const Offset* const last = offsets + end;  // the sequences' starts
  const auto from = static_cast<std::uint64_t>(offsets[begin]);
  const auto codes = static_cast<std::uint64_t>(offsets[end]) - from;
  for (std::size_t k = 1; k < parts; ++k) {
    const auto target = static_cast<Offset>(from + codes / parts * k + codes % parts * k / parts);
    starts[k] = std::max(starts[k - 1], begin + static_cast<std::size_t>(std::lower_bound(first, last, target) - first));
  }
  return starts;
}

/// @brief split_ranges over the sequences of `a`.
inline std::vector<std::size_t> split_sequences(const SequenceArrays& a, std::size_t begin, std::size_t end,
                                                std::size_t parts) {
  return split_ranges(a.offsets, begin, end, parts);
}

/**
 * @brief Runs `work(k)` for each k in [0, parts): k = 0 in the calling thread, each other in
 * a thread of its own (in the calling thread too when no thread can be started), and returns
 * once all have ended, rethrowing the first exception one of them threw.
 */
template <typename Work>
void run_parts(std::size_t parts, Work&& work) {
  std::vector<std::exception_ptr> errors(parts);
  const auto guarded = [&](std::size_t k) {
    try {
      work(k);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  std::vector<std::thread> running;
  std::vector<std::size_t> left;
  running.reserve(parts);
  left.reserve(parts);
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      running.emplace_back(guarded, k);
    } catch (const std::system_error&) {
      left.push_back(k);
    }
  }
  guarded(0);
  for (std::thread& t : running) t.join();
  for (std::size_t k : left) guarded(k);
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace quillex
