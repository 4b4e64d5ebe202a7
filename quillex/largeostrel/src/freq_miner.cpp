// LargeOstrel variant: depth-first pattern growth by prefix projection over candidate lists.
#include "quillex/largeostrel/src/freq_miner.hpp"

#include <cstdlib>
#include <utility>

#include "quillex/largeostrel/src/utility.hpp"

namespace largeostrel {
namespace {

Pattern _patt;

// Counts of one listed candidate extension.
struct Candidate {
  std::vector<std::uint32_t> str_pnt;
  std::vector<std::uint64_t> seq_ID;
  std::uint64_t last_entry = 0;  // projection entry that last credited it
};

// Candidate i < L adds item i+1 to the last itemset, candidate L+i appends item i+1 as a new
// itemset. During a step only the candidates on the parent's lists have a slot: slots
// [0, |ilist|) follow the ilist, the next |slist| ones the slist. One lookup thus tells
// both whether a candidate is listed and where it counts, and the per-entry stamp replaces
// a found-bit vector cleared for every sequence.
std::vector<std::int32_t> slot_of;  // candidate index -> slot, -1 when not listed
std::vector<Candidate> slots;
std::uint64_t entry_stamp = 0;  // increases for every projection entry scanned

// Credits sequence `s`, matched at position `pos`, to candidate `id` once per entry.
inline void credit(std::size_t id, std::uint64_t s, std::uint32_t pos) {
  const std::int32_t slot = slot_of[id];
  if (slot < 0) return;
  Candidate& c = slots[static_cast<std::size_t>(slot)];
  if (c.last_entry == entry_stamp) return;
  c.last_entry = entry_stamp;
  c.seq_ID.push_back(s);
  c.str_pnt.push_back(pos);
}

// Moves candidate `slot` onto `DFS` as the extension of `_patt` by `code`, and outputs it.
void push_child(Candidate& c, int code, const ItemList& slist, const ItemList& ilist) {
  DFS.emplace_back();
  Pattern& child = DFS.back();
  child.seq_ID = std::move(c.seq_ID);
  child.str_pnt = std::move(c.str_pnt);
  child.freq = child.seq_ID.size();
  child.seq.reserve(_patt.seq.size() + 1);
  child.seq = _patt.seq;
  child.seq.push_back(code);
  child.slist = slist;
  child.ilist = ilist;
  Out_patt(child.seq, child.freq);
}

}  // namespace

void Freq_miner() {
  slot_of.assign(2 * static_cast<std::size_t>(L), -1);
  slots.clear();  // a step left by an exception may have kept counts

  auto islist = std::make_shared<std::vector<int>>();
  islist->reserve(L);
  for (std::uint32_t i = 0; i < L && i < DFS.size(); ++i) {
    if (frequent(DFS[i].freq)) islist->push_back(static_cast<int>(i));
  }
  const ItemList shared = std::move(islist);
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

void Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();

  static const std::vector<int> kNone;
  const std::vector<int>& ilist = _patt.ilist ? *_patt.ilist : kNone;
  const std::vector<int>& slist = _patt.slist ? *_patt.slist : kNone;
  if (ilist.empty() && slist.empty()) return;  // no candidate can be credited

  const std::size_t n_i = ilist.size();
  const std::size_t n_s = slist.size();
  if (slots.size() < n_i + n_s) slots.resize(n_i + n_s);
  for (std::size_t t = 0; t < n_i; ++t) slot_of[static_cast<std::size_t>(ilist[t])] = static_cast<std::int32_t>(t);
  for (std::size_t t = 0; t < n_s; ++t) {
    slot_of[L + static_cast<std::size_t>(slist[t])] = static_cast<std::int32_t>(n_i + t);
  }

  const std::vector<int>& pat = _patt.seq;
  std::size_t last_neg = pat.size() - 1;
  while (last_neg > 0 && pat[last_neg] > 0) --last_neg;
  const std::size_t last_len = pat.size() - last_neg;
  const std::size_t seq_base = static_cast<std::size_t>(L) - 1;  // candidate of c as a new itemset: L + c - 1

  for (std::size_t k = 0; k < _patt.str_pnt.size(); ++k) {
    ++entry_stamp;
    const std::uint64_t s = _patt.seq_ID[k];
    const std::vector<int>& S = items[s];
    const std::uint32_t size = static_cast<std::uint32_t>(S.size());
    std::uint32_t j = _patt.str_pnt[k] + 1;

    // The rest of the itemset in which the pattern's last item was matched.
    for (; j < size && S[j] > 0; ++j) credit(static_cast<std::size_t>(S[j]) - 1, s, j);

    // The following itemsets; an itemset extension counts there only once the itemset has
    // matched the pattern's whole last itemset.
    std::size_t num_itmfnd = 0;
    for (std::uint32_t p = j; p < size; ++p) {
      const int v = S[p];
      const std::size_t c = static_cast<std::size_t>(std::abs(v));
      if (v < 0) num_itmfnd = 0;
      credit(seq_base + c, s, p);
      if (num_itmfnd == last_len) {
        credit(c - 1, s, p);
      } else if (static_cast<int>(c) == std::abs(pat[last_neg + num_itmfnd])) {
        ++num_itmfnd;
      }
    }
  }

  // The frequent candidates, in list order, become the children's lists.
  auto ilistp = std::make_shared<std::vector<int>>();
  auto slistp = std::make_shared<std::vector<int>>();
  for (std::size_t t = 0; t < n_i; ++t) {
    slot_of[static_cast<std::size_t>(ilist[t])] = -1;
    if (frequent(slots[t].seq_ID.size())) ilistp->push_back(ilist[t]);
  }
  for (std::size_t t = 0; t < n_s; ++t) {
    slot_of[L + static_cast<std::size_t>(slist[t])] = -1;
    if (frequent(slots[n_i + t].seq_ID.size())) slistp->push_back(slist[t]);
  }
  const ItemList ilist_next = std::move(ilistp);
  const ItemList slist_next = std::move(slistp);

  // Itemset extensions by increasing item, then sequence extensions by increasing item.
  for (std::size_t t = 0; t < n_i; ++t) {
    Candidate& c = slots[t];
    if (frequent(c.seq_ID.size())) push_child(c, ilist[t] + 1, slist_next, ilist_next);
    c.seq_ID.clear();
    c.str_pnt.clear();
  }
  for (std::size_t t = 0; t < n_s; ++t) {
    Candidate& c = slots[n_i + t];
    if (frequent(c.seq_ID.size())) push_child(c, -(slist[t] + 1), slist_next, slist_next);
    c.seq_ID.clear();
    c.str_pnt.clear();
  }
}

}  // namespace largeostrel
