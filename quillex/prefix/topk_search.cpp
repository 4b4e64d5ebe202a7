// The prefix family's top-k search.
//
// The growth is the constrained search's (occurrence lists: per supporting sequence, the
// itemsets where an occurrence can end, each with its latest start), with the threshold read
// from the call's TopKThreshold instead of fixed. Support never grows along an extension, so
// a subtree whose root is below the threshold holds nothing of the top k, however late the
// threshold got there. The threshold rises fastest when the patterns of highest support come
// first: the search is best first (see Search), and all extensions of a pattern are offered
// before any is grown.
#include "quillex/prefix/topk_search.hpp"

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillex/common/topk_threshold.hpp"
#include "quillex/prefix/itemset_db.hpp"

namespace quillex {

void cut_below(PatternSink& sink, std::uint64_t threshold) {
  std::size_t kept = 0;
  std::uint64_t code_end = 0;
  for (std::size_t k = 0; k < sink.size(); ++k) {
    if (sink.supports[k] < threshold) continue;
    const std::uint64_t from = sink.offsets[k], to = sink.offsets[k + 1];
    if (code_end != from) std::copy(sink.codes.begin() + from, sink.codes.begin() + to, sink.codes.begin() + code_end);
    code_end += to - from;
    sink.supports[kept] = sink.supports[k];
    sink.offsets[++kept] = code_end;
  }
  sink.codes.resize(code_end);
  sink.offsets.resize(kept + 1);
  sink.supports.resize(kept);
}

namespace {

template <typename T>
class TopKDb final : public LoadedDatabase, public ItemsetDb<T> {
 public:
  TopKDb(const SequenceArrays& a, double min_count, const TimeLimits<T>& limits, const RunControl& control)
      : limits_(limits) {
    n_sequences_ = a.n_sequences;
    this->load(a, min_count, control);
    index_supports();
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    return ItemsetDb<T>::frequent_items();
  }

  void mine(EngineRun& search) const override;

  TimeLimits<T> limits_;
  // The items' supports, increasing, and the occurrences of the items before each.
  std::vector<std::uint64_t> sorted_support_;
  std::vector<std::uint64_t> occurrences_before_;

  /// @brief Occurrences (items in itemsets) of the items of support below `t`.
  std::uint64_t occurrences_below(std::uint64_t t) const {
    const auto i = std::lower_bound(sorted_support_.begin(), sorted_support_.end(), t) - sorted_support_.begin();
    return occurrences_before_[static_cast<std::size_t>(i)];
  }

 private:
  void index_supports() {
    const std::vector<std::uint64_t>& support = this->support_;
    std::vector<std::size_t> order(support.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return support[x] < support[y]; });
    occurrences_before_.assign(1, 0);
    for (std::size_t i : order) {
      sorted_support_.push_back(support[i]);
      occurrences_before_.push_back(occurrences_before_.back() + this->where_begin_[i + 1] - this->where_begin_[i]);
    }
  }
};

// One search of a TopKDb, best first: the pattern of highest support among those found and
// not yet grown is grown next, so the patterns are grown in decreasing support and the
// threshold reaches the k-th support having grown little below it. What waits to be grown
// keeps its occurrence list.
template <typename T>
class Search {
 public:
  struct Occ {
    std::uint64_t end;  // the itemset where the occurrence ends
    T start;            // the time of the itemset where it starts, the latest such
  };
  using Occs = std::vector<Occ>;

  Search(const TopKDb<T>& db, EngineRun& run, TopKThreshold& top)
      : db_(db), run_(run), top_(top), n_(db.input_item_.size()), bucket_(2 * n_), last_seq_(2 * n_, 0),
        count_(2 * n_, 0), best_(db.longest_), reached_(db.longest_, 0), mark_(2 * n_, 0),
        items_(db.items_.data()), set_begin_(db.set_begin_.data()), view_items_(db.items_.size()),
        set_seq_(db.set_seq_.data()), seq_first_(db.seq_first_.data()), time_(db.time_.data()),
        n_sets_(db.set_seq_.size()),
        first_only_(db.single_items_ && !db.limits_.has_max_gap && !db.limits_.has_max_span) {}

  /// @brief Mines below the 1-item patterns of dense codes `roots`; false when stopped.
  bool run(const std::vector<std::size_t>& roots) {
    for (std::size_t item : roots) {
      Node root;
      root.support = db_.support_[item - 1];
      root.pattern.assign(1, -static_cast<int>(item));
      push(std::move(root));
    }
    while (!heap_.empty()) {
      if (run_.cancelled()) return false;
      std::pop_heap(heap_.begin(), heap_.end(), Lower{});
      Node node = std::move(heap_.back());
      heap_.pop_back();
      waiting_ -= node.occs.size();
      if (node.support < top_.threshold()) {
        heap_.clear();  // and so is every pattern still waiting
        break;
      }
      pattern_ = std::move(node.pattern);
      narrow(node);
      collect(node.support);
      if (run_.extends(pattern_.size())) grow(node);
      if (progress_ != nullptr && pattern_.size() == 1) {
        progress_->add_done();
        ++roots_done_;
      }
    }
    // The roots left below the threshold need no growing: done too.
    if (progress_ != nullptr) {
      for (; roots_done_ < roots.size(); ++roots_done_) progress_->add_done();
    }
    return true;
  }

  void report_progress(const RunControl* control) { progress_ = control; }

 private:
  // The items a pattern's extensions may add (see grow): those of its parent's extensions
  // that reached the threshold, shared by its siblings; none for a 1-item pattern.
  struct Frequent {
    std::vector<std::int32_t> i_items, s_items;  // dense items, increasing
  };
  struct Node {
    std::uint64_t support = 0;
    std::uint64_t order = 0;  // when it was found: the earlier first among equals
    std::vector<int> pattern;  // signed dense codes
    Occs occs;                 // empty for a 1-item pattern: built when it is grown
    std::shared_ptr<const Frequent> parent;
  };
  // Heap order: higher support first, then fewer items, then found earlier.
  struct Lower {
    bool operator()(const Node& x, const Node& y) const {
      if (x.support != y.support) return x.support < y.support;
      if (x.pattern.size() != y.pattern.size()) return x.pattern.size() > y.pattern.size();
      return x.order > y.order;
    }
  };

  const TopKDb<T>& db_;
  EngineRun& run_;
  TopKThreshold& top_;
  std::size_t n_;
  const RunControl* progress_ = nullptr;
  std::size_t roots_done_ = 0;
  // Candidate c < n adds dense item c+1 to the last itemset, n + c appends it as a new one.
  std::vector<Occs> bucket_;
  std::vector<std::uint64_t> last_seq_;  // the last sequence (+1) credited to each candidate
  std::vector<std::uint64_t> count_;     // its support so far
  std::vector<std::size_t> touched_;
  std::vector<T> best_;                  // per itemset of the current sequence: latest start
  std::vector<char> reached_;
  std::vector<int> pattern_;             // the pattern being grown, signed dense codes
  std::size_t compact_at_ = std::size_t{1} << 16;
  std::vector<Node> heap_;
  std::uint64_t found_ = 0;
  std::uint64_t waiting_ = 0;     // occurrences held by the heap
  std::uint64_t purge_at_ = std::uint64_t{1} << 22;
  // The candidates a growth counts: mark_[c] == stamp_, or, for a kind marked `any`, every
  // item whose own support reaches the growth's threshold `floor_`.
  std::vector<std::uint64_t> mark_;
  std::uint64_t stamp_ = 0;
  bool any_[2] = {true, true};  // i-extensions, s-extensions
  bool some_[2] = {true, true};  // false when no candidate of the kind can be counted
  std::uint64_t floor_ = 0;
  // The database's itemsets as this search reads them: the loaded ones, or its own copy
  // without the items that fell below the threshold (the itemsets keep their indices, so
  // the occurrence lists stay valid).
  const std::int32_t* items_;
  const std::uint64_t* set_begin_;
  std::uint64_t view_threshold_ = 0;
  std::uint64_t view_items_;
  const std::uint64_t* set_seq_;
  const std::uint64_t* seq_first_;
  const T* time_;
  std::size_t n_sets_;
  std::vector<std::int32_t> own_items_;
  std::vector<std::uint64_t> own_begin_, own_seq_, own_first_;
  std::vector<T> own_time_;
  std::vector<std::uint64_t> to_view_;  // loaded itemset -> its copy's (none: the same)
  // Keep only the first end of each sequence's occurrences: without itemsets of two items
  // nothing extends an itemset, and without max_gap or max_span the first end reaches every
  // itemset a later one does.
  bool first_only_;

  // Copies the database without the items below the threshold, and without the itemsets
  // left empty, once those items are a quarter of what it reads: an item below the threshold
  // is in no pattern that can still be kept. The waiting patterns' occurrences (and
  // `growing`'s) move to the copy's itemsets; those below the threshold are dropped first.
  void narrow(Node& growing) {
    const std::uint64_t t = top_.threshold();
    if (t <= view_threshold_) return;
    const std::uint64_t dropped = db_.occurrences_below(t) - db_.occurrences_below(view_threshold_);
    if (dropped * 4 < view_items_) return;
    heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [&](const Node& x) { return x.support < t; }), heap_.end());
    std::make_heap(heap_.begin(), heap_.end(), Lower{});
    constexpr std::uint64_t kGone = ~std::uint64_t{0};
    std::vector<std::uint64_t> moved(n_sets_, kGone);
    std::vector<std::int32_t> items;
    std::vector<std::uint64_t> begin{0}, seq_of, first{0};
    std::vector<T> time;
    items.reserve(static_cast<std::size_t>(view_items_ - dropped));
    const std::size_t n_seqs = db_.seq_first_.size() - 1;
    for (std::size_t q = 0; q < n_seqs; ++q) {
      for (std::uint64_t j = seq_first_[q]; j < seq_first_[q + 1]; ++j) {
        const std::size_t from = items.size();
        for (std::uint64_t p = set_begin_[j]; p < set_begin_[j + 1]; ++p) {
          if (db_.support_[static_cast<std::size_t>(items_[p]) - 1] >= t) items.push_back(items_[p]);
        }
        if (items.size() == from) continue;
        moved[j] = seq_of.size();
        begin.push_back(items.size());
        seq_of.push_back(q);
        time.push_back(time_[j]);
      }
      first.push_back(seq_of.size());
    }
    auto move_occs = [&](Occs& occs) {
      std::size_t kept = 0;
      for (const Occ& o : occs) {
        if (moved[o.end] != kGone) occs[kept++] = Occ{moved[o.end], o.start};
      }
      occs.resize(kept);
    };
    waiting_ = 0;
    for (Node& x : heap_) {
      move_occs(x.occs);
      waiting_ += x.occs.size();
    }
    move_occs(growing.occs);
    if (to_view_.empty()) {
      to_view_ = std::move(moved);
    } else {
      for (std::uint64_t& v : to_view_) v = v == kGone ? kGone : moved[v];
    }
    own_items_ = std::move(items);
    own_begin_ = std::move(begin);
    own_seq_ = std::move(seq_of);
    own_first_ = std::move(first);
    own_time_ = std::move(time);
    items_ = own_items_.data();
    set_begin_ = own_begin_.data();
    set_seq_ = own_seq_.data();
    seq_first_ = own_first_.data();
    time_ = own_time_.data();
    n_sets_ = own_seq_.size();
    view_items_ = own_items_.size();
    view_threshold_ = t;
  }

  // Reports the pattern being grown, found at support `support`, unless it fell below the
  // threshold, and keeps the sink to about what can still be kept.
  void collect(std::uint64_t support) {
    if (support < top_.threshold()) return;
    run_.collect(pattern_.data(), pattern_.size(), support);
    if (run_.sink.size() >= compact_at_) {
      cut_below(run_.sink, top_.threshold());
      compact_at_ = std::max(compact_at_, 2 * run_.sink.size());
    }
  }

  void push(Node&& node) {
    node.order = found_++;
    waiting_ += node.occs.size();
    heap_.push_back(std::move(node));
    std::push_heap(heap_.begin(), heap_.end(), Lower{});
    if (waiting_ >= purge_at_) purge();
  }

  // Drops what fell below the threshold while it waited, once what waits has doubled.
  void purge() {
    const std::uint64_t t = top_.threshold();
    heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [&](const Node& x) { return x.support < t; }), heap_.end());
    std::make_heap(heap_.begin(), heap_.end(), Lower{});
    waiting_ = 0;
    for (const Node& x : heap_) waiting_ += x.occs.size();
    purge_at_ = std::max(purge_at_, 2 * waiting_);
  }

  bool allowed(std::size_t c, bool s_ext) const {
    if (any_[s_ext]) return db_.support_[c - (s_ext ? n_ : 0)] >= floor_;
    return mark_[c] == stamp_;
  }

  void add(std::size_t c, std::uint64_t seq, const Occ& o) {
    if (last_seq_[c] == 0) touched_.push_back(c);
    if (last_seq_[c] != seq + 1) {
      last_seq_[c] = seq + 1;
      ++count_[c];
    } else if (first_only_) {
      return;
    }
    bucket_[c].push_back(o);
  }

  void itemset_items(std::uint64_t j, int above, std::size_t base, std::uint64_t seq, T start) {
    const std::int32_t* first = items_ + set_begin_[j];
    const std::int32_t* last = items_ + set_begin_[j + 1];
    const bool s_ext = base != 0;
    for (const std::int32_t* p = above == 0 ? first : std::upper_bound(first, last, above); p != last; ++p) {
      const std::size_t c = base + static_cast<std::size_t>(*p) - 1;
      if (allowed(c, s_ext)) add(c, seq, Occ{j, start});
    }
  }

  // Credits the extensions of the occurrences occs[a, b), all in sequence `seq`.
  void scan_sequence(const Occs& occs, std::size_t a, std::size_t b, std::uint64_t seq) {
    const TimeLimits<T>& lim = db_.limits_;
    const int last_item = std::abs(pattern_.back());
    if (some_[0]) {
      for (std::size_t k = a; k < b; ++k) itemset_items(occs[k].end, last_item, 0, seq, occs[k].start);
    }
    if (!some_[1]) return;
    const std::uint64_t first = seq_first_[seq];
    const std::uint64_t stop = seq_first_[seq + 1];
    const T* t = time_;
    if (!lim.has_max_gap) {
      // The occurrences that may precede itemset j grow with j (times never decrease): a
      // running maximum of their starts.
      std::size_t p = a;
      bool any = false;
      T latest{};
      for (std::uint64_t j = occs[a].end + 1; j < stop; ++j) {
        while (p < b && occs[p].end < j && t[j] - t[occs[p].end] >= lim.min_gap) {
          if (!any || occs[p].start > latest) latest = occs[p].start;
          any = true;
          ++p;
        }
        if (!any) continue;
        if (lim.has_max_span && t[j] - latest > lim.max_span) continue;
        itemset_items(j, 0, n_, seq, latest);
      }
      return;
    }
    std::uint64_t lo = stop, hi = first;
    for (std::size_t k = a; k < b; ++k) {
      const Occ& o = occs[k];
      for (std::uint64_t j = o.end + 1; j < stop; ++j) {
        const T gap = t[j] - t[o.end];
        if (gap > lim.max_gap || (lim.has_max_span && t[j] - o.start > lim.max_span)) break;
        if (gap < lim.min_gap) continue;
        const std::size_t r = j - first;
        if (!reached_[r] || o.start > best_[r]) best_[r] = o.start;
        reached_[r] = 1;
        lo = std::min(lo, j);
        hi = std::max(hi, j);
      }
    }
    for (std::uint64_t j = lo; j <= hi && lo < stop; ++j) {
      const std::size_t r = j - first;
      if (!reached_[r]) continue;
      reached_[r] = 0;
      itemset_items(j, 0, n_, seq, best_[r]);
    }
  }

  // Which candidates `node` counts. Dropping the last item of a pattern whose last itemset
  // holds more keeps every occurrence (and its gaps): P(..x y) and P(..x)·y are no more
  // frequent than P(..y) and P·y, so only the parent's extensions that reached the threshold
  // are tried. Dropping the last itemset, P·x of P·x·y, keeps the first and the last itemset
  // but widens a gap: sound unless max_gap applies.
  void choose_candidates(const Node& node) {
    ++stamp_;
    floor_ = top_.threshold();
    if (node.parent == nullptr) {
      any_[0] = any_[1] = some_[0] = some_[1] = true;
      return;
    }
    const int code = pattern_.back();
    const int item = std::abs(code);
    const bool s_ext = code < 0;
    const std::vector<std::int32_t>& same = s_ext ? node.parent->s_items : node.parent->i_items;
    const auto from = std::upper_bound(same.begin(), same.end(), item);
    for (auto p = from; p != same.end(); ++p) mark_[static_cast<std::size_t>(*p) - 1] = stamp_;
    any_[0] = false;
    some_[0] = from != same.end();
    any_[1] = s_ext && db_.limits_.has_max_gap;
    some_[1] = any_[1] || !node.parent->s_items.empty();
    if (!any_[1]) {
      for (std::int32_t y : node.parent->s_items) mark_[n_ + static_cast<std::size_t>(y) - 1] = stamp_;
    }
  }

  // Counts the extensions of `node` (whose pattern is pattern_), offers those that reach the
  // threshold and keeps them to be grown.
  void grow(Node& node) {
    if (node.parent == nullptr) {  // a 1-item pattern: its occurrences
      const std::size_t item = static_cast<std::size_t>(-pattern_[0]);
      for (std::uint64_t p = db_.where_begin_[item - 1]; p < db_.where_begin_[item]; ++p) {
        const std::uint64_t j = to_view_.empty() ? db_.where_[p] : to_view_[db_.where_[p]];
        if (j == ~std::uint64_t{0}) continue;  // not in the copy: cannot happen to a kept item
        if (first_only_ && !node.occs.empty() && set_seq_[node.occs.back().end] == set_seq_[j]) continue;
        node.occs.push_back(Occ{j, time_[j]});
      }
    }
    choose_candidates(node);
    const Occs& occs = node.occs;
    for (std::size_t a = 0; a < occs.size();) {
      const std::uint64_t seq = set_seq_[occs[a].end];
      std::size_t b = a + 1;
      while (b < occs.size() && set_seq_[occs[b].end] == seq) ++b;
      scan_sequence(occs, a, b, seq);
      a = b;
    }
    Occs().swap(node.occs);
    auto frequent = std::make_shared<Frequent>();
    std::vector<std::size_t> kept;
    for (std::size_t c : touched_) {
      if (count_[c] >= floor_) {
        kept.push_back(c);
        (c < n_ ? frequent->i_items : frequent->s_items).push_back(static_cast<std::int32_t>(c % n_) + 1);
      } else {
        bucket_[c].clear();
        count_[c] = 0;
      }
      last_seq_[c] = 0;
    }
    touched_.clear();
    std::sort(frequent->i_items.begin(), frequent->i_items.end());
    std::sort(frequent->s_items.begin(), frequent->s_items.end());
    const bool selected = pattern_.size() + 1 >= run_.min_len;
    for (std::size_t c : kept) {
      if (selected) top_.offer(count_[c]);
    }
    for (std::size_t c : kept) {
      const std::uint64_t support = std::exchange(count_[c], 0);
      Occs occs_c = std::exchange(bucket_[c], {});
      if (support < top_.threshold()) continue;
      Node child;
      child.support = support;
      child.pattern.reserve(pattern_.size() + 1);
      child.pattern = pattern_;
      const int item = static_cast<int>(c % n_) + 1;
      child.pattern.push_back(c < n_ ? item : -item);
      child.occs = std::move(occs_c);
      child.parent = frequent;
      push(std::move(child));
    }
  }
};

template <typename T>
void TopKDb<T>::mine(EngineRun& search) const {
  if (search.top_k == nullptr) throw std::logic_error("a top-k database is mined with a top-k threshold");
  TopKThreshold& top = *search.top_k;
  search.on = true;
  search.input_item = this->input_item_;
  search.claims = nullptr;  // every search builds its roots anew: nothing is consumed
  search.complete = true;
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < this->input_item_.size(); ++i) {
    if (search.keeps_first(-static_cast<int>(i + 1))) roots.push_back(i + 1);
  }
  if (search.control != nullptr) search.control->add_total(roots.size());
  if (search.min_len <= 1) {
    for (std::size_t i : roots) top.offer(this->support_[i - 1]);
  }
  Search<T> s(*this, search, top);
  s.report_progress(search.control);
  const bool done = s.run(roots);
  search.complete = done && !search.cancelled();
}

}  // namespace

std::unique_ptr<LoadedDatabase> load_topk(const SequenceArrays& arrays, double min_count,
                                          const GapConstraints* c, const RunControl& control) {
  if (c == nullptr) {  // positions: times matter only to constraints
    SequenceArrays plain = arrays;
    plain.times = ItemsetTimes{};
    return std::make_unique<TopKDb<std::uint64_t>>(plain, min_count, TimeLimits<std::uint64_t>{}, control);
  }
  return with_time_limits(arrays, *c, [&](auto limits) -> std::unique_ptr<LoadedDatabase> {
    using T = std::remove_const_t<decltype(limits.max_gap)>;
    return std::make_unique<TopKDb<T>>(arrays, min_count, limits, control);
  });
}

}  // namespace quillex
