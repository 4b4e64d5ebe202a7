// Closed and maximal patterns by prefix growth.
//
// A pattern's state is its occurrence list: per supporting sequence, every itemset where an
// occurrence can end once the itemsets before the last are matched as early as possible.
// Every pattern between P and a same-support super-pattern has that support too, so P is
// closed iff no pattern made by inserting one item into P keeps P's support, and maximal iff
// no such insertion is frequent; inserting after P's end is a child of P in the search, the
// other insertions are tested on P's supporting sequences. Both tests read the whole
// database, so they hold whatever part of the first items a search mines.
//
// A subtree is skipped when an item sits, in every supporting sequence, between where the
// earliest match of P puts two of P's itemsets (or inside one of them, before the last):
// that item then fits into every pattern grown from P at the same place, with the same
// support, so none of them is closed. Only the patterns of max_len items escape it (their
// absorbers would be longer), and they are still reported.
#include "quillex/prefix/closed_search.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "quillex/prefix/itemset_db.hpp"

namespace quillex {
namespace {

// Times do not matter to containment: the itemsets keep their positions.
class ClosedDb final : public LoadedDatabase, public ItemsetDb<std::uint64_t> {
 public:
  ClosedDb(const SequenceArrays& a, double min_count, bool maximal, const RunControl& control)
      : maximal_(maximal) {
    n_sequences_ = a.n_sequences;
    SequenceArrays positions = a;
    positions.times = ItemsetTimes{};
    load(positions, min_count, control);
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    return ItemsetDb<std::uint64_t>::frequent_items();
  }

  void mine(EngineRun& search) const override;
  bool keeps_sequence_ids() const override { return true; }

  bool maximal_;
};

// One search of a ClosedDb: its candidate buckets, the pattern being grown and the scratch
// of the insertion tests.
class Search {
 public:
  using Occs = std::vector<std::uint64_t>;  // itemsets where an occurrence ends, increasing

  Search(const ClosedDb& db, EngineRun& run)
      : db_(db), run_(run), n_(db.input_item_.size()), bucket_(2 * n_), last_seq_(2 * n_, 0), count_(2 * n_, 0),
        mark_(n_ + 1, 0) {}

  // Mines the 1-item pattern of dense code `item` and below; false when stopped.
  bool root(std::size_t item) {
    Occs occs(db_.where_.begin() + static_cast<std::ptrdiff_t>(db_.where_begin_[item - 1]),
              db_.where_.begin() + static_cast<std::ptrdiff_t>(db_.where_begin_[item]));
    pattern_.assign(1, -static_cast<int>(item));
    return visit(occs, db_.support_[item - 1], false);
  }

 private:
  struct Child {
    std::size_t candidate;
    std::uint64_t support;
    Occs occs;
  };
  // What the insertion tests found of a pattern.
  struct Verdict {
    bool closed;    // no insertion before its end keeps its support
    bool prunable;  // every pattern grown from it is absorbed
  };

  const ClosedDb& db_;
  EngineRun& run_;
  std::size_t n_;
  // Candidate c < n adds dense item c+1 to the last itemset, n + c appends it as a new one.
  std::vector<Occs> bucket_;
  std::vector<std::uint64_t> last_seq_;  // the last sequence (+1) credited to each candidate
  std::vector<std::uint64_t> count_;     // its support so far
  std::vector<std::size_t> touched_;
  std::vector<int> pattern_;  // signed dense codes
  // The insertion tests: the pattern's itemsets, one sequence's earliest and latest matches,
  // per insertion place the items still common to the sequences read.
  std::vector<std::pair<std::size_t, std::size_t>> sets_;  // into pattern_, magnitudes
  std::vector<std::int32_t> set_items_;                    // pattern_'s items, unsigned
  std::vector<std::uint64_t> early_, late_;
  std::vector<std::vector<std::int32_t>> common_;
  std::vector<std::uint32_t> mark_;  // per dense item, the stamp of the region that holds it
  std::uint32_t stamp_ = 0;
  std::vector<std::uint64_t> seqs_;   // the pattern's supporting sequences
  std::vector<std::uint64_t> ids_;    // the ids of a pattern collected
  std::vector<std::uint64_t> tally_;  // per place and dense item, sequences with the insertion

  void add(std::size_t c, std::uint64_t seq, std::uint64_t end) {
    if (last_seq_[c] == 0) touched_.push_back(c);
    if (last_seq_[c] != seq + 1) {
      last_seq_[c] = seq + 1;
      ++count_[c];
    }
    bucket_[c].push_back(end);
  }

  void itemset_items(std::uint64_t j, int above, std::size_t base, std::uint64_t seq, std::uint64_t end) {
    const std::int32_t* first = db_.items_.data() + db_.set_begin_[j];
    const std::int32_t* last = db_.items_.data() + db_.set_begin_[j + 1];
    for (const std::int32_t* p = std::upper_bound(first, last, above); p != last; ++p) {
      add(base + static_cast<std::size_t>(*p) - 1, seq, end);
    }
  }

  // The frequent patterns one item longer at the end, by candidate.
  std::vector<Child> children(const Occs& occs) {
    const int last_item = std::abs(pattern_.back());
    for (std::size_t a = 0; a < occs.size();) {
      const std::uint64_t seq = db_.set_seq_[occs[a]];
      std::size_t b = a + 1;
      while (b < occs.size() && db_.set_seq_[occs[b]] == seq) ++b;
      for (std::size_t k = a; k < b; ++k) itemset_items(occs[k], last_item, 0, seq, occs[k]);
      // A new itemset may follow the earliest end.
      for (std::uint64_t j = occs[a] + 1; j < db_.seq_first_[seq + 1]; ++j) itemset_items(j, 0, n_, seq, j);
      a = b;
    }
    std::sort(touched_.begin(), touched_.end());
    std::vector<Child> out;
    for (std::size_t c : touched_) {
      if (static_cast<double>(count_[c]) >= db_.min_count_) out.push_back(Child{c, count_[c], std::move(bucket_[c])});
      bucket_[c].clear();
      last_seq_[c] = 0;
      count_[c] = 0;
    }
    touched_.clear();
    return out;
  }

  bool holds(std::uint64_t j, std::size_t k) const {
    const std::int32_t* first = db_.items_.data() + db_.set_begin_[j];
    const std::int32_t* last = db_.items_.data() + db_.set_begin_[j + 1];
    const std::int32_t* want = set_items_.data() + sets_[k].first;
    return std::includes(first, last, want, set_items_.data() + sets_[k].second);
  }

  void split_pattern() {
    sets_.clear();
    set_items_.clear();
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
      if (pattern_[i] < 0) {
        if (!sets_.empty()) sets_.back().second = i;
        sets_.emplace_back(i, pattern_.size());
      }
      set_items_.push_back(std::abs(pattern_[i]));
    }
  }

  // The earliest match of the pattern's itemsets in sequence `seq` (early_) and the latest
  // (late_), itemset indices; the pattern occurs in it.
  void match(std::uint64_t seq) {
    const std::size_t m = sets_.size();
    early_.resize(m);
    late_.resize(m);
    std::uint64_t j = db_.seq_first_[seq];
    for (std::size_t k = 0; k < m; ++k, ++j) {
      while (!holds(j, k)) ++j;
      early_[k] = j;
    }
    j = db_.seq_first_[seq + 1] - 1;
    for (std::size_t k = m; k-- > 0; --j) {
      while (!holds(j, k)) --j;
      late_[k] = j;
    }
  }

  // Insertion place p of a pattern of m itemsets in one sequence, as itemsets [lo, hi):
  // p = 2k is a new itemset before itemset k, p = 2k + 1 an item joining itemset k (only
  // the itemsets of [lo, hi) holding it count). Places 2m.. are the same, kept to where the
  // earliest match puts itemset k (the ones that carry over to the patterns grown from it).
  struct Region {
    std::uint64_t lo, hi;
    std::size_t join;  // the itemset joined, or m
  };
  Region region(std::size_t p, std::uint64_t seq) const {
    const std::size_t m = sets_.size();
    const bool early = p >= 2 * m;
    const std::size_t q = early ? p - 2 * m : p;
    const std::size_t k = q / 2;
    const std::uint64_t lo = k == 0 ? db_.seq_first_[seq] : early_[k - 1] + 1;
    if (q % 2 == 0) return Region{lo, early ? early_[k] : late_[k], m};
    if (early) return Region{early_[k], early_[k] + 1, k};
    return Region{lo, k + 1 < m ? late_[k + 1] : db_.seq_first_[seq + 1], k};
  }

  // Calls f(item) once for every item that place p offers in sequence `seq`.
  template <typename F>
  void offered(std::size_t p, std::uint64_t seq, F f) {
    const Region r = region(p, seq);
    ++stamp_;
    if (stamp_ == 0) {  // wrapped: the old stamps could match again
      std::fill(mark_.begin(), mark_.end(), 0);
      stamp_ = 1;
    }
    for (std::uint64_t j = r.lo; j < r.hi; ++j) {
      if (r.join != sets_.size() && !holds(j, r.join)) continue;
      for (std::uint64_t i = db_.set_begin_[j]; i < db_.set_begin_[j + 1]; ++i) {
        const std::int32_t x = db_.items_[i];
        if (mark_[x] == stamp_) continue;
        mark_[x] = stamp_;
        if (r.join != sets_.size() && std::binary_search(set_items_.begin() + sets_[r.join].first,
                                                           set_items_.begin() + sets_[r.join].second, x)) {
          continue;
        }
        f(x);
      }
    }
  }

  // True when place p offers item x in sequence `seq` (matched): x's itemsets in the region
  // found by binary search, cheaper than reading the region once few items are left.
  bool present(std::size_t p, std::uint64_t seq, std::int32_t x) const {
    const Region r = region(p, seq);
    const auto first = db_.where_.begin() + static_cast<std::ptrdiff_t>(db_.where_begin_[x - 1]);
    const auto last = db_.where_.begin() + static_cast<std::ptrdiff_t>(db_.where_begin_[x]);
    auto it = std::lower_bound(first, last, r.lo);
    if (r.join == sets_.size()) return it != last && *it < r.hi;
    for (; it != last && *it < r.hi; ++it) {
      if (holds(*it, r.join)) return true;
    }
    return false;
  }

  // Intersects, over the supporting sequences, the items each place offers; `closure` asks
  // for places 0..2m-1 too (else only the early ones are read).
  Verdict test(const Occs& occs, std::uint64_t support, bool closure) {
    const std::size_t m = sets_.size();
    supporting(occs);
    const std::size_t places = 4 * m;
    common_.resize(std::max(common_.size(), places));
    std::size_t open = 0;  // places whose common items are not yet known to be none
    std::vector<char> live(places, 0);
    for (std::size_t p = closure ? 0 : 2 * m; p < places; ++p) {
      if (p >= 2 * m && p % 2 == 1 && (p - 2 * m) / 2 + 1 >= m) continue;  // joining the last itemset
      live[p] = 1;
      ++open;
    }
    bool first = true;
    for (std::size_t i = 0; i < seqs_.size() && open != 0; ++i) {
      const std::uint64_t seq = seqs_[i];
      match(seq);
      for (std::size_t p = 0; p < places; ++p) {
        if (!live[p]) continue;
        std::vector<std::int32_t>& c = common_[p];
        if (first) {
          // Only an item in as many sequences as the pattern can be in all of them.
          c.clear();
          offered(p, seq, [&](std::int32_t x) {
            if (db_.support_[static_cast<std::size_t>(x) - 1] >= support) c.push_back(x);
          });
        } else {
          c.erase(std::remove_if(c.begin(), c.end(), [&](std::int32_t x) { return !present(p, seq, x); }), c.end());
        }
        if (c.empty()) {
          live[p] = 0;
          --open;
        }
      }
      first = false;
    }
    Verdict v{closure, false};
    for (std::size_t p = 0; p < places; ++p) {
      if (!live[p]) continue;
      if (p < 2 * m) v.closed = false;
      else v.prunable = true;
    }
    return v;
  }

  // The pattern's supporting sequences, the one with the fewest itemsets first: it offers
  // the fewest items to intersect.
  void supporting(const Occs& occs) {
    seqs_.clear();
    for (std::uint64_t j : occs) {
      if (seqs_.empty() || seqs_.back() != db_.set_seq_[j]) seqs_.push_back(db_.set_seq_[j]);
    }
    auto length = [&](std::uint64_t s) { return db_.seq_first_[s + 1] - db_.seq_first_[s]; };
    std::size_t shortest = 0;
    for (std::size_t i = 1; i < seqs_.size(); ++i) {
      if (length(seqs_[i]) < length(seqs_[shortest])) shortest = i;
    }
    std::swap(seqs_[0], seqs_[shortest]);
  }

  // True when an insertion before the pattern's end is in `min_count` of its sequences
  // (test() has listed them). Such an insertion is in one of the first s - min_count + 1 of
  // s sequences: those list the candidates, the others are only asked about them.
  bool frequent_insertion() {
    const std::size_t m = sets_.size();
    const std::size_t width = n_ + 1;
    if (tally_.size() < 2 * m * width) tally_.resize(2 * m * width, 0);
    const auto need = static_cast<std::uint64_t>(std::ceil(db_.min_count_));
    const std::size_t listing = seqs_.size() + 1 - static_cast<std::size_t>(std::min<std::uint64_t>(need, seqs_.size()));
    common_.resize(std::max(common_.size(), 2 * m));
    for (std::size_t p = 0; p < 2 * m; ++p) common_[p].clear();  // per place, its candidates
    bool found = false;
    std::uint64_t most = 0;  // the highest tally so far
    for (std::size_t i = 0; i < seqs_.size() && !found; ++i) {
      const std::uint64_t left = seqs_.size() - i;
      // Even in every sequence left, no insertion would reach min_count.
      if (most + left < need) break;
      match(seqs_[i]);
      for (std::size_t p = 0; p < 2 * m && !found; ++p) {
        std::vector<std::int32_t>& c = common_[p];
        auto count = [&](std::int32_t x) {
          std::uint64_t& t = tally_[p * width + static_cast<std::size_t>(x)];
          if (t++ == 0) c.push_back(x);
          most = std::max(most, t);
          if (t >= need) found = true;
        };
        if (i < listing) {
          offered(p, seqs_[i], count);
          continue;
        }
        // Only the candidates that can still reach min_count are asked about.
        std::size_t kept = 0;
        for (std::size_t k = 0; k < c.size() && !found; ++k) {
          const std::int32_t x = c[k];
          std::uint64_t& t = tally_[p * width + static_cast<std::size_t>(x)];
          if (t + left < need) {
            t = 0;
            continue;
          }
          c[kept++] = x;
          if (!present(p, seqs_[i], x)) continue;
          most = std::max(most, ++t);
          if (t >= need) found = true;
        }
        if (!found) c.resize(kept);
      }
    }
    for (std::size_t p = 0; p < 2 * m; ++p) {
      for (std::int32_t x : common_[p]) tally_[p * width + static_cast<std::size_t>(x)] = 0;
    }
    return found;
  }

  // Collects pattern_ with the sequences of `occs` as its ids when the run keeps them.
  void collect(const Occs& occs, std::uint64_t support) {
    ids_.clear();
    if (run_.sink.ids.width() != 0) {
      for (std::uint64_t j : occs) {
        if (ids_.empty() || ids_.back() != db_.set_seq_[j]) ids_.push_back(db_.set_seq_[j]);
      }
    }
    run_.collect(pattern_.data(), pattern_.size(), support, ids_.data());
  }

  // The pattern in pattern_, of support `support`, and below it. Under an absorbed pattern
  // only the patterns of max_len items are reported.
  bool visit(const Occs& occs, std::uint64_t support, bool absorbed) {
    if (run_.cancelled()) return false;
    if (!run_.extends(pattern_.size())) {  // nothing in F contains it
      collect(occs, support);
      return true;
    }
    std::vector<Child> next = children(occs);
    if (!absorbed) {
      const bool same_ahead =
          std::any_of(next.begin(), next.end(), [&](const Child& c) { return c.support == support; });
      split_pattern();
      // A maximal pattern has no frequent child, and the test of its insertions finds any
      // that keeps its support: elsewhere only the subtree's absorption is asked.
      const bool maximal = db_.maximal_;
      const Verdict v = test(occs, support, !same_ahead && !maximal);
      const bool keep = maximal ? next.empty() && !frequent_insertion() : v.closed && !same_ahead;
      if (keep) collect(occs, support);
      absorbed = v.prunable;
      if (absorbed && run_.max_len == 0) return true;
    }
    for (Child& c : next) {
      const int item = static_cast<int>(c.candidate % n_) + 1;
      pattern_.push_back(c.candidate < n_ ? item : -item);
      const Occs occ = std::move(c.occs);
      if (!visit(occ, c.support, absorbed)) return false;
      pattern_.pop_back();
    }
    return true;
  }
};

void ClosedDb::mine(EngineRun& search) const {
  search.on = true;
  search.input_item = input_item_;
  search.claims = nullptr;  // every search builds its roots anew: nothing is consumed
  search.complete = true;
  // Not mine_roots: a 1-item pattern is reported only when the tests keep it.
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < input_item_.size(); ++i) {
    if (search.keeps_first(-static_cast<int>(i + 1))) chosen.push_back(i);
  }
  if (search.control != nullptr) search.control->add_total(chosen.size());
  Search s(*this, search);
  for (std::size_t i : chosen) {
    if (search.cancelled() || !s.root(i + 1)) {
      search.complete = false;
      return;
    }
    if (search.control != nullptr) search.control->add_done();
  }
  search.complete = !search.cancelled();
}

}  // namespace

std::unique_ptr<LoadedDatabase> load_closed(const SequenceArrays& arrays, double min_count, bool maximal,
                                            const RunControl& control) {
  return std::make_unique<ClosedDb>(arrays, min_count, maximal, control);
}

}  // namespace quillex
