// Shared by all variants: a database held in memory as arrays, which the engine loads in
// place of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillex {

/// @brief One time per itemset, in the order of the itemsets of all sequences (int64 or
/// float64); not used by mining yet.
struct ItemsetTimes {
  const void* data = nullptr;  ///< null when there are none
  bool is_float = false;       ///< float64, else int64
  std::size_t count = 0;
};

/// @brief Storage a loader may take over as its own instead of copying it (the prefix
/// family stores the database in this layout): set only when nothing else reads it.
struct OwnedSequences {
  std::vector<std::int32_t> codes;
  std::vector<std::size_t> offsets;
};

/**
 * @brief Sequences as signed codes, one after another, with their boundaries: sequence i is
 * codes[offsets[i] .. offsets[i + 1]). A sequence is read as a line of a sequence file with
 * these codes as its tokens, so an empty one is a blank line. The arrays are the caller's and
 * must outlive the load; nothing is copied from them but what the loader stores.
 */
struct SequenceArrays {
  const std::int32_t* codes = nullptr;
  std::size_t n_codes = 0;
  const std::int64_t* offsets = nullptr;  ///< n_sequences + 1 entries
  std::size_t n_sequences = 0;
  ItemsetTimes times;
  /// When not null, holds the codes and offsets above, and the loader may move them out.
  OwnedSequences* owned = nullptr;
  /// Threads the loader may use for its passes over the arrays (at least 1).
  unsigned threads = 1;
};

/**
 * @brief Checks what the loaders rely on: offsets from 0, never decreasing, ending at the
 * number of codes; every code an item code (not 0, not -2147483648); every non-empty
 * sequence opening an itemset (a negative first code); and, when there are times, one per
 * itemset, never decreasing within a sequence (and not NaN).
 * @throws std::invalid_argument naming the first problem found
 */
void check_sequence_arrays(const SequenceArrays& a);

}  // namespace quillex
