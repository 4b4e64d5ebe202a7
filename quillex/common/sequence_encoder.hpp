// For the engine module only (it walks Python objects): a database given as Python sequences
// of itemsets, turned into item codes in one pass.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillex {

/// @brief A database as signed ids in order of first appearance, before the items are ordered.
struct AppearanceCodes {
  std::vector<std::int32_t> codes;    ///< -x opens an itemset with the item of id x, x adds it
  std::vector<std::int64_t> offsets;  ///< one more than the sequences: i is codes[o[i] .. o[i+1])
  pybind11::list distinct;            ///< the item of id x is distinct[x - 1]
  pybind11::set types;                ///< the types of all items
  /// The message of the TypeError of the first bare item that could not be hashed, or None.
  pybind11::object unhashable = pybind11::none();
};

/**
 * @brief Encodes `sequences` (an iterable of iterables), holding the GIL. An element that is
 * a list, tuple, set or frozenset (or a subclass) is an itemset of its members, an item
 * repeated in it counting once and an empty one adding nothing; anything else is an item on
 * its own. Items are told apart as dict keys are.
 *
 * A bare item that cannot be hashed is recorded in `unhashable` and the walk goes on (the
 * caller refuses bool items first); a member of an itemset that cannot be hashed raises
 * TypeError("data: sequence i: every item must be hashable (...)") at once.
 * @throws pybind11::error_already_set for any other Python error, Ctrl-C included
 */
AppearanceCodes encode_appearance(pybind11::handle sequences);

/**
 * @brief Replaces each id x of `codes` by code_of_id[x - 1], keeping its sign, then puts
 * every itemset's items in increasing order (the first one keeping the opening sign).
 * @throws std::invalid_argument for a code that is no id of the table
 */
void recode(std::int32_t* codes, std::size_t n_codes, const std::int32_t* code_of_id, std::size_t n_ids);

}  // namespace quillex
