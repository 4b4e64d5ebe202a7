// LargeOstrel variant: depth-first pattern growth by prefix projection over candidate lists.
#include "quillex/largeostrel/src/freq_miner.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "quillex/prefix/projection_scan.hpp"
#include "quillex/common/release.hpp"
#include "quillex/largeostrel/src/utility.hpp"

namespace largeostrel {
namespace {

// Candidate i < n_items adds dense item i+1 to the last itemset, candidate n_items+i appends
// it as a new itemset. A per-entry stamp replaces a found-bit vector cleared for every sequence.
//
// Whether an item repeats within a sequence is too irregular for branch prediction, so the
// scans credit without branching on it: counting adds "first time in this entry" to the
// count, and recording always writes the occurrence at the candidate's fill mark and
// advances the mark only for a first time. A candidate that is not listed records into a
// scratch slot whose mark never advances, so it costs no memory.
//
// Recording costs memory traffic that is wasted on candidates that turn out infrequent. A
// pattern whose support is close to `theta` rarely has a frequent extension, so its step
// first only counts and then, if some candidate is frequent, scans again to record those
// alone. A pattern well above `theta` records every listed candidate in one scan.
constexpr double kCountFirstBelow = 1.5;  // count first when support < this times theta

// Skip the unlisted candidates when the listed ones are expected to get less than this share of
// a scan's credits: below it the skipping branch is predicted well enough to pay.
constexpr double kSkipBelow = 0.2;

// After counting, a step that keeps at most this many candidates, all sequence extensions,
// searches each one's occurrences instead of scanning the projection again.
constexpr std::size_t kSearchAtMost = 4;

}  // namespace

// Gives `c` room for at least `n` entries.
void LargeOstrel::make_room(Candidate& c, std::size_t n) {
  if (c.seq_ID.size() >= n) return;
  c.seq_ID.resize(n);
  c.str_pnt.resize(n);
}

void LargeOstrel::grow(Candidate& c) { make_room(c, std::max<std::size_t>(16, 2 * c.seq_ID.size())); }

// What a scan credits: the tables and the stamp are held in the functor, a local of the
// scan, so that the compiler keeps them in registers across the stores into the vectors.
struct LargeOstrel::Crediting {
  LargeOstrel* run;
  CandidateRef* table;  // refs.data()
  std::uint32_t stamp;

  // Starts the next projection entry; on wrap-around forgets the old stamps.
  void next_entry() {
    if (++stamp == 0) {
      for (CandidateRef& r : run->refs) r.last_entry = 0;
      stamp = 1;
    }
  }
};

// Counts every candidate: the unlisted ones together, into the scratch slot's count.
struct LargeOstrel::Counting : Crediting {
  std::uint64_t* counts;
  void operator()(std::size_t id, std::uint64_t, std::uint32_t) const {
    CandidateRef& r = table[id];
    counts[r.slot] += r.last_entry != stamp;
    r.last_entry = stamp;
  }
};

// Counting that skips the unlisted candidates with a branch instead. When the listed ones
// get a small share of a scan's credits, the skip is mostly predicted and saves the table
// updates and the chain of increments through the scratch count.
struct LargeOstrel::ListedCounting : Counting {
  void operator()(std::size_t id, std::uint64_t s, std::uint32_t pos) const {
    if (table[id].slot != 0) Counting::operator()(id, s, pos);
  }
};

// Counts every candidate, giving each its slot on first credit.
struct LargeOstrel::LazyCounting : Crediting {
  std::uint64_t* counts;
  std::uint32_t* met;
  std::uint32_t n_met;
  void operator()(std::size_t id, std::uint64_t, std::uint32_t) {
    CandidateRef& r = table[id];
    if (r.slot == 0) {
      met[n_met++] = static_cast<std::uint32_t>(id);
      r.slot = n_met;
      counts[n_met] = 0;
    }
    counts[r.slot] += r.last_entry != stamp;
    r.last_entry = stamp;
  }
};

struct LargeOstrel::Recording : Crediting {
  Candidate* slots;
  void operator()(std::size_t id, std::uint64_t s, std::uint32_t pos) const {
    CandidateRef& r = table[id];
    const std::size_t first = r.last_entry != stamp;
    r.last_entry = stamp;
    Candidate& c = slots[r.slot];
    if (c.fill == c.seq_ID.size()) grow(c);
    c.seq_ID[c.fill] = s;
    c.str_pnt[c.fill] = pos;
    c.fill += first & c.live;
  }
};

// Recording that skips the unlisted candidates, for the same reason.
struct LargeOstrel::ListedRecording : Recording {
  void operator()(std::size_t id, std::uint64_t s, std::uint32_t pos) const {
    if (table[id].slot != 0) Recording::operator()(id, s, pos);
  }
};

// Scans with `Dense` or, when the listed candidates get less than kSkipBelow of the credits
// (`share`), with `Sparse`; true when it skipped.
template <typename Dense, typename Sparse>
bool LargeOstrel::scan_listed(Dense dense, double share) {
  if (share < kSkipBelow) {
    scan_projection(Sparse{dense});
    return true;
  }
  scan_projection(dense);
  return false;
}

// Scans the projection of `_patt` with `credit`; the stamp goes on from scan to scan.
template <typename Credit>
Credit LargeOstrel::scan_projection(Credit credit) {
  const auto scan = itemsets ? quillex::scan_projection<true, std::uint64_t, Credit>
                             : quillex::scan_projection<false, std::uint64_t, Credit>;
  Credit done = scan(_patt.seq, items, _patt.seq_ID.data(), _patt.str_pnt.data(), _patt.str_pnt.size(),
                     n_items, credit);
  entry_stamp = done.stamp;
  return done;
}

// Pushes the extension of `_patt` by `code`, with the occurrences recorded in `c`, onto
// `DFS` and outputs it. The child takes the slot's vectors when they are at most about
// twice the size it needs; otherwise it gets exact copies and the slot keeps its room.
void LargeOstrel::push_child(Candidate& c, int code, const ItemList& slist, const ItemList& ilist, double share) {
  DFS.emplace_back();
  Pattern& child = DFS.back();
  const std::size_t fill = c.fill;
  if (c.seq_ID.size() <= 2 * fill + 16) {
    c.seq_ID.resize(fill);
    c.str_pnt.resize(fill);
    child.seq_ID.swap(c.seq_ID);
    child.str_pnt.swap(c.str_pnt);
  } else {
    child.seq_ID.assign(c.seq_ID.begin(), c.seq_ID.begin() + static_cast<std::ptrdiff_t>(fill));
    child.str_pnt.assign(c.str_pnt.begin(), c.str_pnt.begin() + static_cast<std::ptrdiff_t>(fill));
  }
  child.freq = fill;
  child.seq.reserve(_patt.seq.size() + 1);
  child.seq = _patt.seq;
  child.seq.push_back(code);
  child.slist = slist;
  child.ilist = ilist;
  child.listed_share = static_cast<float>(share);
  item_codes.clear();
  for (int c : child.seq) item_codes.push_back(c < 0 ? -item_of[-c - 1] : item_of[c - 1]);
  if (engine.on) {
    engine.collect(item_codes.data(), item_codes.size(), child.freq, child.seq_ID.data());
    return;
  }
  Out_patt(item_codes, child.freq);
}

// Sets up the candidate tables for a run and releases them when mining ends, however it
// ends, so that they hold no memory between calls.
struct LargeOstrel::CandidateTables {
  LargeOstrel& o;
  explicit CandidateTables(LargeOstrel& run) : o(run) {
    o.n_items = static_cast<std::uint32_t>(o.roots.size());
    o.itemsets = quillex::has_itemsets(o.items);
    o.refs.assign(2 * static_cast<std::size_t>(o.n_items), CandidateRef());
    o.entry_stamp = 0;
    o.counts.clear();
    o.slots.assign(1, Candidate());
    o.slots[0].live = 0;
    make_room(o.slots[0], 1);
    o.met_counts.assign(2 * static_cast<std::size_t>(o.n_items) + 1, 0);
    o.met.assign(2 * static_cast<std::size_t>(o.n_items), 0);
  }
  ~CandidateTables() {
    quillex::release(o.refs, o.counts, o.slots, o.chosen, o.chosen_counts, o.met_counts, o.met, o.met_kept,
                     o.item_codes);
  }
};

void LargeOstrel::Freq_miner() {
  // The engine mines a preprocessed database that it may mine again: it stays as loaded.
  if (!engine.on) quillex::keep_frequent_items(items, DFS, [this](const Pattern& p) { return frequent(p.freq); });
  CandidateTables tables(*this);

  auto islist = std::make_shared<std::vector<int>>();
  islist->reserve(n_items);
  for (std::uint32_t i = 0; i < n_items; ++i) {
    if (frequent(roots[i].freq)) islist->push_back(static_cast<int>(i));
  }
  const ItemList shared = std::move(islist);
  auto stop = [this] { return time_up(); };
  if (engine.on) {
    // A search pushes copies of the loaded 1-item patterns on its own stack.
    auto freq = [this](const Pattern& p) { return frequent(p.freq); };
    engine.complete = quillex::mine_roots(
        engine, roots.size(),
        [&](std::size_t i) {
          const Pattern& p = roots[i];
          return std::pair(freq(p) ? item_of[static_cast<std::size_t>(-p.seq[0]) - 1] : 0, p.freq);
        },
        [&](std::size_t i) {
          return quillex::search_copy(
              engine, DFS, roots[i],
              [&shared](Pattern& p) {
                p.ilist = shared;
                p.slist = shared;
              },
              freq, [this](Pattern& p) { Extend_patt(p); }, stop);
        },
        stop,
        [this](std::size_t i, const int* code, std::uint64_t support) {
          engine.collect(code, 1, support, roots[i].seq_ID.data());
        });
    return;
  }
  for (Pattern& p : DFS) {
    p.ilist = shared;
    p.slist = shared;
  }

  while (!DFS.empty()) {
    if (time_up()) break;
    if (frequent(DFS.back().freq)) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
    }
  }
}

void LargeOstrel::Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();

  static const std::vector<int> kNone;
  const std::vector<int>& ilist = _patt.ilist ? *_patt.ilist : kNone;
  const std::vector<int>& slist = _patt.slist ? *_patt.slist : kNone;
  if (ilist.empty() && slist.empty()) return;  // no candidate can be credited

  // List position t is candidate `candidate(t)`, in slot t + 1.
  const std::size_t n_i = ilist.size();
  const std::size_t n = n_i + slist.size();
  auto candidate = [&](std::size_t t) -> std::size_t {
    return t < n_i ? static_cast<std::size_t>(ilist[t]) : n_items + static_cast<std::size_t>(slist[t - n_i]);
  };
  // Candidates increase along the lists (items increase within each), so the frequent
  // ones are found in list order either way.
  auto listed = [&](std::size_t id) {
    return id < n_items ? std::binary_search(ilist.begin(), ilist.end(), static_cast<int>(id))
                        : std::binary_search(slist.begin(), slist.end(), static_cast<int>(id - n_items));
  };
  constexpr std::size_t kListPerEntry = 8;
  const bool lazy = n > kListPerEntry * (_patt.str_pnt.size() + 1);

  const bool count_first = lazy || static_cast<double>(_patt.freq) < kCountFirstBelow * theta;
  chosen.clear();
  chosen_counts.clear();
  // Credits (first credits per entry) of the listed candidates, and of all candidates when the
  // scan counted them all (`counted_all`).
  std::uint64_t listed_credits = 0;
  std::uint64_t all_credits = 0;
  bool counted_all = lazy;
  if (lazy) {
    const std::uint32_t n_met =
        scan_projection(LazyCounting{{this, refs.data(), entry_stamp}, met_counts.data(), met.data(), 0}).n_met;
    for (std::uint32_t k = 1; k <= n_met; ++k) all_credits += met_counts[k];
    // Few of the met candidates are frequent: only those are put in candidate order.
    met_kept.clear();
    for (std::uint32_t k = 0; k < n_met; ++k) {
      CandidateRef& r = refs[met[k]];
      const std::uint64_t count = met_counts[r.slot];
      r.slot = 0;
      if (frequent(count) && listed(met[k])) met_kept.emplace_back(met[k], count);
    }
    std::sort(met_kept.begin(), met_kept.end());
    for (const auto& [id, count] : met_kept) {
      chosen.push_back(id);
      chosen_counts.push_back(count);
    }
  } else {
    for (std::size_t t = 0; t < n; ++t) refs[candidate(t)].slot = static_cast<std::uint32_t>(t + 1);
    if (count_first) {
      counts.assign(n + 1, 0);
      const bool skipped = scan_listed<Counting, ListedCounting>(Counting{{this, refs.data(), entry_stamp}, counts.data()},
                                                                 _patt.listed_share);
      counted_all = !skipped;
      all_credits = counts[0];  // the unlisted ones
    } else {
      if (slots.size() < n + 1) slots.resize(n + 1);
      for (std::size_t t = 0; t < n; ++t) slots[t + 1].fill = 0;
      scan_listed<Recording, ListedRecording>(Recording{{this, refs.data(), entry_stamp}, slots.data()},
                                              _patt.listed_share);
    }
    for (std::size_t t = 0; t < n; ++t) {
      refs[candidate(t)].slot = 0;
      const std::uint64_t count = count_first ? counts[t + 1] : slots[t + 1].fill;
      listed_credits += count;
      if (!frequent(count)) continue;
      if (count_first) {
        chosen.push_back(candidate(t));
        chosen_counts.push_back(count);
      } else {
        chosen.push_back(t);  // its slot is t + 1
      }
    }
    all_credits += listed_credits;
  }
  const std::size_t kept = chosen.size();
  if (kept == 0) return;

  // The share of this step's credits that went to the frequent candidates: what the
  // children's candidates (these same ones) can expect in their own projections. When the
  // scan skipped the unlisted candidates, the listed ones are taken to have had the share
  // expected for them.
  std::uint64_t kept_credits = 0;
  for (std::size_t u = 0; u < kept; ++u) kept_credits += count_first ? chosen_counts[u] : slots[chosen[u] + 1].fill;
  const double share = counted_all ? static_cast<double>(kept_credits) / static_cast<double>(all_credits)
                                   : _patt.listed_share * static_cast<double>(kept_credits) /
                                         static_cast<double>(listed_credits);

  // The frequent candidates are the children and the children's lists.
  auto ilistp = std::make_shared<std::vector<int>>();
  auto slistp = std::make_shared<std::vector<int>>();
  for (std::size_t u = 0; u < kept; ++u) {
    const std::size_t id = count_first ? chosen[u] : candidate(chosen[u]);
    if (id < n_items) {
      ilistp->push_back(static_cast<int>(id));
    } else {
      slistp->push_back(static_cast<int>(id - n_items));
    }
  }

  if (count_first) {
    // Record the frequent candidates alone: the u-th in slot u + 1.
    if (slots.size() < kept + 1) slots.resize(kept + 1);
    for (std::size_t u = 0; u < kept; ++u) {
      slots[u + 1].fill = 0;
      make_room(slots[u + 1], chosen_counts[u] + 1);
    }
    if (kept <= kSearchAtMost && chosen[0] >= n_items) {  // increasing: all sequence extensions
      for (std::size_t u = 0; u < kept; ++u) {
        Candidate& c = slots[u + 1];
        quillex::record_sequence_extension(static_cast<int>(chosen[u] - n_items) + 1, items,
                                           _patt.seq_ID.data(), _patt.str_pnt.data(), _patt.str_pnt.size(),
                                           [&c](std::uint64_t s, std::uint32_t pos) {
                                             c.seq_ID[c.fill] = s;
                                             c.str_pnt[c.fill] = pos;
                                             ++c.fill;
                                           });
      }
    } else {
      for (std::size_t u = 0; u < kept; ++u) refs[chosen[u]].slot = static_cast<std::uint32_t>(u + 1);
      scan_listed<Recording, ListedRecording>(Recording{{this, refs.data(), entry_stamp}, slots.data()}, share);
      for (std::size_t u = 0; u < kept; ++u) refs[chosen[u]].slot = 0;
    }
  }

  // Itemset extensions by increasing item, then sequence extensions by increasing item.
  const std::size_t n_ip = ilistp->size();
  const ItemList ilist_next = std::move(ilistp);
  const ItemList slist_next = std::move(slistp);
  for (std::size_t u = 0; u < kept; ++u) {
    Candidate& c = slots[count_first ? u + 1 : chosen[u] + 1];
    if (u < n_ip) {
      push_child(c, (*ilist_next)[u] + 1, slist_next, ilist_next, share);
    } else {
      push_child(c, -((*slist_next)[u - n_ip] + 1), slist_next, slist_next, share);
    }
  }
}

}  // namespace largeostrel
