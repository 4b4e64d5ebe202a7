// Ostrel variant: depth-first pattern growth by prefix projection.
#include "quillex/freq_miner.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "quillex/prefix/projection_scan.hpp"
#include "quillex/common/release.hpp"
#include "quillex/utility.hpp"

namespace ostrel {
namespace {

// A step scans with a branch that skips unlisted candidates when the listed ones are expected
// to get less than this share of its credits: below it the branch is predicted well enough to
// pay for itself. Unlisted candidates can never be frequent: a pattern's extension by an item
// is only frequent where its parent's was.
constexpr double kSkipBelow = 0.2;

// A step only skips unlisted candidates while its lists hold at most this many candidates per
// projection entry.
constexpr std::size_t kListedPerEntry = 8;

// Count first when the pattern's support is below this multiple of the threshold.
constexpr double kCountFirstBelow = 1.5;

// After counting, a step that keeps at most this many candidates, all sequence extensions,
// searches each one's occurrences instead of scanning the projection again.
constexpr std::size_t kSearchAtMost = 4;

}  // namespace

// Starts the next projection entry; on wrap-around forgets the old stamps. Every credit
// functor below is one. The table and the stamp are held in the functor, a local of the
// scan, so that the compiler keeps them in registers across the stores into the vectors.
struct Ostrel::EntryStamp {
  Ostrel* run;
  CandidateRef* table;
  std::uint32_t stamp;

  void next_entry() {
    if (++stamp == 0) {
      for (CandidateRef& r : run->refs) r.last_entry = 0;
      stamp = 1;
    }
  }
};

Ostrel::EntryStamp Ostrel::entry_stamps() { return EntryStamp{this, refs.data(), entry_stamp}; }

// Counting pass: each sequence counts once per candidate.
struct Ostrel::Count : EntryStamp {
  void operator()(std::uint32_t id, std::uint32_t, std::uint32_t) const {
    CandidateRef& r = table[id];
    if (r.last_entry == stamp) return;
    r.last_entry = stamp;
    if (r.count++ == 0) run->touched.push_back(id);
  }
};

// A credit functor that passes on the listed candidates only.
template <typename Credit>
struct Ostrel::Listed : Credit {
  std::uint32_t step;
  void operator()(std::uint32_t id, std::uint32_t s, std::uint32_t pos) const {
    if (this->table[id].listed == step) Credit::operator()(id, s, pos);
  }
};

// One-pass recording: every touched candidate gets a slot and its positions at once.
struct Ostrel::RecordAll : EntryStamp {
  void operator()(std::uint32_t id, std::uint32_t s, std::uint32_t pos) const {
    CandidateRef& r = table[id];
    if (r.last_entry == stamp) return;
    r.last_entry = stamp;
    std::vector<std::uint32_t>& touched = run->touched;
    std::vector<Occurrences>& recorded = run->recorded;
    if (r.child < 0) {
      r.child = static_cast<std::int32_t>(touched.size());
      touched.push_back(id);
      if (recorded.size() < touched.size()) recorded.emplace_back();
    }
    Occurrences& o = recorded[static_cast<std::size_t>(r.child)];
    o.seq_ID.push_back(s);
    o.str_pnt.push_back(pos);
  }
};

// Recording pass after counting: the first matching position of each sequence, for the
// frequent candidates only.
struct Ostrel::Record : EntryStamp {
  void operator()(std::uint32_t id, std::uint32_t s, std::uint32_t pos) const {
    CandidateRef& r = table[id];
    if (r.child < 0 || r.last_entry == stamp) return;
    r.last_entry = stamp;
    Occurrences& o = run->recorded[static_cast<std::size_t>(r.child)];
    o.seq_ID.push_back(s);
    o.str_pnt.push_back(pos);
  }
};

// Walks the projection of `_patt` and credits, per supporting sequence, every candidate
// extension at the first position after the pattern's match where it occurs.
template <typename Credit>
void Ostrel::scan_projection(Credit credit) {
  const auto scan = itemsets ? quillex::scan_projection<true, std::uint32_t, Credit>
                             : quillex::scan_projection<false, std::uint32_t, Credit>;
  entry_stamp = scan(_patt.seq, items, _patt.seq_ID.data(), _patt.str_pnt.data(), _patt.str_pnt.size(),
                     n_items, credit)
                    .stamp;
}

// Scans with `Credit`, or with its listed form when `sparse`.
template <typename Credit>
void Ostrel::scan_projection(Credit credit, bool sparse) {
  if (sparse) {
    scan_projection(Listed<Credit>{credit, step_stamp});
  } else {
    scan_projection(credit);
  }
}

// Releases the candidate tables when mining ends, however it ends, so that they do not
// hold memory between calls.
struct Ostrel::CandidateTables {
  Ostrel& o;
  explicit CandidateTables(Ostrel& run) : o(run) {
    o.n_items = static_cast<std::uint32_t>(o.item_of.size());
    o.itemsets = quillex::has_itemsets(o.items);
    o.refs.assign(2 * static_cast<std::size_t>(o.n_items), CandidateRef());
    o.touched.clear();
    o.child_slot.clear();
    o.recorded.clear();  // a step left by an exception may have kept positions
    o.entry_stamp = 0;
    o.step_stamp = 0;
  }
  ~CandidateTables() {
    quillex::release(o.refs, o.touched, o.frequent, o.child_slot, o.recorded);
  }
};

void Ostrel::Freq_miner() {
  // The engine mines a preprocessed database that it may mine again: it stays as loaded.
  if (!engine.on) quillex::keep_frequent_items(items, DFS, [this](const Pattern& p) { return p.freq >= theta; });
  CandidateTables tables(*this);
  // Every frequent item may extend a 1-item pattern.
  auto roots_list = std::make_shared<std::vector<int>>();
  for (std::uint32_t i = 0; i < n_items; ++i) {
    if (roots[i].freq >= theta) roots_list->push_back(static_cast<int>(i));
  }
  const std::shared_ptr<const std::vector<int>> all = std::move(roots_list);
  auto prepare = [&all](Pattern& p) {
    p.ilist = all;
    p.slist = all;
  };
  auto stop = [this] { return time_up(); };
  if (engine.on) {
    // A search pushes copies of the loaded 1-item patterns on its own stack.
    auto frequent = [this](const Pattern& p) { return p.freq >= theta; };
    engine.complete = quillex::mine_roots(
        engine, roots.size(),
        [&](std::size_t i) {
          const Pattern& p = roots[i];
          return std::pair(frequent(p) ? item_of[static_cast<std::size_t>(-p.seq[0]) - 1] : 0, p.freq);
        },
        [&](std::size_t i) {
          return quillex::search_copy(
              engine, DFS, roots[i], prepare, frequent, [this](Pattern& p) { Extend_patt(p); }, stop);
        },
        stop);
    return;
  }
  for (Pattern& p : DFS) prepare(p);
  while (!DFS.empty()) {
    if (time_up()) break;
    if (DFS.back().freq >= theta) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
    }
  }
}

void Ostrel::Extend_patt(Pattern& _pattern) {
  // Read once: `theta` refers into the data, and the loops below over the touched
  // candidates would otherwise load the reference and the value for each of them.
  const std::uint64_t theta = this->theta;
  std::swap(_patt, _pattern);
  DFS.pop_back();

  static const std::vector<int> kNone;
  const std::vector<int>& ilist = _patt.ilist ? *_patt.ilist : kNone;
  const std::vector<int>& slist = _patt.slist ? *_patt.slist : kNone;
  if (ilist.empty() && slist.empty()) return;  // no candidate can be frequent
  // Marking the listed candidates costs the lists' length, which for the 1-item patterns is
  // every frequent item: a step whose lists are long beside its projection scans without
  // skipping, so that no step costs what the number of frequent items does.
  const bool sparse = _patt.listed_share < kSkipBelow &&
                      ilist.size() + slist.size() <= kListedPerEntry * (_patt.str_pnt.size() + 1);
  if (sparse) {
    if (++step_stamp == 0) {
      for (CandidateRef& r : refs) r.listed = 0;
      step_stamp = 1;
    }
    for (int i : ilist) refs[static_cast<std::size_t>(i)].listed = step_stamp;
    for (int i : slist) refs[n_items + static_cast<std::size_t>(i)].listed = step_stamp;
  }

  // Counting first pays off when few candidates will be frequent, that is when the
  // pattern's own support is close to the threshold; otherwise one recording pass is cheaper.
  const bool count_first = static_cast<double>(_patt.freq) < kCountFirstBelow * static_cast<double>(theta);
  frequent.clear();
  // Supports summed over the touched candidates and over the frequent ones: every candidate's
  // unless the scan skipped unlisted ones.
  std::uint64_t touched_credits = 0;
  std::uint64_t kept_credits = 0;
  // A projection touches many candidates of which few are frequent: only the frequent
  // ones are put in candidate order.
  if (count_first) {
    scan_projection(Count{entry_stamps()}, sparse);
    for (std::uint32_t id : touched) {
      const std::uint32_t count = refs[id].count;
      touched_credits += count;
      if (count >= theta) {
        frequent.push_back(id);
        kept_credits += count;
      }
    }
    std::sort(frequent.begin(), frequent.end());
    for (std::size_t u = 0; u < frequent.size(); ++u) refs[frequent[u]].child = static_cast<std::int32_t>(u);
    if (!frequent.empty()) {
      if (recorded.size() < frequent.size()) recorded.resize(frequent.size());
      for (std::uint32_t id : frequent) {
        Occurrences& o = recorded[static_cast<std::size_t>(refs[id].child)];
        o.seq_ID.reserve(refs[id].count);
        o.str_pnt.reserve(refs[id].count);
      }
      if (frequent.size() <= kSearchAtMost && frequent[0] >= n_items) {  // all sequence extensions
        for (std::uint32_t id : frequent) {
          Occurrences& o = recorded[static_cast<std::size_t>(refs[id].child)];
          quillex::record_sequence_extension(static_cast<int>(id - n_items) + 1, items, _patt.seq_ID.data(),
                                             _patt.str_pnt.data(), _patt.str_pnt.size(),
                                             [&o](std::uint32_t s, std::uint32_t pos) {
                                               o.seq_ID.push_back(s);
                                               o.str_pnt.push_back(pos);
                                             });
        }
      } else {
        scan_projection(Record{entry_stamps()});
      }
    }
  } else {
    scan_projection(RecordAll{entry_stamps()}, sparse);
    for (std::uint32_t id : touched) {
      Occurrences& o = recorded[static_cast<std::size_t>(refs[id].child)];
      touched_credits += o.seq_ID.size();
      if (o.seq_ID.size() >= theta) {
        frequent.push_back(id);
        kept_credits += o.seq_ID.size();
      } else {
        o.seq_ID.clear();
        o.str_pnt.clear();
      }
    }
    std::sort(frequent.begin(), frequent.end());
  }
  for (std::uint32_t id : frequent) child_slot.push_back(refs[id].child);
  for (std::uint32_t id : touched) refs[id] = CandidateRef{refs[id].last_entry, 0, -1, refs[id].listed};
  touched.clear();
  if (frequent.empty()) return;

  // The share of the credits that went to the frequent candidates is what the children can
  // expect for theirs, the same ones. A scan that skipped unlisted candidates saw only the
  // listed ones, which are taken to have had the share expected for them.
  const double share =
      static_cast<double>(kept_credits) / static_cast<double>(touched_credits) * (sparse ? _patt.listed_share : 1.0);
  auto ilist_next = std::make_shared<std::vector<int>>();
  auto slist_next = std::make_shared<std::vector<int>>();
  for (std::uint32_t id : frequent) {
    if (id < n_items) {
      ilist_next->push_back(static_cast<int>(id));
    } else {
      slist_next->push_back(static_cast<int>(id - n_items));
    }
  }
  const std::shared_ptr<const std::vector<int>> ilist_kept = std::move(ilist_next);
  const std::shared_ptr<const std::vector<int>> slist_kept = std::move(slist_next);

  // Push and output the frequent candidates: itemset extensions by increasing item, then
  // sequence extensions by increasing item.
  const std::vector<int>& pat = _patt.seq;
  for (std::size_t u = 0; u < frequent.size(); ++u) {
    const std::uint32_t id = frequent[u];
    DFS.emplace_back();
    Pattern& child = DFS.back();
    Occurrences& o = recorded[static_cast<std::size_t>(child_slot[u])];
    child.seq_ID = std::move(o.seq_ID);
    child.str_pnt = std::move(o.str_pnt);
    child.freq = static_cast<std::uint32_t>(child.seq_ID.size());
    child.seq.reserve(pat.size() + 1);
    child.seq = pat;
    child.seq.push_back(id < n_items ? static_cast<int>(id + 1)
                                     : static_cast<int>(n_items) - 1 - static_cast<int>(id));
    child.slist = slist_kept;
    child.ilist = id < n_items ? ilist_kept : slist_kept;
    child.listed_share = static_cast<float>(share);
    item_codes.clear();
    for (int c : child.seq) item_codes.push_back(c < 0 ? -item_of[-c - 1] : item_of[c - 1]);
    Out_patt(item_codes, child.freq);
  }
  child_slot.clear();
}

}  // namespace ostrel
