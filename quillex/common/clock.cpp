// Shared by all variants: the process clock and the time-limit test.
#include "quillex/common/clock.hpp"

#include <sched.h>

#include <cmath>
#include <ctime>

namespace quillex {
namespace {

std::int64_t wall_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return CPU_SETSIZE;  // unknown: assume the worst
}

}  // namespace

std::int64_t process_ticks() { return static_cast<std::int64_t>(std::clock()); }

void TimeGuard::start(std::int64_t start_ticks, double limit_seconds) {
  start_ticks_ = start_ticks;
  cpus_ = usable_cpus();
  // Leave a margin of 1 ms plus rounding of single-precision comparisons (2^-22 relative).
  double safe = limit_seconds * 1e6 * (1.0 - 1.0 / 4194304.0) - 1000.0;
  unlimited_ = false;
  if (!(safe > 0)) {
    safe_ticks_ = 0;
  } else if (safe >= 9e18) {
    unlimited_ = true;
    safe_ticks_ = 0;
  } else {
    safe_ticks_ = static_cast<std::int64_t>(safe);
  }
  last_ticks_ = process_ticks();
  last_wall_ns_ = wall_ns();
}

bool TimeGuard::may_be_reached() {
  if (unlimited_) return false;
  std::int64_t elapsed_wall_us = (wall_ns() - last_wall_ns_) / 1000 + 1;
  std::int64_t bound = last_ticks_ - start_ticks_ + elapsed_wall_us * cpus_;
  return bound >= safe_ticks_;
}

std::int64_t TimeGuard::elapsed_ticks() {
  last_ticks_ = process_ticks();
  last_wall_ns_ = wall_ns();
  return last_ticks_ - start_ticks_;
}

}  // namespace quillex
