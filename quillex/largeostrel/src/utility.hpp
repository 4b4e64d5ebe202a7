// LargeOstrel variant: the variant instance (settings, database, run state, timing and
// pattern output) and its engine loader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/common/pattern_store.hpp"
#include "quillex/largeostrel/src/load_inst.hpp"

namespace largeostrel {

/**
 * @brief One instance of the variant: everything a call loads, mines and outputs. The six
 * functions use one instance for all their calls. The engine loads a database into an
 * instance of its own and mines it through searches: each search is a further instance that
 * shares the loaded `Data`, reads it only, and has its own stack, tables and result, so that
 * any number of searches may run at once.
 */
class LargeOstrel {
 public:
  /// @brief An instance with a database of its own, empty until loaded.
  LargeOstrel();
  /// @brief A search of the database `loaded` holds, with the bounds, restriction and
  /// control of `search`.
  LargeOstrel(const LargeOstrel& loaded, const quillex::EngineRun& search);
  LargeOstrel(const LargeOstrel&) = delete;
  LargeOstrel& operator=(const LargeOstrel&) = delete;

  // Settings of the current call.
  std::uint32_t time_limit = 36000;
  bool pre_pro = false;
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
  std::uint64_t& N;
  std::uint32_t& M;
  std::uint32_t& L;
  std::uint64_t& E;
  double& theta;
  std::int64_t start_time = 0;

  /// @brief Listing of the patterns on standard output and in `out_file`.
  quillex::PatternWriter writer;
  /// @brief Time-limit test against `start_time` and `time_limit`.
  quillex::TimeGuard time_guard;
  /// @brief Settings and result of an engine run; off for the six functions.
  quillex::EngineRun engine;

  /// @brief Converts a difference of process-clock ticks into seconds.
  /// @param ticks process-clock ticks
  static double give_time(std::int64_t ticks);

  /// @brief True once the call has used `time_limit` seconds of process time, or the run
  /// has been cancelled.
  bool time_up();

  /// @brief True when a support reaches `theta`, compared as a double.
  /// @param freq a support
  bool frequent(std::uint64_t freq) const { return static_cast<double>(freq) >= theta; }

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

  // Loading (load_inst.cpp).

  /**
   * @brief Loads `items_file` into `items` and `DFS` and computes `theta` from `thresh`,
   * preprocessing first when `pre_pro` is set.
   * @param items_file path of the sequence file
   * @param thresh the caller's minimum support
   * @return false when the file cannot be opened.
   */
  bool Load_instance(const std::string& items_file, double thresh);

  /**
   * @brief Reads the file without preprocessing; every line is a sequence, blank ones included.
   * @param inst path of the sequence file
   * @return false when the file cannot be opened.
   */
  bool Load_items(const std::string& inst);

  /**
   * @brief First preprocessing pass: item supports, `theta` and `item_dic`.
   * @param inst path of the sequence file
   * @param thresh the caller's minimum support
   * @return false when the file cannot be opened.
   */
  bool Preprocess(const std::string& inst, double thresh);
  /// @brief The end of the first pass, its items counted: `theta`, `item_dic` and the kept
  /// items; true.
  bool Reduce_items(double thresh);

  /**
   * @brief Second preprocessing pass: loads the kept items, renumbered; lines that keep no
   * item store nothing.
   * @param inst path of the sequence file
   */
  void Load_items_pre(const std::string& inst);
  /// @brief Load_items_pre on the engine's own copy of the arrays, taken over as the
  /// database's storage and rewritten in place: no second copy of the codes.
  void Load_items_taken(quillex::OwnedSequences& input);
  /// @brief The kept code of input `code` in the second pass (0 when dropped); an item the
  /// first pass did not see counts as dropped.
  int kept_code(quillex::KeptCodes& keep, int code) const {
    const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
    return keep.map(code, idx == 0 ? -1 : item_dic[idx - 1]);
  }

  /**
   * @brief Takes the caller's sequences over as the database, as `Load_items` would read them
   * from a file; no time limit, no preprocessing, no messages.
   * @param data one vector of codes per sequence
   * @param thresh the caller's minimum support
   * @throws std::invalid_argument for a code 0 or -2147483648
   */
  void Load_py(std::vector<std::vector<int>>&& data, double thresh);

  // Mining (freq_miner.cpp).

  /// @brief Mines the loaded database, collecting every frequent pattern of two or more items.
  void Freq_miner();

  /// @brief Replaces `_pattern` (the top of `DFS`) by its frequent extensions and outputs them.
  /// @param _pattern the last element of `DFS`
  void Extend_patt(Pattern& _pattern);

 private:
  LargeOstrel(std::shared_ptr<Data> data, bool search);

  quillex::PatternStore collected;

  // Loader: supports; item number -> index into `item_dic`. Held only while loading.
  quillex::ItemSupport first_pass;
  struct LoadingTables;
  void close_sequence();

  // Miner (freq_miner.cpp). Candidate i < n_items adds dense item i+1 to the last itemset,
  // candidate n_items+i appends it as a new itemset.

  // Per candidate index: its slot (0, the scratch slot, when not listed) and the projection
  // entry that last credited it, side by side.
  struct CandidateRef {
    std::uint32_t slot = 0;
    std::uint32_t last_entry = 0;
  };
  // Occurrences of one listed candidate. The vectors' sizes are the room; `fill` entries are
  // recorded, and the room always exceeds `fill` so that a write at the mark is safe.
  struct Candidate {
    std::vector<std::uint32_t> str_pnt;
    std::vector<std::uint64_t> seq_ID;
    std::size_t fill = 0;
    std::size_t live = 1;  // 0 in the scratch slot
  };

  Pattern _patt;
  std::uint32_t n_items = 0;    // dense item codes in use: 1 .. n_items
  std::vector<int> item_codes;  // the pattern being output, in item codes
  std::vector<CandidateRef> refs;     // indexed by candidate, 0 .. 2·n_items-1
  std::vector<std::uint64_t> counts;  // per slot, when counting first
  std::vector<Candidate> slots;       // slot 0 is the scratch slot
  std::vector<std::size_t> chosen;    // the frequent candidates, increasing
  std::vector<std::uint64_t> chosen_counts;  // their supports, when counted first
  // A step whose lists are long next to its projection (small support among many frequent
  // items) would spend its time on the lists: it slots the candidates on first credit instead,
  // counting them all, and looks up in the lists only the frequent ones.
  std::vector<std::uint64_t> met_counts;  // per slot, room for every candidate
  std::vector<std::uint32_t> met;         // candidates in order of first credit
  std::vector<std::pair<std::uint32_t, std::uint64_t>> met_kept;  // the frequent listed ones, counted
  std::uint32_t entry_stamp = 0;  // changes for every projection entry scanned
  bool itemsets = false;  // some itemset of the database holds two or more items

  struct Crediting;
  struct Counting;
  struct ListedCounting;
  struct LazyCounting;
  struct Recording;
  struct ListedRecording;
  struct CandidateTables;
  static void make_room(Candidate& c, std::size_t n);
  [[gnu::noinline]] static void grow(Candidate& c);
  template <typename Dense, typename Sparse>
  bool scan_listed(Dense dense, double share);
  template <typename Credit>
  Credit scan_projection(Credit credit);
  void push_child(Candidate& c, int code, const ItemList& slist, const ItemList& ilist, double share);
};

/// @brief The engine's loader: `path` preprocessed with every item below `min_count`
/// dropped, loaded with the time limit off; stopped part-way when `control` asks.
/// @throws quillex::FileError when the file cannot be opened
std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, const quillex::SequenceArrays* arrays,
                                                       double min_count, const quillex::RunControl& control);

}  // namespace largeostrel
