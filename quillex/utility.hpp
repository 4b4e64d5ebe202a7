// Ostrel variant: the variant instance (settings, database, run state, timing and pattern
// output) and its engine loader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/common/pattern_store.hpp"
#include "quillex/load_inst.hpp"

namespace ostrel {

/**
 * @brief One instance of the variant: everything a call loads, mines and outputs. The six
 * functions use one instance for all their calls. The engine loads a database into an
 * instance of its own and mines it through searches: each search is a further instance that
 * shares the loaded `Data`, reads it only, and has its own stack, tables and result, so that
 * any number of searches may run at once.
 */
class Ostrel {
 public:
  /// @brief An instance with a database of its own, empty until loaded.
  Ostrel();
  /// @brief A search of the database `loaded` holds, with the bounds, restriction and
  /// control of `search`.
  Ostrel(const Ostrel& loaded, const quillex::EngineRun& search);
  Ostrel(const Ostrel&) = delete;
  Ostrel& operator=(const Ostrel&) = delete;

  // Settings of the current call.
  std::uint32_t time_limit = 36000;
  bool pre_pro = false;
  bool use_dic = false;
  bool b_disp = false;
  bool b_write = false;
  std::string out_file;

 private:
  // The database: this instance's own, or the one its search shares with the loader. It
  // precedes the names below, which refer into it.
  std::shared_ptr<Data> data_;
  // A search's stack; the loaded 1-item patterns stay as they are.
  std::vector<Pattern> stack_;

 public:
  // The database and the counters of the current call (see `Data`).
  quillex::FlatDb& items;
  /// The search stack: the loaded 1-item patterns themselves for the six functions, a
  /// search's own stack in the engine.
  std::vector<Pattern>& DFS;
  /// The loaded 1-item patterns.
  const std::vector<Pattern>& roots;
  std::vector<int>& item_of;
  std::vector<int>& item_dic;
  quillex::Dictionary& item_map;
  std::uint64_t& N;
  std::uint32_t& M;
  std::uint32_t& L;
  std::uint64_t& E;
  std::uint64_t& theta;
  std::int64_t start_time = 0;

  /// @brief Listing of the patterns on standard output and in `out_file`.
  quillex::PatternWriter writer;
  /// @brief Time-limit test against `start_time` and `time_limit`.
  quillex::TimeGuard time_guard;
  /// @brief Settings and result of an engine run; off for the six functions.
  quillex::EngineRun engine;

  /// @brief Converts a difference of process-clock ticks into seconds.
  static double give_time(std::int64_t ticks);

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

  // Loading (load_inst.cpp).

  /**
   * @brief Loads `items_file` into `items` and `DFS` and computes `theta` from `thresh`.
   * @return false when the file cannot be opened.
   */
  bool Load_instance(const std::string& items_file, double thresh);
  /// @brief Reads the file without preprocessing; false when it cannot be opened.
  bool Load_items(const std::string& inst);
  /// @brief First preprocessing pass: item supports, `theta`, `item_dic`; false when the file
  /// cannot be opened.
  bool Preprocess(const std::string& inst, double thresh);
  /// @brief The end of the first pass, its items counted: `theta`, `item_dic` and the kept
  /// items; true.
  bool Reduce_items(double thresh);
  /// @brief Second preprocessing pass: loads the kept items, renumbered.
  void Load_items_pre(const std::string& inst);

  // Mining (freq_miner.cpp).

  /// @brief Mines the loaded database, collecting every frequent pattern of two or more items.
  void Freq_miner();
  /// @brief Replaces `_pattern` (the top of `DFS`) by its frequent extensions and outputs them.
  void Extend_patt(Pattern& _pattern);

 private:
  Ostrel(std::shared_ptr<Data> data, bool search);

  quillex::PatternStore collected_patterns;

  // Loader: supports; item number -> index into `item_dic`. Held only while loading.
  quillex::ItemSupport first_pass;
  struct LoadingTables;
  void close_sequence();

  // Miner. Candidate extensions of one step: candidate i < n_items adds dense item i+1 to
  // the last itemset, candidate n_items+i appends it as a new itemset. A step first counts
  // the support of every candidate its projection touches, then records the occurrences of
  // the frequent ones only, so infrequent candidates never grow position lists; nothing
  // sized by the number of items is cleared per sequence or per step.
  struct CandidateRef {
    std::uint32_t last_entry = 0;  // projection entry that last credited it
    std::uint32_t count = 0;       // support counted so far in this step
    std::int32_t child = -1;       // index among this step's frequent candidates, or -1
    std::uint32_t listed = 0;      // the step that last listed it
  };
  struct Occurrences {
    std::vector<std::uint32_t> str_pnt;
    std::vector<std::uint32_t> seq_ID;
  };

  Pattern _patt;
  std::uint32_t n_items = 0;    // dense item codes in use: 1 .. n_items
  std::vector<int> item_codes;  // the pattern being output, in item codes
  std::vector<CandidateRef> refs;       // indexed by candidate, 0 .. 2·n_items-1
  std::vector<std::uint32_t> touched;   // candidates counted in this step
  std::vector<std::uint32_t> frequent;  // the frequent ones, in increasing candidate order
  std::vector<Occurrences> recorded;    // by the candidates' `child` index
  std::vector<std::int32_t> child_slot; // slot in `recorded` of each entry of `frequent`
  std::uint32_t entry_stamp = 0;        // changes for every projection entry scanned
  std::uint32_t step_stamp = 0;         // changes for every step
  bool itemsets = false;  // some itemset of the database holds two or more items

  struct EntryStamp;
  struct Count;
  template <typename Credit>
  struct Listed;
  struct RecordAll;
  struct Record;
  struct CandidateTables;
  EntryStamp entry_stamps();
  template <typename Credit>
  void scan_projection(Credit credit);
  template <typename Credit>
  void scan_projection(Credit credit, bool sparse);
};

/// @brief The engine's loader: `path` preprocessed with every item below `min_count`
/// dropped, loaded with the time limit off; stopped part-way when `control` asks.
/// @throws quillex::FileError when the file cannot be opened
std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, const quillex::SequenceArrays* arrays,
                                                       double min_count, const quillex::RunControl& control);

}  // namespace ostrel
