// Shared by all variants: the settings and the collected result of an engine run, the stop
// request and progress of one mine() call, and the interface of a loaded database. The six
// low-level functions leave every engine setting off.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillex/common/sequence_arrays.hpp"
#include "quillex/common/sequence_ids.hpp"
#include "quillex/common/tokens.hpp"

namespace quillex {

class TopKThreshold;  // quillex/common/topk_threshold.hpp

/// @brief Patterns with their supports in three flat arrays: pattern k is
/// codes[offsets[k] .. offsets[k+1]) with support supports[k]. Flat storage keeps the
/// collection at a few bytes per item instead of one allocation per pattern.
struct PatternSink {
  std::vector<std::int32_t> codes;
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint64_t> supports;
  /// The supporting sequences of every pattern, when the search keeps them (width not 0).
  IdBuffer ids;

  std::size_t size() const { return supports.size(); }
  /// @brief Empties the patterns; whether ids are kept stays as it is.
  void release() {
    std::vector<std::int32_t>().swap(codes);
    std::vector<std::uint64_t>(1, 0).swap(offsets);
    std::vector<std::uint64_t>().swap(supports);
    ids.release();
  }
};

/// @brief The stop request and progress of one mine() call, shared by its loading and all
/// of its searches (which may run in several threads at once).
class RunControl {
 public:
  void cancel() { cancel_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  /// @brief Stops the run, whose result nobody will read (Ctrl-C): what was found is not
  /// even put in order.
  void abandon() {
    abandon_.store(true, std::memory_order_relaxed);
    cancel();
  }
  bool abandoned() const { return abandon_.load(std::memory_order_relaxed); }
  /// @brief A search announces `n` more first items to mine / one more finished.
  void add_total(std::uint64_t n) const { total_.fetch_add(n, std::memory_order_relaxed); }
  void add_done() const { done_.fetch_add(1, std::memory_order_relaxed); }
  std::uint64_t done() const { return done_.load(std::memory_order_relaxed); }
  std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }
  /// @brief The same progress weighed by the first items' supports, the work estimate that
  /// splits them between jobs: a bar advancing by it tells the time left better than a count.
  void add_work_total(std::uint64_t w) const { work_total_.fetch_add(w, std::memory_order_relaxed); }
  void add_work_done(std::uint64_t w) const { work_done_.fetch_add(w, std::memory_order_relaxed); }
  std::uint64_t work_done() const { return work_done_.load(std::memory_order_relaxed); }
  std::uint64_t work_total() const { return work_total_.load(std::memory_order_relaxed); }
  /// @brief Patterns collected so far by all searches, in steps of kFoundStep: what the caller
  /// needs to keep the final sort inside a time limit.
  static constexpr std::uint64_t kFoundStep = 4096;
  void add_found() const { found_.fetch_add(kFoundStep, std::memory_order_relaxed); }
  std::uint64_t found() const { return found_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<bool> abandon_{false};
  mutable std::atomic<std::uint64_t> done_{0};
  mutable std::atomic<std::uint64_t> total_{0};
  mutable std::atomic<std::uint64_t> work_done_{0};
  mutable std::atomic<std::uint64_t> work_total_{0};
  mutable std::atomic<std::uint64_t> found_{0};
};

/**
 * @brief Which loaded 1-item patterns searches have consumed (see EngineRun::consume): each
 * may be consumed once, so that no search ever starts from one whose projection is gone.
 */
class RootClaims {
 public:
  /// @brief Claims root `i` of `n` for a search that consumes it, or, with `consume` false,
  /// checks it for a search that copies it.
  /// @throws std::logic_error when a search consumed it before
  void claim(std::size_t i, std::size_t n, bool consume) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (i < taken_.size() && taken_[i]) {
      throw std::logic_error("a first item of this database was mined before, by a search that consumed it");
    }
    if (!consume) return;
    if (taken_.size() < n) taken_.resize(n, false);
    taken_[i] = true;
  }

 private:
  std::mutex mutex_;
  std::vector<bool> taken_;
};

/**
 * @brief Engine settings and result of one variant instance. `on` is false unless the
 * engine loaded or searches it; then Out_patt feeds `sink` instead of the listing, and the
 * miner honours the length bounds and the first-item restriction.
 */
struct EngineRun {
  bool on = false;
  /// The call's stop request and progress; null for the six functions.
  const RunControl* control = nullptr;
  std::uint32_t max_len = 0;  ///< items; 0 for no bound
  std::uint32_t min_len = 1;
  /// Reported code - 1 -> input item number, for variants that renumber the kept items;
  /// empty when the reported codes are the input item numbers.
  std::vector<int> input_item;
  bool restricted = false;       ///< only first items in `first_items`
  std::vector<int> first_items;  ///< input item numbers, sorted
  std::uint64_t lines = 0;       ///< non-blank lines seen by the first pass
  /// The database to load when it is given as arrays (then the loader's path is not read);
  /// set only while loading.
  const SequenceArrays* arrays = nullptr;
  bool complete = true;          ///< false when the last mining run was cancelled
  PatternSink sink;
  /// Set when a search may consume the loaded 1-item patterns it mines: each one's
  /// projection moves to the search and is freed once searched, as the six functions free
  /// theirs, instead of being copied. The database can then mine each first item once, which
  /// its `claims` (set for every engine search) see to.
  bool consume = false;
  RootClaims* claims = nullptr;
  /// The sequences a load dropped, filled by the loaders that drop some; a search reads
  /// those of the database it mines to number its ids as the input does.
  DroppedSequences dropped_sequences;
  const DroppedSequences* dropped = nullptr;
  /// The rising threshold of a top-k call, shared by all of its searches; null otherwise.
  /// A search that honours it offers it every selected pattern's support and prunes below it.
  TopKThreshold* top_k = nullptr;

  /// @brief True once the call's stop has been requested.
  bool cancelled() const { return control != nullptr && control->cancelled(); }
  /// @brief Input item number of a reported code (sign dropped).
  int input_of(int code) const {
    const int a = code < 0 ? -code : code;
    return input_item.empty() ? a : input_item[static_cast<std::size_t>(a) - 1];
  }
  /// @brief True when a pattern of `len` items may be extended.
  bool extends(std::size_t len) const { return max_len == 0 || len < max_len; }
  /// @brief True when the subtree of the first item with reported code `code` is mined.
  bool keeps_first(int code) const {
    return !restricted || std::binary_search(first_items.begin(), first_items.end(), input_of(code));
  }
  /// @brief Records a pattern given in reported codes, when its length is in bounds; true
  /// when recorded.
  bool collect(const int* codes, std::size_t n, std::uint64_t support) {
    if (n < min_len || (max_len != 0 && n > max_len)) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const int item = input_of(codes[i]);
      sink.codes.push_back(codes[i] < 0 ? -item : item);
    }
    sink.offsets.push_back(sink.codes.size());
    sink.supports.push_back(support);
    if (control != nullptr && sink.supports.size() % RunControl::kFoundStep == 0) control->add_found();
    return true;
  }
  /// @brief collect(), with the pattern's supporting sequences (`support` of them, the
  /// search's numbers, increasing), kept when the sink keeps ids.
  template <typename Id>
  void collect(const int* codes, std::size_t n, std::uint64_t support, const Id* ids) {
    if (collect(codes, n, support) && sink.ids.width() != 0) {
      append_ids(sink.ids, ids, static_cast<std::size_t>(support), dropped);
    }
  }
  /// @brief Counts a line read by the first pass, of `tokens` tokens, when it is not blank.
  void count_line(std::size_t tokens) { lines += tokens != 0; }
  /// @brief The settings of a search of the database this instance loaded: its item
  /// mapping, with the search's bounds, restriction and control.
  void begin_search(const EngineRun& loaded, const EngineRun& search) {
    on = true;
    control = search.control;
    max_len = search.max_len;
    min_len = search.min_len;
    input_item = loaded.input_item;
    restricted = search.restricted;
    first_items = search.first_items;
    consume = search.consume;
    claims = search.claims;
    top_k = search.top_k;
    lines = loaded.lines;
    complete = true;
    sink.release();
    sink.ids.set_width(search.sink.ids.width());
    dropped = &loaded.dropped_sequences;
  }
};

/**
 * @brief A database loaded by one variant for the engine. Loading fills it once; from then
 * on it is only read, so any number of searches may mine it at once, each in its own thread
 * with its own working state.
 */
class LoadedDatabase {
 public:
  virtual ~LoadedDatabase() = default;
  /// @brief Non-blank lines read by the load.
  std::uint64_t n_sequences() const { return n_sequences_; }
  /// @brief False when the load was stopped part-way: the database then holds only some
  /// sequences.
  bool complete() const { return complete_; }
  /// @brief The times of the loaded itemsets, when the arrays it was loaded from had them
  /// (their storage is the caller's, kept alive with the database).
  const ItemsetTimes& times() const { return times_; }
  bool has_times() const { return times_.data != nullptr; }
  void set_times(const ItemsetTimes& times) { times_ = times; }
  /// @brief (input item number, support) of every frequent single item, by item.
  virtual std::vector<std::pair<int, std::uint64_t>> frequent_items() const = 0;
  /**
   * @brief Mines the database with `search`'s bounds, restriction and control into
   * `search.sink`, setting `search.complete`. Safe to call from several threads at once.
   */
  virtual void mine(EngineRun& search) const = 0;
  /// @brief The claims of the searches that consume this database (EngineRun::consume).
  RootClaims& root_claims() const { return claims_; }
  /// @brief True when its searches can keep each pattern's supporting sequences.
  virtual bool keeps_sequence_ids() const { return false; }

 protected:
  mutable RootClaims claims_;  // searches claim roots while the database is otherwise read only
  std::uint64_t n_sequences_ = 0;
  bool complete_ = true;
  ItemsetTimes times_;
};

/// @brief A variant's engine loader: `path`, or `arrays` when not null, with every item below
/// `min_count` dropped.
/// @throws FileError when the file cannot be opened or read
using LoadDatabase = std::unique_ptr<LoadedDatabase> (*)(const std::string& path, const SequenceArrays* arrays,
                                                          double min_count, const RunControl& control);

/**
 * @brief The engine's mining run over a variant's loaded 1-item patterns. The loaded patterns
 * stay untouched: each selected one is searched from a copy pushed on a search stack.
 * Subtrees of first items outside the restriction are skipped.
 *
 * @param n_roots the number of loaded 1-item patterns
 * @param root root(i) is (reported code, support) of the i-th, code 0 when it is infrequent
 * @param search search(i) mines the subtree of the i-th below the 1-item pattern itself;
 * false when the run was stopped
 * @param stop the variant's time-limit test (which includes cancellation)
 * @param collect_root collect_root(i, code, support) collects the i-th as the 1-item pattern
 * of `code` (with its ids when the search keeps them)
 * @return false when the run ended early
 */
template <typename Root, typename Search, typename Stop, typename CollectRoot>
bool mine_roots(EngineRun& engine, std::size_t n_roots, Root root, Search search, Stop stop, CollectRoot collect_root) {
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < n_roots; ++i) {
    const int code = root(i).first;
    if (code != 0 && engine.keeps_first(code)) chosen.push_back(i);
  }
  if (engine.control != nullptr) {
    engine.control->add_total(chosen.size());
    std::uint64_t work = 0;
    for (std::size_t i : chosen) work += static_cast<std::uint64_t>(root(i).second);
    engine.control->add_work_total(work);
  }
  // A search that consumes the roots mines them last first, as the six functions do, so
  // that the roots it has yet to mine are the ones it holds when it reaches the first.
  if (engine.consume) std::reverse(chosen.begin(), chosen.end());
  for (std::size_t i : chosen) {
    if (stop()) return false;
    if (engine.claims != nullptr) engine.claims->claim(i, n_roots, engine.consume);
    const auto [code, support] = root(i);
    const int opening = code < 0 ? code : -code;
    collect_root(i, &opening, static_cast<std::uint64_t>(support));
    if (engine.extends(1) && !search(i)) return false;
    if (engine.control != nullptr) {
      engine.control->add_done();
      engine.control->add_work_done(static_cast<std::uint64_t>(support));
    }
  }
  return true;
}

/// @brief mine_roots for searches that keep no ids: each 1-item pattern is collected alone.
template <typename Root, typename Search, typename Stop>
bool mine_roots(EngineRun& engine, std::size_t n_roots, Root root, Search search, Stop stop) {
  return mine_roots(engine, n_roots, root, search, stop,
                    [&engine](std::size_t, const int* code, std::uint64_t support) { engine.collect(code, 1, support); });
}

/// @brief Cuts a search stack back to its size at the start when a search is left, however
/// it is left (an allocation failure included).
template <typename P>
class StackMark {
 public:
  explicit StackMark(std::vector<P>& stack) : stack_(stack), size_(stack.size()) {}
  StackMark(const StackMark&) = delete;
  StackMark& operator=(const StackMark&) = delete;
  ~StackMark() {
    if (stack_.size() > size_) stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(size_), stack_.end());
  }
  std::size_t size() const { return size_; }

 private:
  std::vector<P>& stack_;
  std::size_t size_;
};

namespace detail {

// The projection of a pattern: the positions of its matches (`str_pnt`) and, for variants
// that keep them apart, the ids of their sequences (`seq_ID`).
template <typename P, typename = void>
struct Projection {
  decltype(P::str_pnt) positions;
  void take(P& p) { positions = std::exchange(p.str_pnt, {}); }
  void give(P& p) { p.str_pnt = std::move(positions); }
};
template <typename P>
struct Projection<P, std::void_t<decltype(P::seq_ID)>> {
  decltype(P::str_pnt) positions;
  decltype(P::seq_ID) ids;
  void take(P& p) {
    positions = std::exchange(p.str_pnt, {});
    ids = std::exchange(p.seq_ID, {});
  }
  void give(P& p) {
    p.str_pnt = std::move(positions);
    p.seq_ID = std::move(ids);
  }
};

}  // namespace detail

/**
 * @brief The pattern a search starts from: a copy of the loaded 1-item pattern `root`. When
 * the search consumes the roots (EngineRun::consume, its claim on `root` made), the
 * projection moves over instead of being copied; what other searches read of a root, its
 * items and support, stays as loaded.
 */
template <typename P>
P start_from(const EngineRun& engine, const P& root) {
  if (!engine.consume) return root;
  detail::Projection<P> projection;
  projection.take(const_cast<P&>(root));  // lent to this search alone by its claim
  P start = root;
  projection.give(start);
  return start;
}

/**
 * @brief The search below the loaded 1-item pattern `root` for variants whose stack holds
 * nothing but patterns: a copy (see start_from) is pushed on `stack` and extended depth first until the
 * stack is back to its size at the start. No pattern of `max_len` items is extended.
 * @return false when `stop` ended it (the stack is then back to its size as well)
 */
template <typename P, typename Prepare, typename Frequent, typename Extend, typename Stop>
bool search_copy(const EngineRun& engine, std::vector<P>& stack, const P& root, Prepare prepare,
                 Frequent frequent, Extend extend, Stop stop) {
  const StackMark<P> mark(stack);
  P copy = start_from(engine, root);
  prepare(copy);
  stack.push_back(std::move(copy));
  while (stack.size() > mark.size()) {
    if (stop()) return false;
    P& top = stack.back();
    if (frequent(top) && engine.extends(top.seq.size())) {
      extend(top);
    } else {
      stack.pop_back();
    }
  }
  return true;
}

}  // namespace quillex
