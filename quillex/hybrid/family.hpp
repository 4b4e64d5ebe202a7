// The hybrid-trie family (Zentak, LargeZentak): one implementation, instantiated per traits
// type (traits.hpp). Every object holds its own run state, so calls on different objects
// never meet; the variants name the class in their namespaces (zentak.hpp, largezentak.hpp).
// The member functions are defined in build.hpp, load.hpp, mine.hpp and run_state.hpp, which
// only the instantiating translation units include (instantiate.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "quillex/common/candidate_marks.hpp"
#include "quillex/common/child_index.hpp"
#include "quillex/common/chunked_log.hpp"
#include "quillex/common/clock.hpp"
#include "quillex/common/code_log.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/hybrid/cut_depth.hpp"
#include "quillex/hybrid/records.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/pattern_output.hpp"

namespace quillex::hybrid_trie {

template <typename Traits>
struct HybridTrie {
  using Index = typename Traits::Index;
  using ItemCount = typename Traits::ItemCount;
  using OutSupport = typename Traits::OutSupport;
  using Arc = hybrid_trie::Arc<Index>;
  using CArc = hybrid_trie::CArc<Index>;
  using VArc = hybrid_trie::VArc<Index>;
  using Pattern = hybrid_trie::Pattern<Index>;
  using VPattern = hybrid_trie::VPattern<Index>;

  /// @brief The database a load builds. It is only read once loaded: any number of objects
  /// made with `HybridTrie(const TrieData&)` may then search it at once.
  struct TrieData {
    std::uint64_t N = 0;      ///< sequences inserted into the trie
    std::uint32_t M = 0;      ///< longest inserted sequence, in kept codes
    ItemCount L = 0;          ///< number of kept items
    std::uint64_t E = 0;      ///< kept item occurrences
    std::uint64_t theta = 0;  ///< absolute minimum support
    std::uint32_t mlim = 0;   ///< cut depth: an arc part holds at most mlim + 1 codes
    bool itmset_exists = false;  ///< some itemset of the input holds two or more items
    std::vector<Arc> Tree;
    std::vector<CArc> CTree;
    std::vector<VArc> VTree;
    /// @brief The code pool: every remainder's codes, each remainder followed by a 0, so
    /// that a match is one position and a scan needs no length.
    std::vector<int> codes;
    /// @brief Patterns waiting to be extended; after loading, entry k-1 is item k.
    std::vector<Pattern> DFS;
    /// @brief Remainder matches of patterns waiting in `DFS`, `ass_patt` increasing upwards.
    std::vector<VPattern> VDFS;
    /// @brief Per input item, in the order the first pass met them: its kept code (kept
    /// items numbered 1, 2, ... in increasing item number), or -1 when dropped.
    std::vector<int> item_dic;
  };

  /// @brief An object that loads and mines its own database.
  HybridTrie() : db(own) {}
  /// @brief A search of `loaded`, the database of another object, which must outlive it.
  /// Mining only reads the database: the search's stacks, tables and result are its own,
  /// so searches of one database may run in several threads at once. (The names below refer
  /// to the database without const because loading, through the same names, fills it.)
  explicit HybridTrie(const TrieData& loaded) : db(const_cast<TrieData&>(loaded)) {}
  HybridTrie(const HybridTrie&) = delete;
  HybridTrie& operator=(const HybridTrie&) = delete;

  /// @brief The database this object loaded or searches.
  const TrieData& data() const { return db; }

 private:
  // Declared before every reference into them.
  TrieData own;
  TrieData& db;

 public:
  // ---- Run state (run_state.hpp) --------------------------------------------------------

  // Settings of the current call.
  std::uint32_t time_limit = 36000;
  bool pre_pro = true;
  bool b_disp = false;
  bool b_write = false;
  std::string out_file;

  // Counters of the database mined (see TrieData).
  std::uint64_t& N = db.N;
  std::uint32_t& M = db.M;
  ItemCount& L = db.L;
  std::uint64_t& E = db.E;
  std::uint64_t& theta = db.theta;
  std::uint32_t& mlim = db.mlim;
  bool& itmset_exists = db.itmset_exists;
  std::int64_t start_time = 0;

  /// @brief Listing of the patterns on standard output and in `out_file`.
  PatternWriter writer;
  /// @brief Time-limit test against `start_time` and `time_limit`.
  TimeGuard time_guard;
  /// @brief Every emitted pattern of the current call.
  std::vector<std::vector<int>> collectedPatterns;
  /// @brief Settings and result of an engine run; off for the six functions.
  EngineRun engine;

  // The trie of the database mined (see TrieData).
  std::vector<Arc>& Tree = db.Tree;
  std::vector<CArc>& CTree = db.CTree;
  std::vector<VArc>& VTree = db.VTree;
  std::vector<int>& codes = db.codes;
  std::vector<int>& item_dic = db.item_dic;
  /// @brief The search stacks: patterns waiting to be extended and their remainder matches.
  /// An object mining its own load grows them from the loaded 1-item patterns; a search of
  /// another object's database starts them empty and pushes copies of those (`root_DFS`).
  std::vector<Pattern>& DFS = own.DFS;
  std::vector<VPattern>& VDFS = own.VDFS;
  /// @brief The loaded 1-item patterns (entry k-1 is item k) and their remainder matches.
  const std::vector<Pattern>& root_DFS = db.DFS;
  const std::vector<VPattern>& root_VDFS = db.VDFS;

  /// @brief Converts a difference of process-clock ticks into seconds, in single precision.
  float give_time(std::int64_t ticks) const;
  /// @brief True once the call has used `time_limit` seconds of process time, or the run
  /// has been cancelled.
  bool time_up();
  /// @brief Prints and/or appends one pattern.
  void Out_patt(std::vector<int>& seq, OutSupport freq);
  /// @brief Empties the collected patterns.
  void ClearCollected();
  /// @brief The patterns emitted during the current call, in emission order.
  std::vector<std::vector<int>>& GetCollected();
  /// @brief Empties the previous call's tables and counters (keeping their capacity) and
  /// restarts the clock; the settings of the call are stored separately.
  void reset_run_state();

  // ---- Building the trie (build.hpp) ----------------------------------------------------

  /// @brief Sizes the builder's per-item working tables for `L` items; call before the first
  /// `Build_MDD` of a load.
  void Prepare_build();
  /// @brief Releases the builder's working tables once the last sequence is inserted.
  void Finish_build();
  /**
   * @brief Inserts one sequence: its first `n_items` codes, then the remainder of `n_rest`.
   * @param items the arc part: non-empty, first code negative
   * @param rest the remainder, possibly empty; copied into `codes`
   */
  void Build_MDD(const int* items, std::size_t n_items, const int* rest, std::size_t n_rest);
  /**
   * @brief Finds or creates the arc for `item` below `last_arc`.
   * @param itmset the running itemset counter, advanced by a negative code
   * @param ancest_map item number - 1 -> last arc of that item on the path so far
   * @return the arc's index
   */
  Index Add_arc(int item, Index last_arc, int& itmset, std::vector<Index>& ancest_map);
  /**
   * @brief Stores a remainder below `last_arc`, as its `CArc` or as a new link of its chain.
   * @param rest the remainder, `len` codes; copied into `codes`
   * @param ancest item number - 1 -> last arc of that item on the arc path
   * @param path the arcs of the arc path, root side first
   * @param itmset the itemset counter after the arc part
   */
  void Add_vec(const int* rest, std::size_t len, std::vector<Index>& ancest, const std::vector<Index>& path,
               Index last_arc, int itmset);

  // ---- Loading (load.hpp) ---------------------------------------------------------------

  /**
   * @brief Loads `items_file` into the hybrid trie, dropping infrequent items.
   * @param thresh the caller's minimum support (fraction below 1, else a count)
   * @return false when the file cannot be opened
   */
  bool Load_instance(const std::string& items_file, double thresh);
  /// @brief First pass: item supports, `theta`, `item_dic`, the cut depth `mlim` and the
  /// `VDFS` entries when remainders can occur; false when the file cannot be opened.
  bool Preprocess(const std::string& inst, double thresh);
  /// @brief The end of the first pass, its lines and items counted (`items_at(depth)`: the
  /// indices of the items found at a token position): `theta`, `item_dic`, the kept items
  /// and the cut depth; true.
  template <typename ItemsAt>
  bool Reduce_items(double thresh, const std::array<std::uint64_t, kProfiledDepths>& lines_by_length, int all_codes,
                    const ItemsAt& items_at);
  /// @brief Second pass: splits each line's kept codes into arc part and remainder and
  /// inserts them.
  void Load_items_pre(const std::string& inst_name);

  // ---- Mining (mine.hpp) ----------------------------------------------------------------

  /// @brief Mines the loaded trie, collecting every frequent pattern of two or more items.
  void Freq_miner();
  /// @brief Replaces `_pattern` (the top of `DFS`) by its frequent extensions and emits them.
  void Extend_patt(Pattern& _pattern);
  /**
   * @brief Counts the candidate extensions found in one stored remainder.
   * @param at the position in `codes` to start at
   * @param num_found -1 when the scan starts inside the match's itemset, else how many codes
   * of the pattern's last itemset are already matched in the current itemset
   * @param ancest item number - 1 -> last arc of that item on the arc path, or empty when the
   * match itself lies in the remainder
   * @param pnt the start arc the scan belongs to (0 for matches inside the remainder)
   */
  void Mine_vec(std::size_t at, int num_found, std::vector<Index>& ancest, Index pnt);
  /**
   * @brief Tells whether an itemset extension by the item of `cur_anct` was already credited
   * for start arc `str_pnt` on this path.
   * @param cur_anct the nearest earlier arc of the candidate item
   * @param start first position of `strpnt_vec` that belongs to this start arc
   * @param strpnt_vec the arcs credited so far to the candidate
   * @return true when an earlier occurrence lies in the match's own itemset or was credited
   */
  bool check_parent(Index cur_anct, Index str_pnt, Index start, std::vector<Index>& strpnt_vec);

 private:
  // Builder: item number - 1 -> last arc of that item on the path being built, kept all
  // zero between sequences by clearing only the path's entries, so a sequence costs its
  // length, not L; and per item the stamp of the last remainder that credited it.
  std::vector<Index> ancest_map;
  std::vector<Index> path;
  // Children of arcs with long sibling chains, found without walking the chain.
  ChildIndex<Index> child_index;
  std::vector<std::uint64_t> counted;
  std::uint64_t counted_stamp = 0;

  // Loader: supports and item number -> 1 + index into `item_dic`, from the first pass, and
  // the first pass's codes for the second pass when they fit.
  ItemSupport first_pass;
  CodeLog first_pass_codes;

  // Miner. Candidate tables, index k-1 = new itemset with item k, L+k-1 = item k added to
  // the last itemset. They are sized once per call; an extension resets the entries of its
  // candidate list, or, when the list is long next to its start points, only those of the
  // items it met, so that it costs neither L nor a long list.
  Pattern _patt;
  VPattern _vpatt;
  std::vector<Pattern> pot_patt;
  // Per candidate: the part of its support credited through arcs (the rest through remainders).
  std::vector<std::uint64_t> arc_credit;
  std::vector<VPattern> pot_vpatt;
  // Per item k-1: kSeqCand when new itemset with k is a candidate, kItmCand when adding k to
  // the last itemset is.
  static constexpr std::uint8_t kSeqCand = 1;
  static constexpr std::uint8_t kItmCand = 2;
  CandidateMarks cand_marks;
  const std::vector<int>* cand_list = nullptr;
  bool ilist_nempty = false;
  std::size_t last_neg = 0;
  int itmset_size = 0;
  std::vector<int> DFS_numfound;
  // Per item, where the current start arc's credits begin in its itemset candidate's start
  // arcs: read as the length of those at the first use in each start arc's epoch.
  std::vector<Index> last_strpnt;
  std::vector<std::uint64_t> strpnt_epoch;
  std::uint64_t start_epoch = 0;
  std::vector<Index> ancest_base;
  // Candidate list shared by every 1-item pattern, and the length of the current one.
  std::vector<int> common_list;
  std::size_t list_len = 0;
  // Per candidate, the stamp of the last remainder scan that settled it.
  std::vector<std::uint64_t> found;
  std::uint64_t found_stamp = 0;
  // Item number - 1 -> last arc of that item on the path of the remainder chain being mined.
  std::vector<Index> chain_ancest;
  std::vector<Index> DFS_itm;
  std::vector<Index> DFS_seq;
  std::vector<Index> parents;
  std::vector<int> ilistp;
  std::vector<int> slistp;

  // A step without itemset candidates counts its remainder scans first and stores match
  // positions afterwards, for the candidates found frequent only: most are not, and their
  // positions were stored for nothing. A step with itemset candidates stores as it counts
  // (`two_pass` false): its itemset test reads the start arcs credited so far.
  bool two_pass = false;
  // Per item: 1 while its new-itemset extension is known frequent.
  std::vector<std::uint8_t> frequent_mark;
  std::vector<std::uint32_t> frequent_items;
  // The counting pass's credits that leave codes after the match, in scan order.
  struct Credit {
    std::size_t item;
    std::size_t next;  ///< position in `codes` after the match
  };
  ChunkedLog<Credit> credit_log;
  // A step with at most kSlots candidates gives each a slot, a bit of a mask, so that a scan
  // tells the candidates it met without per-item stamps.
  static constexpr std::size_t kSlots = 64;
  static constexpr std::uint8_t kNoSlot = 0xFF;
  bool slotted = false;
  std::vector<std::uint8_t> slot_of;  // per item: its slot, or kNoSlot
  std::vector<std::uint32_t> slot_item;
  std::uint64_t slot_mask = 0;
  // With at most kSlots items, an item's slot is its own index, and per position of `codes`
  // the items from there to the end of its remainder are one mask: counting a scan is a
  // lookup, not a walk. Its credits are kept as a mask per scan, and the storing pass walks
  // only the scans that credited a frequent candidate, each until those are stored. Items
  // whose arcs on a chain's path lie after its start arc are left out.
  std::vector<std::uint64_t> items_after;
  std::uint64_t chain_excluded = 0;
  struct ScanRecord {
    std::size_t at;          ///< where the scan started in `codes`
    std::uint64_t credited;  ///< the items the scan credited
  };
  ChunkedLog<ScanRecord> scan_log;

  /// @brief The one place a found pattern is recorded: collected, then printed and/or
  /// appended through `Out_patt` as the call asks.
  void record_pattern(Pattern& child);

  // Steps of `Extend_patt`.
  void mark_candidates(const std::vector<int>& list);
  std::uint32_t candidate_bits(std::size_t k);
  std::uint32_t lookup_candidate(std::size_t k);
  Index strpnt_start(std::size_t k);
  void mine_remainder_matches(std::uint64_t d);
  // The walks run once per start arc: inlined into Extend_patt, they keep its values in
  // registers (as calls they cost the search a tenth more loads and stores).
  [[gnu::always_inline]] inline void walk_match_itemset(Index s);
  [[gnu::always_inline]] inline void walk_later_itemsets(Index s, int s_itmset);
  void emit_children(const std::vector<int>& list);
  void clear_candidates(const std::vector<int>& list);
  void mine_chain(Index u, Index s, int num_found);
  void record_frequent_matches();
  void assign_slots(const std::vector<int>& list);
  void count_slotted(std::size_t pos, const Index* ancest, int pnt_itmset);
  void record_slotted();
  void reserve_matches(std::size_t k);
  void trim_matches(std::size_t k);
  void scan_mixed(std::size_t at, int num_found, const std::vector<Index>& ancest, Index pnt);
  void count_vec(std::size_t pos, const Index* ancest, int pnt_itmset);
  void credit_arc(std::size_t p, Index c, bool more);
  void record_vec(std::size_t p, std::size_t next);
  void release_tables();
  bool search_root(std::size_t i);
};

}  // namespace quillex::hybrid_trie
