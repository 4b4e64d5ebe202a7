// The prefix family's search under gap and span constraints: a database of its own (each
// itemset keeps its time) grown depth first over occurrence lists.
#pragma once

#include <cstdint>
#include <memory>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/sequence_arrays.hpp"

namespace quillex {

/**
 * @brief Bounds on the times of an occurrence j1 < ... < jm of a pattern: for every k >= 2,
 * min_gap <= t(jk) - t(jk-1) <= max_gap, and t(jm) - t(j1) <= max_span. They are in the
 * times' units: whole numbers for int64 times (and for positions, the times of databases
 * without any), doubles for float64 times. An absent maximum does not apply; an absent
 * minimum is 0, which every later itemset meets since times never decrease.
 */
struct GapConstraints {
  bool is_float = false;  ///< the `_f` fields apply, else the `_i` ones
  std::uint64_t min_gap_i = 0, max_gap_i = 0, max_span_i = 0;
  double min_gap_f = 0, max_gap_f = 0, max_span_f = 0;
  bool has_max_gap = false;
  bool has_max_span = false;
};

/**
 * @brief Loads `arrays` (checked by check_sequence_arrays) for constrained mining: the items
 * below `min_count` are dropped (a pattern's constrained support never exceeds its support),
 * every itemset keeps its time, or its position in its sequence when `arrays` has no times.
 * Its searches report every pattern whose constrained support reaches `min_count`, with the
 * engine's bounds, first-item restriction and control.
 * @throws std::invalid_argument when `constraints.is_float` does not match the times
 */
std::unique_ptr<LoadedDatabase> load_constrained(const SequenceArrays& arrays, double min_count,
                                                 const GapConstraints& constraints, const RunControl& control);

}  // namespace quillex
