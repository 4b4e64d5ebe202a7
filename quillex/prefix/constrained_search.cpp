// The prefix family's search under gap and span constraints.
//
// A pattern's state is its occurrence list: per supporting sequence, the itemsets where an
// occurrence obeying the constraints can end, each with the latest start among those
// occurrences (a later start leaves more room under max_span, and the gaps ahead depend only
// on the end). Growth is sound, as an obeying occurrence of a pattern extended by one item
// contains an obeying occurrence of the pattern; the converse does not hold (with max_gap,
// <a, c, b> may be frequent where <a, b> is not), so candidates come only from the
// itemsets the occurrences can actually reach, narrowed by the pairs frequent under the same
// constraints (never by the unconstrained ones).
#include "quillex/prefix/constrained_search.hpp"

#include "quillex/prefix/itemset_db.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillex {
namespace {

template <typename T>
class ConstrainedDb final : public LoadedDatabase, public ItemsetDb<T> {
 public:
  ConstrainedDb(const SequenceArrays& a, double min_count, const TimeLimits<T>& limits, const RunControl& control)
      : limits_(limits) {
    n_sequences_ = a.n_sequences;
    this->load(a, min_count, control);
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    return ItemsetDb<T>::frequent_items();
  }

  void mine(EngineRun& search) const override;
  bool keeps_sequence_ids() const override { return true; }

  TimeLimits<T> limits_;
};

// One search of a ConstrainedDb: its candidate buckets and the pattern being grown.
template <typename T>
class Search {
 public:
  struct Occ {
    std::uint64_t end;  // the itemset where the occurrence ends
    T start;            // the time of the itemset where it starts, the latest such
  };
  // A sequence's share of an occurrence list: `seq`, whose occurrences start at `begin`.
  struct Run {
    std::uint64_t seq;
    std::size_t begin;
  };
  // Occurrences in increasing order of end, and the runs of each supporting sequence, which
  // give the pattern's support (their number) without looking up any occurrence's sequence.
  struct Occs {
    std::vector<Occ> occ;
    std::vector<Run> runs;
  };

  Search(const ConstrainedDb<T>& db, EngineRun& run)
      : db_(db), run_(run), n_(db.input_item_.size()), bucket_(2 * n_), last_seq_(2 * n_, 0), best_(db.longest_),
        reached_(db.longest_, 0), follow_(n_), follow_known_(n_, 0), allowed_(2 * n_, 0) {}

  // Mines below the 1-item pattern of dense code `item`; false when stopped.
  bool root(std::size_t item) {
    pattern_.assign(1, -static_cast<int>(item));
    return grow(root_occurrences(item));
  }

  // Collects the 1-item pattern of dense code `item`, its ids with it.
  void collect_root(std::size_t item, std::uint64_t support) {
    pattern_.assign(1, -static_cast<int>(item));
    collect(support, run_.sink.ids.width() != 0 ? root_occurrences(item) : Occs());
  }

 private:
  const ConstrainedDb<T>& db_;
  EngineRun& run_;
  std::size_t n_;
  // Candidate c < n adds dense item c+1 to the last itemset, n + c appends it as a new one.
  std::vector<Occs> bucket_;
  std::vector<std::uint64_t> last_seq_;  // the last sequence (+1) credited to each candidate
  std::vector<std::size_t> touched_;
  std::vector<T> best_;                  // per itemset of the current sequence: latest start
  std::vector<char> reached_;
  std::vector<int> pattern_;             // signed dense codes
  // Per dense item y - 1, the candidates that extend the 1-item pattern <y> frequently, noted
  // when <y> is mined, or found apart when first needed where the items are many. A longer
  // pattern whose last itemset ends in y extended by candidate c has an obeying occurrence
  // only where <y> extended by c has one (its last two itemsets, whose gap and span are within
  // the pattern's), so only those are counted. With few items nearly every pair is frequent:
  // a scan of <y> apart would cost more than it saves.
  static constexpr std::size_t kFollowApartFrom = 64;
  std::vector<std::vector<std::uint32_t>> follow_;
  std::vector<char> follow_known_;
  std::vector<char> allowed_;  // the candidates counted by the scan under way
  bool filtering_ = false;
  std::vector<std::uint64_t> ids_;  // the supporting sequences of a pattern collected

  // Collects `pattern_` with the sequences of `occs` as its ids when the run keeps them.
  void collect(std::uint64_t support, const Occs& occs) {
    ids_.clear();
    if (run_.sink.ids.width() != 0) {
      for (const Run& r : occs.runs) ids_.push_back(r.seq);
    }
    run_.collect(pattern_.data(), pattern_.size(), support, ids_.data());
  }

  Occs root_occurrences(std::size_t item) const {
    Occs occs;
    for (std::uint64_t p = db_.where_begin_[item - 1]; p < db_.where_begin_[item]; ++p) {
      const std::uint64_t j = db_.where_[p];
      const std::uint64_t seq = db_.set_seq_[j];
      if (occs.runs.empty() || occs.runs.back().seq != seq) occs.runs.push_back(Run{seq, occs.occ.size()});
      occs.occ.push_back(Occ{j, db_.time_[j]});
    }
    return occs;
  }

  void scan(const Occs& occs) {
    for (std::size_t k = 0; k < occs.runs.size(); ++k) {
      const std::size_t end = k + 1 < occs.runs.size() ? occs.runs[k + 1].begin : occs.occ.size();
      scan_sequence(occs.occ, occs.runs[k].begin, end, occs.runs[k].seq);
    }
  }

  // The frequent candidates of the touched ones, in increasing order, with their counts
  // reset; `take` moves their occurrences out, else they are dropped.
  std::vector<std::pair<std::size_t, Occs>> frequent_candidates(bool take) {
    std::sort(touched_.begin(), touched_.end());
    std::vector<std::pair<std::size_t, Occs>> children;
    for (std::size_t c : touched_) {
      if (static_cast<double>(bucket_[c].runs.size()) >= db_.min_count_) {
        children.emplace_back(c, take ? std::move(bucket_[c]) : Occs());
        if (!take) children.back().second.runs.resize(bucket_[c].runs.size(), Run{0, 0});
      }
      bucket_[c].occ.clear();
      bucket_[c].runs.clear();
      last_seq_[c] = 0;
    }
    touched_.clear();
    return children;
  }

  const std::vector<std::uint32_t>& follow(std::size_t y) {
    if (!follow_known_[y - 1]) {
      std::vector<int> pattern(1, -static_cast<int>(y));
      pattern.swap(pattern_);
      scan(root_occurrences(y));
      for (const auto& child : frequent_candidates(false)) follow_[y - 1].push_back(static_cast<std::uint32_t>(child.first));
      pattern.swap(pattern_);
      follow_known_[y - 1] = 1;
    }
    return follow_[y - 1];
  }

  void add(std::size_t c, std::uint64_t seq, const Occ& o) {
    if (filtering_ && !allowed_[c]) return;
    Occs& to = bucket_[c];
    if (last_seq_[c] != seq + 1) {
      if (last_seq_[c] == 0) touched_.push_back(c);
      last_seq_[c] = seq + 1;
      to.runs.push_back(Run{seq, to.occ.size()});
    }
    to.occ.push_back(o);
  }

  // Credits itemset j's items as new itemsets of the pattern.
  void itemset_items(std::uint64_t j, std::uint64_t seq, T start) {
    const std::int32_t* first = db_.items_.data() + db_.set_begin_[j];
    const std::int32_t* last = db_.items_.data() + db_.set_begin_[j + 1];
    for (const std::int32_t* p = first; p != last; ++p) add(n_ + static_cast<std::size_t>(*p) - 1, seq, Occ{j, start});
  }

  // Credits itemset j's items above `above` as joining the pattern's last itemset.
  void itemset_items_above(std::uint64_t j, int above, std::uint64_t seq, T start) {
    const std::int32_t* first = db_.items_.data() + db_.set_begin_[j];
    const std::int32_t* last = db_.items_.data() + db_.set_begin_[j + 1];
    if (*(last - 1) <= above) return;  // most itemsets: nothing above the item that ends the pattern
    for (const std::int32_t* p = std::upper_bound(first, last, above); p != last; ++p) {
      add(static_cast<std::size_t>(*p) - 1, seq, Occ{j, start});
    }
  }

  // Credits the extensions of the occurrences occs[a, b), all in sequence `seq`.
  void scan_sequence(const std::vector<Occ>& occs, std::size_t a, std::size_t b, std::uint64_t seq) {
    const TimeLimits<T>& lim = db_.limits_;
    const int last_item = std::abs(pattern_.back());
    if (!db_.single_items_) {
      for (std::size_t k = a; k < b; ++k) itemset_items_above(occs[k].end, last_item, seq, occs[k].start);
    }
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
        itemset_items(j, seq, latest);
      }
      return;
    }
    std::uint64_t lo = stop, hi = first;
    for (std::size_t k = a; k < b; ++k) {
      const Occ& o = occs[k];
      const T at = t[o.end];
      for (std::uint64_t j = o.end + 1; j < stop; ++j) {
        const T gap = t[j] - at;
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
      itemset_items(j, seq, best_[r]);
    }
  }

  bool grow(const Occs& occs) {
    if (run_.cancelled()) return false;
    const auto last = static_cast<std::size_t>(std::abs(pattern_.back()));
    if (pattern_.size() == 1 || (!follow_known_[last - 1] && n_ < kFollowApartFrom)) {
      scan(occs);
    } else {
      const std::vector<std::uint32_t>& counted = follow(last);
      for (std::uint32_t c : counted) allowed_[c] = 1;
      filtering_ = true;
      scan(occs);
      filtering_ = false;
      for (std::uint32_t c : counted) allowed_[c] = 0;
    }
    std::vector<std::pair<std::size_t, Occs>> children = frequent_candidates(true);
    if (pattern_.size() == 1 && !follow_known_[last - 1]) {
      for (const auto& child : children) follow_[last - 1].push_back(static_cast<std::uint32_t>(child.first));
      follow_known_[last - 1] = 1;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      const std::size_t c = children[i].first;
      const int item = static_cast<int>(c % n_) + 1;
      const std::uint64_t support = children[i].second.runs.size();
      pattern_.push_back(c < n_ ? item : -item);
      collect(support, children[i].second);
      if (run_.extends(pattern_.size())) {
        Occs occ = std::move(children[i].second);
        if (!grow(occ)) return false;
      } else {
        children[i].second = Occs();
      }
      pattern_.pop_back();
    }
    return true;
  }
};

template <typename T>
void ConstrainedDb<T>::mine(EngineRun& search) const {
  search.on = true;
  search.input_item = this->input_item_;
  search.claims = nullptr;  // every search builds its roots anew: nothing is consumed
  search.complete = true;
  Search<T> s(*this, search);
  const bool done = mine_roots(
      search, this->input_item_.size(),
      [&](std::size_t i) { return std::pair<int, std::uint64_t>(-static_cast<int>(i + 1), this->support_[i]); },
      [&](std::size_t i) { return s.root(i + 1); }, [&] { return search.cancelled(); },
      [&](std::size_t i, const int*, std::uint64_t support) { s.collect_root(i + 1, support); });
  search.complete = done && !search.cancelled();
}

}  // namespace

std::unique_ptr<LoadedDatabase> load_constrained(const SequenceArrays& arrays, double min_count,
                                                 const GapConstraints& c, const RunControl& control) {
  return with_time_limits(arrays, c, [&](auto limits) -> std::unique_ptr<LoadedDatabase> {
    using T = std::remove_const_t<decltype(limits.max_gap)>;
    return std::make_unique<ConstrainedDb<T>>(arrays, min_count, limits, control);
  });
}

}  // namespace quillex
