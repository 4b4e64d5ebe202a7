// The prefix family's top-k search: the k most frequent patterns without a threshold given,
// grown over occurrence lists (gap and span constraints honoured) while the threshold rises.
#pragma once

#include <cstdint>
#include <memory>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/sequence_arrays.hpp"
#include "quillex/prefix/constrained_search.hpp"

namespace quillex {

/**
 * @brief Loads `arrays` (checked by check_sequence_arrays) for top-k mining: items below
 * `min_count` (the floor) are dropped; with `constraints` (null: none) every itemset keeps
 * its time, or its position when `arrays` has no times. A search needs EngineRun::top_k:
 * it offers it every selected pattern's support, prunes below its threshold as that rises,
 * and reports the patterns at or above the threshold as it stood when each was found (cut
 * to the final threshold with cut_below once every search of the call is over).
 * @throws std::invalid_argument when `constraints->is_float` does not match the times
 */
std::unique_ptr<LoadedDatabase> load_topk(const SequenceArrays& arrays, double min_count,
                                          const GapConstraints* constraints, const RunControl& control);

/// @brief Drops the patterns of `sink` whose support is below `threshold`, in place.
void cut_below(PatternSink& sink, std::uint64_t threshold);

}  // namespace quillex
