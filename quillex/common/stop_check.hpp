// Shared by the loaders' passes over the engine's arrays: how often a pass looks at the stop
// request inside one sequence, so that one huge sequence does not keep a stopped load at work.
#pragma once

#include <cstddef>

#include "quillex/common/engine_run.hpp"

namespace quillex {

/// Codes of one sequence a pass handles between two looks at the stop request: a look is an
/// atomic load, nothing next to the work of 1 Mi codes, and 1 Mi codes take a small fraction
/// of a second in any pass (building a trie of new arcs included).
inline constexpr std::size_t kCodesPerStopCheck = std::size_t{1} << 20;

/// @brief True when the code at index `k` of its sequence ends a stretch of
/// kCodesPerStopCheck codes and the run is stopped; `control` may be null.
inline bool stop_due(std::size_t k, const RunControl* control) {
  return (k + 1) % kCodesPerStopCheck == 0 && control != nullptr && control->cancelled();
}

}  // namespace quillex
