// Shared by all variants: the process clock and the time-limit test.
#pragma once

#include <cstdint>

namespace quillex {

/// @brief Processor time of the whole process, in clock ticks (one million per second).
std::int64_t process_ticks();

/**
 * @brief Answers "has the call used up its time limit?" exactly as a direct reading of the
 * process clock would, without paying for that reading on every line or step.
 *
 * Reading the process clock is a system call. Process time cannot grow faster than the
 * monotonic wall clock times the number of usable CPUs, so as long as that bound stays well
 * below the limit the answer is known to be "no" and the real reading is skipped.
 */
class TimeGuard {
 public:
  /// @brief Starts guarding: `start_ticks` is the call's start, `limit_seconds` the limit.
  void start(std::int64_t start_ticks, double limit_seconds);
  /// @brief True when a real reading could show the limit reached; then `elapsed_ticks()`
  /// must be read to decide.
  bool may_be_reached();
  /// @brief Reads the process clock and returns the ticks elapsed since the start.
  std::int64_t elapsed_ticks();

 private:
  std::int64_t start_ticks_ = 0;
  std::int64_t safe_ticks_ = 0;      // elapsed process ticks that are surely below the limit
  std::int64_t last_ticks_ = 0;      // process ticks at the last real reading
  std::int64_t last_wall_ns_ = 0;    // monotonic wall clock at the last real reading
  std::int64_t cpus_ = 1;
  bool unlimited_ = false;
};

}  // namespace quillex
