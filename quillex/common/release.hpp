// Shared by all variants: emptying run state between calls.
#pragma once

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

/// @brief Sets each counter to zero.
template <typename... T>
void zero(T&... counters) {
  ((counters = T{}), ...);
}

}  // namespace quillex
