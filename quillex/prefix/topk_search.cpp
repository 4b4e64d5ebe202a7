// The prefix family's top-k search.
//
// The growth is the constrained search's (occurrence lists: per supporting sequence, the
// itemsets where an occurrence can end, each with its latest start), with the threshold read
// from the call's TopKThreshold instead of fixed. Support never grows along an extension, so
// a subtree whose root is below the threshold holds nothing of the top k, however late the
// threshold got there. The threshold rises fastest when the patterns of highest support come
// first: roots and children are taken in decreasing support, and all children of a pattern
// are offered before any is grown.
#include "quillex/prefix/topk_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillex/common/topk_threshold.hpp"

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
struct Limits {
  T min_gap{}, max_gap{}, max_span{};
  bool has_max_gap = false, has_max_span = false;
};

template <typename T>
class TopKDb final : public LoadedDatabase {
 public:
  TopKDb(const SequenceArrays& a, double min_count, const Limits<T>& limits, const RunControl& control)
      : limits_(limits), min_count_(min_count) {
    n_sequences_ = a.n_sequences;
    count_items(a);
    store(a, control);
    index();
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    std::vector<std::pair<int, std::uint64_t>> out;
    for (std::size_t i = 0; i < input_item_.size(); ++i) out.emplace_back(input_item_[i], support_[i]);
    return out;
  }

  void mine(EngineRun& search) const override;

  // Items as dense codes 1..n (input items in increasing order).
  std::vector<std::int32_t> items_;         // each itemset's items, increasing
  std::vector<std::uint64_t> set_begin_;    // per itemset, into items_; one more at the end
  std::vector<T> time_;                     // per itemset
  std::vector<std::uint64_t> set_seq_;      // per itemset, its sequence
  std::vector<std::uint64_t> seq_first_;    // per sequence, its first itemset; one more at the end
  std::vector<std::uint64_t> where_begin_;  // per dense item, into where_; one more at the end
  std::vector<std::uint64_t> where_;        // the itemsets holding each item, increasing
  std::vector<int> input_item_;             // dense code - 1 -> input item
  std::vector<std::uint64_t> support_;      // dense code - 1 -> support
  std::size_t longest_ = 0;                 // the most itemsets of one sequence
  Limits<T> limits_;
  double min_count_;

 private:
  std::vector<int> distinct_;        // every input item, increasing; while loading
  std::vector<std::int32_t> dense_;  // per entry of distinct_, its dense code or 0

  std::size_t find(int item) const {
    return static_cast<std::size_t>(std::lower_bound(distinct_.begin(), distinct_.end(), item) - distinct_.begin());
  }

  T time_of(const SequenceArrays& a, std::size_t k, std::uint64_t position) const {
    if constexpr (std::is_floating_point_v<T>) {
      return static_cast<const double*>(a.times.data)[k];
    } else {
      const std::int64_t t =
          a.times.data == nullptr ? static_cast<std::int64_t>(position) : static_cast<const std::int64_t*>(a.times.data)[k];
      return static_cast<std::uint64_t>(t) ^ (std::uint64_t{1} << 63);
    }
  }

  void count_items(const SequenceArrays& a) {
    distinct_.reserve(a.n_codes);
    for (std::size_t i = 0; i < a.n_codes; ++i) distinct_.push_back(std::abs(a.codes[i]));
    std::sort(distinct_.begin(), distinct_.end());
    distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
    std::vector<std::uint64_t> count(distinct_.size(), 0), last(distinct_.size(), 0);
    for (std::size_t s = 0; s < a.n_sequences; ++s) {
      for (std::int64_t i = a.offsets[s]; i < a.offsets[s + 1]; ++i) {
        const std::size_t k = find(std::abs(a.codes[i]));
        if (last[k] != s + 1) {
          last[k] = s + 1;
          ++count[k];
        }
      }
    }
    dense_.assign(distinct_.size(), 0);
    for (std::size_t k = 0; k < distinct_.size(); ++k) {
      if (static_cast<double>(count[k]) >= min_count_) {
        input_item_.push_back(distinct_[k]);
        support_.push_back(count[k]);
        dense_[k] = static_cast<std::int32_t>(input_item_.size());
      }
    }
  }

  // Itemsets left empty by the dropped items are dropped too; the others keep their times.
  void store(const SequenceArrays& a, const RunControl& control) {
    set_begin_.push_back(0);
    seq_first_.push_back(0);
    std::size_t k = 0;  // the itemset's index in a.times
    for (std::size_t s = 0; s < a.n_sequences; ++s) {
      if (s % 4096 == 0 && control.cancelled()) break;
      std::uint64_t position = 0;
      const std::int64_t end = a.offsets[s + 1];
      for (std::int64_t i = a.offsets[s]; i < end;) {
        const std::size_t from = items_.size();
        std::int64_t e = i + 1;
        while (e < end && a.codes[e] > 0) ++e;
        for (; i < e; ++i) {
          const std::int32_t d = dense_[find(std::abs(a.codes[i]))];
          if (d != 0) items_.push_back(d);
        }
        std::sort(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end());
        items_.erase(std::unique(items_.begin() + static_cast<std::ptrdiff_t>(from), items_.end()), items_.end());
        if (items_.size() != from) {
          set_begin_.push_back(items_.size());
          time_.push_back(time_of(a, k, position));
          set_seq_.push_back(s);
        }
        ++k;
        ++position;
      }
      seq_first_.push_back(time_.size());
      longest_ = std::max<std::size_t>(longest_, seq_first_[s + 1] - seq_first_[s]);
    }
    while (seq_first_.size() < a.n_sequences + 1) seq_first_.push_back(time_.size());
    std::vector<int>().swap(distinct_);
    std::vector<std::int32_t>().swap(dense_);
  }

  void index() {
    const std::size_t n = input_item_.size();
    where_begin_.assign(n + 1, 0);
    for (std::int32_t d : items_) ++where_begin_[static_cast<std::size_t>(d)];
    for (std::size_t i = 0; i < n; ++i) where_begin_[i + 1] += where_begin_[i];
    where_.resize(items_.size());
    std::vector<std::uint64_t> fill(where_begin_.begin(), where_begin_.end() - 1);
    for (std::size_t j = 0; j + 1 < set_begin_.size(); ++j) {
      for (std::uint64_t p = set_begin_[j]; p < set_begin_[j + 1]; ++p) {
        where_[fill[static_cast<std::size_t>(items_[p]) - 1]++] = j;
      }
    }
  }
};

// One search of a TopKDb: its candidate buckets, the pattern being grown and the threshold.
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
        count_(2 * n_, 0), best_(db.longest_), reached_(db.longest_, 0) {}

  // Reports the 1-item pattern of dense code `item` and mines below it; false when stopped.
  bool root(std::size_t item, std::uint64_t support) {
    pattern_.assign(1, -static_cast<int>(item));
    collect(support);
    if (!run_.extends(1)) return true;
    Occs occs;
    for (std::uint64_t p = db_.where_begin_[item - 1]; p < db_.where_begin_[item]; ++p) {
      const std::uint64_t j = db_.where_[p];
      occs.push_back(Occ{j, db_.time_[j]});
    }
    return grow(occs);
  }

  /// @brief Reports a pattern found at support `support` unless it fell below the
  /// threshold, and keeps the sink to about what can still be kept.
  void collect(std::uint64_t support) {
    if (support < top_.threshold()) return;
    run_.collect(pattern_.data(), pattern_.size(), support);
    if (run_.sink.size() >= compact_at_) {
      cut_below(run_.sink, top_.threshold());
      compact_at_ = std::max(compact_at_, 2 * run_.sink.size());
    }
  }

 private:
  const TopKDb<T>& db_;
  EngineRun& run_;
  TopKThreshold& top_;
  std::size_t n_;
  // Candidate c < n adds dense item c+1 to the last itemset, n + c appends it as a new one.
  std::vector<Occs> bucket_;
  std::vector<std::uint64_t> last_seq_;  // the last sequence (+1) credited to each candidate
  std::vector<std::uint64_t> count_;     // its support so far
  std::vector<std::size_t> touched_;
  std::vector<T> best_;                  // per itemset of the current sequence: latest start
  std::vector<char> reached_;
  std::vector<int> pattern_;             // signed dense codes
  std::size_t compact_at_ = std::size_t{1} << 16;

  void add(std::size_t c, std::uint64_t seq, const Occ& o) {
    if (last_seq_[c] == 0) touched_.push_back(c);
    if (last_seq_[c] != seq + 1) {
      last_seq_[c] = seq + 1;
      ++count_[c];
    }
    bucket_[c].push_back(o);
  }

  void itemset_items(std::uint64_t j, int above, std::size_t base, std::uint64_t seq, T start) {
    const std::int32_t* first = db_.items_.data() + db_.set_begin_[j];
    const std::int32_t* last = db_.items_.data() + db_.set_begin_[j + 1];
    for (const std::int32_t* p = std::upper_bound(first, last, above); p != last; ++p) {
      add(base + static_cast<std::size_t>(*p) - 1, seq, Occ{j, start});
    }
  }

  // Credits the extensions of the occurrences occs[a, b), all in sequence `seq`.
  void scan_sequence(const Occs& occs, std::size_t a, std::size_t b, std::uint64_t seq) {
    const Limits<T>& lim = db_.limits_;
    const int last_item = std::abs(pattern_.back());
    for (std::size_t k = a; k < b; ++k) itemset_items(occs[k].end, last_item, 0, seq, occs[k].start);
    const std::uint64_t first = db_.seq_first_[seq];
    const std::uint64_t stop = db_.seq_first_[seq + 1];
    const std::vector<T>& t = db_.time_;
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

  bool grow(const Occs& occs) {
    if (run_.cancelled()) return false;
    const std::uint64_t floor = top_.threshold();
    for (std::size_t a = 0; a < occs.size();) {
      const std::uint64_t seq = db_.set_seq_[occs[a].end];
      std::size_t b = a + 1;
      while (b < occs.size() && db_.set_seq_[occs[b].end] == seq) ++b;
      scan_sequence(occs, a, b, seq);
      a = b;
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> order;  // (support, candidate)
    for (std::size_t c : touched_) {
      if (count_[c] >= floor) {
        order.emplace_back(count_[c], c);
      } else {
        bucket_[c].clear();
      }
      last_seq_[c] = 0;
      count_[c] = 0;
    }
    touched_.clear();
    std::sort(order.begin(), order.end(),
              [](const auto& x, const auto& y) { return x.first != y.first ? x.first > y.first : x.second < y.second; });
    std::vector<Occs> children(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) children[i] = std::exchange(bucket_[order[i].second], {});
    const std::size_t len = pattern_.size() + 1;
    if (len >= run_.min_len) {
      for (const auto& [support, c] : order) top_.offer(support);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
      const auto [support, c] = order[i];
      if (support < top_.threshold()) break;  // and so are the rest: they come in decreasing support
      const int item = static_cast<int>(c % n_) + 1;
      pattern_.push_back(c < n_ ? item : -item);
      collect(support);
      if (run_.extends(pattern_.size())) {
        const Occs occ = std::move(children[i]);
        if (!grow(occ)) return false;
      } else {
        Occs().swap(children[i]);
      }
      pattern_.pop_back();
    }
    return true;
  }
};

template <typename T>
void TopKDb<T>::mine(EngineRun& search) const {
  if (search.top_k == nullptr) throw std::logic_error("a top-k database is mined with a top-k threshold");
  TopKThreshold& top = *search.top_k;
  search.on = true;
  search.input_item = input_item_;
  search.claims = nullptr;  // every search builds its roots anew: nothing is consumed
  search.complete = true;
  std::vector<std::size_t> roots;
  for (std::size_t i = 0; i < input_item_.size(); ++i) {
    if (search.keeps_first(-static_cast<int>(i + 1))) roots.push_back(i);
  }
  std::stable_sort(roots.begin(), roots.end(), [&](std::size_t x, std::size_t y) { return support_[x] > support_[y]; });
  if (search.control != nullptr) search.control->add_total(roots.size());
  if (search.min_len <= 1) {
    for (std::size_t i : roots) top.offer(support_[i]);
  }
  Search<T> s(*this, search, top);
  std::size_t done = 0;
  for (; done < roots.size(); ++done) {
    const std::size_t i = roots[done];
    if (search.cancelled()) break;
    if (support_[i] < top.threshold()) {
      done = roots.size();  // and so are the rest
      break;
    }
    if (!s.root(i + 1, support_[i])) break;
    if (search.control != nullptr) search.control->add_done();
  }
  // The roots left below the threshold count as mined for the progress.
  if (search.control != nullptr) {
    for (std::size_t r = done; r < roots.size() && !search.cancelled(); ++r) search.control->add_done();
  }
  search.complete = done == roots.size() && !search.cancelled();
}

template <typename T>
std::unique_ptr<LoadedDatabase> make(const SequenceArrays& arrays, double min_count, const Limits<T>& lim,
                                     const RunControl& control) {
  return std::make_unique<TopKDb<T>>(arrays, min_count, lim, control);
}

}  // namespace

std::unique_ptr<LoadedDatabase> load_topk(const SequenceArrays& arrays, double min_count,
                                          const GapConstraints* c, const RunControl& control) {
  if (c == nullptr) {  // positions: times matter only to constraints
    SequenceArrays plain = arrays;
    plain.times = ItemsetTimes{};
    return make(plain, min_count, Limits<std::uint64_t>{}, control);
  }
  if (arrays.times.data != nullptr && arrays.times.is_float != c->is_float) {
    throw std::invalid_argument("the constraints' kind does not match the times'");
  }
  if (c->is_float) {
    if (arrays.times.data == nullptr && arrays.n_codes != 0) throw std::invalid_argument("float constraints need float times");
    return make(arrays, min_count,
                Limits<double>{c->min_gap_f, c->max_gap_f, c->max_span_f, c->has_max_gap, c->has_max_span}, control);
  }
  return make(arrays, min_count,
              Limits<std::uint64_t>{c->min_gap_i, c->max_gap_i, c->max_span_i, c->has_max_gap, c->has_max_span},
              control);
}

}  // namespace quillex
