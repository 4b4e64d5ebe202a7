// Shared by all variants: emptying a container together with its capacity.
#pragma once

namespace quillex {

/// @brief Empties `container` and hands its memory back (`clear()` keeps the capacity).
template <typename T>
void release(T& container) {
  T().swap(container);
}

}  // namespace quillex
