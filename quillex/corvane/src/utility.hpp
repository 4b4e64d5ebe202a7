// Corvane variant: run state, timing and pattern output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/common/pattern_store.hpp"

namespace corvane {

// Settings of the current call.
extern std::int64_t time_limit;  ///< seconds; wide enough for every unsigned 32-bit limit
extern bool pre_pro;
extern bool use_dic;
extern bool b_disp;
extern bool b_write;
extern std::string out_file;

// Counters of the current call.
extern int N;            ///< sequences loaded
extern int M;            ///< longest loaded sequence, in codes
extern int L;            ///< number of item codes
extern std::uint64_t E;  ///< item occurrences inserted
extern int theta;        ///< absolute minimum support, as computed from `minsup`
extern int num_patt;     ///< patterns output
extern std::int64_t start_time;

/// @brief Listing of the patterns on standard output and in `out_file`.
extern quillex::PatternWriter writer;
/// @brief Time-limit test against `start_time` and `time_limit`.
extern quillex::TimeGuard time_guard;
/// @brief Settings and result of an engine run; off for the six functions.
extern quillex::EngineRun engine;

/// @brief Converts a difference of process-clock ticks into seconds, in single precision.
float give_time(std::int64_t ticks);

/// @brief True once the call has used `time_limit` seconds of process time, or the run
/// has been cancelled.
bool time_up();

/// @brief The support that items and patterns must reach: `theta`, but at least 1.
int min_support();

/**
 * @brief Records one output pattern and prints/appends it as asked.
 * @param seq the pattern's codes
 * @param freq its support
 */
void Out_patt(const std::vector<int>& seq, int freq);

/// @brief Empties the collected patterns.
void ClearCollected();
/// @brief The patterns output during the current call, in output order.
const quillex::PatternStore& GetCollected();

/// @brief Empties the previous call's tables and counters and restarts the clock; the
/// settings of the call are stored separately.
void reset_run_state();

}  // namespace corvane
