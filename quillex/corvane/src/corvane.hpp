// Corvane variant: one instance holds all the state of a run, from its settings to the
// collected patterns. The six functions keep one instance for the process; the engine keeps
// one per loaded database and makes a fresh one for each search of it, which reads the loaded
// instance's trie and writes only into its own state, so that any number of searches of one
// database may run at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quillex/common/candidate_marks.hpp"
#include "quillex/common/clock.hpp"
#include "quillex/common/dictionary.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/item_index.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/common/pattern_store.hpp"
#include "quillex/trie/subtree_walk.hpp"
#include "quillex/corvane/src/build_mdd.hpp"

namespace corvane {

class Corvane {
 public:
  /// @brief An instance that loads its own database and mines it.
  Corvane() : searched(*this) {}
  /**
   * @brief A search of the database `loaded` holds, with the bounds, first-item restriction
   * and control of `search`: the loaded instance's threshold and limits, and working state
   * of its own (search stack, candidate tables, collected patterns). `loaded` is only read.
   */
  Corvane(const Corvane& loaded, const quillex::EngineRun& search);
  // A search refers to the instance it reads, and every instance to itself.
  Corvane(const Corvane&) = delete;
  Corvane& operator=(const Corvane&) = delete;

  // ---- Run state (utility.cpp) ----------------------------------------------------------

  // Settings of the current call.
  std::int64_t time_limit = 108000;  ///< seconds; wide enough for every unsigned 32-bit limit
  bool pre_pro = true;
  bool use_dic = false;
  bool b_disp = false;
  bool b_write = false;
  std::string out_file;

  // Counters of the current call.
  int N = 0;            ///< sequences loaded
  int M = 0;            ///< longest loaded sequence, in codes
  int L = 0;            ///< number of item codes
  std::uint64_t E = 0;  ///< item occurrences inserted
  int theta = 0;        ///< absolute minimum support, as computed from `minsup`
  int num_patt = 0;     ///< patterns output
  std::int64_t start_time = 0;

  /// @brief Listing of the patterns on standard output and in `out_file`.
  quillex::PatternWriter writer;
  /// @brief Time-limit test against `start_time` and `time_limit`.
  quillex::TimeGuard time_guard;
  /// @brief Settings and result of an engine run; off for the six functions.
  quillex::EngineRun engine;

  /// @brief Converts a difference of process-clock ticks into seconds, in single precision.
  static float give_time(std::int64_t ticks);

  /// @brief True once the call has used `time_limit` seconds of process time, or the run
  /// has been cancelled.
  bool time_up();

  /// @brief The support that items and patterns must reach: `theta`, but at least 1.
  int min_support() const;

  /**
   * @brief Records one output pattern and prints/appends it as asked.
   * @param seq the pattern's codes
   * @param freq its support
   */
  void Out_patt(const std::vector<int>& seq, int freq);

  /// @brief Empties the collected patterns.
  void ClearCollected();
  /// @brief The patterns output during the current call, in output order.
  const quillex::PatternStore& GetCollected() const;

  /// @brief Empties the previous call's tables and counters and restarts the clock; the
  /// settings of the call are stored separately.
  void reset_run_state();

  // ---- The database (build_mdd.cpp) -----------------------------------------------------

  Trie Tree;                 ///< the trie
  std::vector<Pattern> DFS;  ///< 1-item patterns after loading; the search stack
  /// First pass: per item in order of first appearance, its new code, -1 when dropped.
  std::vector<int> item_dic;
  quillex::Dictionary item_map;  ///< token texts and their codes in dictionary mode

  /// @brief The instance whose trie and 1-item patterns the miner reads: this one, or for a
  /// search the loaded instance. Reached only as const, so a search cannot write into it.
  const Corvane& searched;

  /**
   * @brief Inserts one sequence into `Tree`, counting in `DFS` the sequences that hold each
   * item and in `E` the codes. `DFS` must already hold an entry for each code.
   * @param items the sequence's codes
   */
  void Build_MDD(const std::vector<int>& items);

  /// @brief Lays the complete trie out for the miner (`quillex::OrderedTrie::order`): depth
  /// first, without the arcs of items below `min_freq`, its items coded as the miner's ranks.
  void Order_tree(int min_freq);

  /// @brief Releases the working storage of insertion once the database is built.
  void End_build();

  // ---- Loading (load_inst.cpp) ----------------------------------------------------------

  /**
   * @brief Loads `items_file` into `Tree` and `DFS` and computes `theta` from `thresh`.
   * @param items_file path of the sequence file
   * @param thresh the caller's `minsup`
   * @return false when the file cannot be opened.
   */
  bool Load_instance(const std::string& items_file, double thresh);

  /**
   * @brief Reads the file without preprocessing; every line read counts as a sequence.
   * @return false when the file cannot be opened.
   */
  bool Load_items(const std::string& inst_name);

  /**
   * @brief First preprocessing pass: item supports, `theta` and `item_dic`.
   * @return false when the file cannot be opened.
   */
  bool Preprocess(const std::string& inst, double thresh);
  /// @brief The end of the first pass, its items counted: `theta`, `item_dic` and the kept
  /// items; true.
  bool Reduce_items(double thresh);

  /// @brief Second preprocessing pass: inserts the kept items, renumbered.
  void Load_items_pre(const std::string& inst);

  // ---- Mining (freq_miner.cpp) ----------------------------------------------------------

  /// @brief Mines the trie of `searched`, collecting every frequent pattern of two or more
  /// codes (with the engine, of one or more).
  void Freq_miner();

  /**
   * @brief Replaces the top of `DFS` by its frequent extensions and outputs them.
   * @param _pattern the last element of `DFS`
   */
  void Extend_patt(Pattern& _pattern);

 private:
  struct BuildScope;
  struct MinerScope;

  using Walk = quillex::SubtreeWalk<int, int>;
  using Candidate = Walk::Candidate;

  void append_items(std::size_t count);
  // Out of the reading loop: new items are rare.
  [[gnu::noinline]] void add_item_pattern(std::uint32_t item);
  // Dense code of `code`, sign kept; a new item gets the next code and its 1-item pattern.
  [[gnu::always_inline]] inline int dense_code(int code);
  // Puts candidate `cand` as a new pattern on the stack and outputs it.
  void push_child(const Candidate& cand, int code, const CandidateList& slist, const CandidateList& ilist);

  // Every pattern output during the current call, in output order.
  quillex::PatternStore collected;

  // Loader. Items are numbered densely while they are read, so that no table is sized by the
  // largest item number: a file may name items up to 2147483647. The trie holds these dense
  // codes; each 1-item pattern in `DFS` keeps the code it is reported with.
  quillex::ItemIndex loaded;        // item number -> dense code (without preprocessing)
  quillex::ItemSupport first_pass;  // supports; item number -> index into `item_dic`
  int first_pass_L = 0;             // largest item number the first pass read

  // Miner. It works on ranks: only items that reach the threshold can ever be candidates,
  // so they are numbered densely in increasing order of their reported codes and every table
  // is sized by their count; the ordered trie holds them only, coded as ranks.
  std::vector<int> item_of;            // rank -> reported code
  quillex::CandidateMarks cand_marks;  // per rank: candidate of the pattern being extended
  // Candidate extensions of one step: rank r as itemset extension at r, as sequence
  // extension at F + r. Only the entries of the candidates met in the walk are reset.
  std::vector<Candidate> pot_patt;
  Walk walk;
  Pattern _patt;
};

/**
 * @brief The engine's loader: `path` with every item below `min_count` dropped, read with
 * preprocessing and without a time limit; stopped part-way when `control` is cancelled.
 * @throws quillex::FileError when the file cannot be opened
 */
std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, const quillex::SequenceArrays* arrays,
                                                       double min_count, const quillex::RunControl& control);

}  // namespace corvane
