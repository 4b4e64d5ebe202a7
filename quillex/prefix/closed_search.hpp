// Closed and maximal patterns: a prefix search over occurrence lists that tests each pattern
// against the whole database and skips the subtrees whose patterns are all absorbed.
#pragma once

#include <memory>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/sequence_arrays.hpp"

namespace quillex {

/**
 * @brief Loads `arrays` (checked by check_sequence_arrays) for condensed mining, the items
 * below `min_count` dropped. Its searches report, of the frequent patterns F (bounded by the
 * engine's max_len), those that no pattern of F contains with the same support (closed) or,
 * with `maximal`, those that no pattern of F contains at all; the engine's min_len, first-item
 * restriction and control apply as in the other searches.
 */
std::unique_ptr<LoadedDatabase> load_closed(const SequenceArrays& arrays, double min_count, bool maximal,
                                            const RunControl& control);

}  // namespace quillex
