// Zentak variant: run state, timing and pattern output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/pattern_output.hpp"

namespace zentak {

// Settings of the current call.
extern std::uint32_t time_limit;
extern bool pre_pro;
extern bool b_disp;
extern bool b_write;
extern std::string out_file;

// Counters of the current call.
extern std::uint64_t N;      ///< sequences inserted into the trie
extern std::uint32_t M;      ///< longest inserted sequence, in kept codes
extern std::uint64_t L;      ///< number of kept items
extern std::uint64_t E;      ///< kept item occurrences
extern std::uint64_t theta;  ///< absolute minimum support
extern std::uint32_t mlim;   ///< cut depth: an arc part holds at most mlim + 1 codes
extern bool itmset_exists;   ///< some itemset of the input holds two or more items
extern std::int64_t start_time;

/// @brief Listing of the patterns on standard output and in `out_file`.
extern quillex::PatternWriter writer;
/// @brief Time-limit test against `start_time` and `time_limit`.
extern quillex::TimeGuard time_guard;

/// @brief Converts a difference of process-clock ticks into seconds, in single precision.
float give_time(std::int64_t ticks);

/// @brief True once the call has used `time_limit` seconds of process time.
bool time_up();

/**
 * @brief Prints and/or appends one pattern.
 * @param seq the pattern's codes
 * @param freq its support
 */
void Out_patt(std::vector<int>& seq, std::uint32_t freq);

/// @brief Empties the collected patterns.
void ClearCollected();
/// @brief The patterns emitted during the current call, in emission order.
std::vector<std::vector<int>>& GetCollected();

/// @brief Every emitted pattern of the current call.
extern std::vector<std::vector<int>> collectedPatterns;

/// @brief Empties the previous call's tables and counters and restarts the clock; the
/// settings of the call are stored separately.
void reset_run_state();

}  // namespace zentak
