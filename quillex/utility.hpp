// Ostrel variant: run state, timing and pattern output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/common/pattern_store.hpp"

// Settings of the current call.
extern std::uint32_t time_limit;
extern bool pre_pro;
extern bool use_dic;
extern bool b_disp;
extern bool b_write;
extern std::string out_file;

// Counters of the current call.
extern std::uint64_t N;   ///< sequences loaded
extern std::uint32_t M;   ///< longest loaded sequence, in codes
extern std::uint32_t L;   ///< number of item codes
extern std::uint64_t E;   ///< item occurrences loaded
extern std::uint64_t theta;  ///< absolute minimum support
extern std::int64_t start_time;

/// @brief Listing of the patterns on standard output and in `out_file`.
extern quillex::PatternWriter writer;
/// @brief Time-limit test against `start_time` and `time_limit`.
extern quillex::TimeGuard time_guard;
/// @brief Settings and result of an engine run; off for the six functions.
extern quillex::EngineRun engine;

/// @brief Converts a difference of process-clock ticks into seconds.
double give_time(std::int64_t ticks);

/// @brief True once the call has used `time_limit` seconds of process time, or the run
/// has been cancelled.
bool time_up();

/// @brief Records one output pattern and prints/appends it as asked.
void Out_patt(const std::vector<int>& seq, std::uint32_t freq);
void Out_patt(std::vector<int>& seq, std::uint32_t freq);

/// @brief Appends a copy of `seq` to the collected patterns.
void CollectPattern(const std::vector<int>& seq);
/// @brief Empties the collected patterns.
void ClearCollected();
/// @brief The patterns output during the current call, in output order.
quillex::PatternStore& GetCollected();

/// @brief Empties the previous call's tables and counters and restarts the clock; the
/// settings of the call are stored separately.
void reset_run_state();
