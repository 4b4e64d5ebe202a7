// Shared by all variants: emptying run state between calls, and handing memory back early.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quillex {

/// @brief Empties each container and hands its memory back (`clear()` keeps the capacity).
template <typename... T>
void release(T&... containers) {
  (T().swap(containers), ...);
}

/// @brief Empties each container, keeping its capacity for the next call.
template <typename... T>
void clear_all(T&... containers) {
  (containers.clear(), ...);
}

/**
 * @brief Hands the whole pages inside [begin, end) back to the system while they stay
 * mapped: memory written once and never read again then stops counting against the process,
 * without a second copy of what is kept. Read again, they read as zeros. Nothing elsewhere
 * than on Linux.
 */
inline void release_pages(const void* begin, const void* end) {
#if defined(__linux__)
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t lo = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t hi = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
  if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
#else
  (void)begin;
  (void)end;
#endif
}

/**
 * @brief Hands back an array's pages as a reader moves through it, in steps of half a MiB
 * (a call per page would cost more than it saves): for a last pass over memory that nothing
 * reads afterwards.
 */
class ReadRelease {
 public:
  /// @brief Releases the pages wholly before `read`, in the array that starts at `start`.
  void advance(const void* start, const void* read) {
    const char* const s = static_cast<const char*>(start);
    const char* const r = static_cast<const char*>(read);
    if (static_cast<std::size_t>(r - s) < done_ + kStep) return;
    // From a little before the last step's end: the page it ended inside is whole now.
    release_pages(s + done_ - std::min(done_, kBack), r);
    done_ = static_cast<std::size_t>(r - s);
  }

 private:
  static constexpr std::size_t kStep = std::size_t{512} << 10;
  static constexpr std::size_t kBack = std::size_t{128} << 10;  // two pages of any size in use
  std::size_t done_ = 0;  // bytes from the start read when pages were last handed back
};

/**
 * @brief Hands the memory that the allocator holds free back to the system. A load frees
 * its working tables in the thread that loads, and the searches allocate in threads of their
 * own: with the allocator's per-thread pools, the loader's free memory would otherwise stay
 * with the process beside what the searches take. Nothing elsewhere than with glibc.
 */
inline void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

/// @brief Sets each counter to zero.
template <typename... T>
void zero(T&... counters) {
  ((counters = T{}), ...);
}

}  // namespace quillex
