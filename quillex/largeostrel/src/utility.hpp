// LargeOstrel variant: run state, timing and pattern output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/common/pattern_store.hpp"

namespace largeostrel {

// Settings of the current call.
extern std::uint32_t time_limit;
extern bool pre_pro;
extern bool b_disp;
extern bool b_write;
extern std::string out_file;

// Counters of the current call.
extern std::uint64_t N;      ///< sequences loaded
extern std::uint32_t M;      ///< longest loaded sequence, in codes
extern std::uint32_t L;      ///< number of item codes
extern std::uint64_t E;      ///< item occurrences loaded
extern double theta;         ///< absolute minimum support; keeps fractions
extern std::int64_t start_time;

/// @brief Listing of the patterns on standard output and in `out_file`.
extern quillex::PatternWriter writer;
/// @brief Time-limit test against `start_time` and `time_limit`.
extern quillex::TimeGuard time_guard;
/// @brief Settings and result of an engine run; off for the six functions.
extern quillex::EngineRun engine;

/// @brief Converts a difference of process-clock ticks into seconds.
/// @param ticks process-clock ticks
double give_time(std::int64_t ticks);

/// @brief True once the call has used `time_limit` seconds of process time, or the run
/// has been cancelled.
bool time_up();

/// @brief True when a support reaches `theta`, compared as a double.
/// @param freq a support
inline bool frequent(std::uint64_t freq) { return static_cast<double>(freq) >= theta; }

/// @brief Records one output pattern and prints/appends it as asked.
/// @param seq the pattern
/// @param freq its support
void Out_patt(const std::vector<int>& seq, std::uint64_t freq);

/// @brief Empties the collected patterns.
void ClearCollected();
/// @brief The patterns output during the current call, in output order.
quillex::PatternStore& GetCollected();

/// @brief Empties the previous call's tables and counters and restarts the clock; the
/// settings of the call are stored separately.
void reset_run_state();

}  // namespace largeostrel
