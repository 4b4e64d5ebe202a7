// Zentak variant: depth-first pattern growth over the hybrid trie.
#include "quillex/zentak/src/freq_miner.hpp"

#include <algorithm>
#include <cstdlib>

#include "quillex/common/release.hpp"
#include "quillex/zentak/src/utility.hpp"

namespace zentak {
namespace {

Pattern _patt;
VPattern _vpatt;

// Candidate tables, index k-1 = new itemset with item k, L+k-1 = item k added to the last
// itemset. They are sized once per call and only the entries of the current pattern's
// candidate list are touched and then reset, so an extension costs its list, not L.
std::vector<Pattern> pot_patt;
std::vector<VPattern> pot_vpatt;
std::vector<char> slist;
std::vector<char> ilist;
bool ilist_nempty = false;
std::size_t last_neg = 0;
int itmset_size = 0;
std::vector<int> DFS_numfound;
std::vector<std::uint32_t> last_strpnt;
std::vector<std::uint32_t> ancest_base;

// Candidate list shared by every 1-item pattern, and the length of the current one.
std::vector<int> common_list;
std::size_t list_len = 0;
// Per candidate, the stamp of the last remainder scan that settled it.
std::vector<std::uint64_t> found;
std::uint64_t found_stamp = 0;
// Item number - 1 -> last arc of that item on the path of the remainder chain being mined.
std::vector<std::uint32_t> chain_ancest;

std::vector<std::uint32_t> DFS_itm;
std::vector<std::uint32_t> DFS_seq;
std::vector<std::uint32_t> parents;
std::vector<int> ilistp;
std::vector<int> slistp;

inline int abs_itmset(std::uint32_t arc) { return std::abs(Tree[arc].itmset); }

inline bool has_more(const Arc& arc) { return arc.chld != 0 || arc.itmset < 0; }

inline void credit_arc(std::size_t p, std::uint32_t c, bool more) {
  pot_patt[p].freq += Tree[c].freq;
  if (more) pot_patt[p].str_pnt.push_back(c);
}

inline void record_vec(std::size_t p, std::uint32_t seq_ID, int sgn, std::size_t next, std::size_t len) {
  if (next < len) {
    pot_vpatt[p].seq_ID.push_back(seq_ID);
    pot_vpatt[p].str_pnt.push_back(sgn * static_cast<int>(next));
  }
  ++pot_patt[p].freq;
}

// Numbering for the candidate stack: how much of the pattern's last itemset an arc that
// opens a new itemset already matches.
inline int opening_found(int x) { return x == _patt.seq[last_neg] ? 1 : 0; }

// Scans the remainders hanging below arc `u`: the CArc first, then its chain.
void mine_chain(std::uint32_t u, std::uint32_t s, int num_found) {
  const std::uint32_t r = Tree[u].chld;
  CArc& carc = CTree[r];
  for (std::uint32_t arc : carc.ancest) chain_ancest[static_cast<std::size_t>(std::abs(Tree[arc].item)) - 1] = arc;
  Mine_vec(r, 0, num_found, chain_ancest, carc.seq, s, -1);
  for (std::uint32_t h = carc.head; h != 0; h = VTree[h - 1].sibl) {
    Mine_vec(h - 1, 0, num_found, chain_ancest, VTree[h - 1].seq, s, 1);
  }
  for (std::uint32_t arc : carc.ancest) chain_ancest[static_cast<std::size_t>(std::abs(Tree[arc].item)) - 1] = 0;
}

using quillex::release;

// The working tables are sized by L; give them back once mining ends.
void release_tables() {
  release(pot_patt);
  release(pot_vpatt);
  release(slist);
  release(ilist);
  release(last_strpnt);
  release(found);
  release(chain_ancest);
  release(common_list);
  release(DFS_numfound);
  release(DFS_itm);
  release(DFS_seq);
  release(ilistp);
  release(slistp);
}

}  // namespace
}  // namespace zentak

void zentak::Freq_miner() {
  // Sized here, once per call; a call left by an exception may have left them dirty.
  pot_patt.assign(2 * L, Pattern());
  pot_vpatt.assign(2 * L, VPattern());
  slist.assign(L, 0);
  ilist.assign(L, 0);
  last_strpnt.assign(L, 0);
  found.assign(2 * L, 0);
  found_stamp = 0;
  chain_ancest.assign(L, 0);

  common_list.clear();
  for (std::uint64_t k = 1; k <= L; ++k) {
    if (DFS[k - 1].freq >= theta) {
      common_list.push_back(-static_cast<int>(k));
      if (itmset_exists) common_list.push_back(static_cast<int>(k));
    }
  }

  while (!DFS.empty() && !time_up()) {
    if (DFS.back().freq >= theta) {
      Extend_patt(DFS.back());
    } else {
      DFS.pop_back();
      if (!VDFS.empty() && VDFS.back().ass_patt == DFS.size()) VDFS.pop_back();
    }
  }
  release_tables();
}

void zentak::Extend_patt(Pattern& _pattern) {
  std::swap(_patt, _pattern);
  DFS.pop_back();
  const std::uint64_t d = DFS.size();
  // 1-item patterns all share one candidate list.
  const std::vector<int>& list = _patt.seq.size() == 1 ? common_list : _patt.list;
  list_len = list.size();

  ilist_nempty = false;
  for (int c : list) {
    if (c < 0) {
      slist[static_cast<std::size_t>(-c) - 1] = 1;
    } else if (itmset_exists) {
      ilist[static_cast<std::size_t>(c) - 1] = 1;
      last_strpnt[static_cast<std::size_t>(c) - 1] = 0;
      ilist_nempty = true;
    } else {
      slist[static_cast<std::size_t>(c) - 1] = 1;
    }
  }
  const std::vector<int>& seq = _patt.seq;
  last_neg = seq.size() - 1;
  while (last_neg > 0 && seq[last_neg] > 0) --last_neg;
  itmset_size = static_cast<int>(seq.size() - last_neg);
  const bool has_vec = !CTree.empty();

  // Matches that lie inside remainders.
  if (!VDFS.empty() && VDFS.back().ass_patt == d) {
    _vpatt = std::move(VDFS.back());
    VDFS.pop_back();
    for (std::size_t j = 0; j < _vpatt.str_pnt.size(); ++j) {
      const int v = _vpatt.str_pnt[j];
      const std::uint32_t id = _vpatt.seq_ID[j];
      if (v < 0) {
        Mine_vec(id, -v, -1, ancest_base, CTree[id].seq, 0, -1);
      } else {
        Mine_vec(id, v, -1, ancest_base, VTree[id].seq, 0, 1);
      }
    }
  }

  if (ilist_nempty) DFS_numfound.clear();
  DFS_itm.clear();
  DFS_seq.clear();
  const std::size_t base = L;
  for (std::size_t i = 0; i < _patt.str_pnt.size(); ++i) {
    const std::uint32_t s = _patt.str_pnt[i];
    const int s_itmset = abs_itmset(s);

    // The rest of the match's itemset.
    DFS_itm.push_back(s);
    while (!DFS_itm.empty()) {
      const std::uint32_t u = DFS_itm.back();
      DFS_itm.pop_back();
      if (Tree[u].itmset < 0) {
        mine_chain(u, s, -1);
        continue;
      }
      for (std::uint32_t c = Tree[u].chld; c != 0; c = Tree[c].sibl) {
        const int x = Tree[c].item;
        const bool more = has_more(Tree[c]);
        if (x < 0) {
          if (slist[static_cast<std::size_t>(-x) - 1]) credit_arc(static_cast<std::size_t>(-x) - 1, c, more);
          if (more) {
            DFS_seq.push_back(c);
            if (ilist_nempty) DFS_numfound.push_back(opening_found(x));
          }
        } else {
          if (ilist[static_cast<std::size_t>(x) - 1]) credit_arc(base + x - 1, c, more);
          if (more) DFS_itm.push_back(c);
        }
      }
    }

    if (ilist_nempty) {
      for (int c : list) {
        if (c > 0) last_strpnt[c - 1] = static_cast<std::uint32_t>(pot_patt[base + c - 1].str_pnt.size());
      }
    }

    // The itemsets after the match.
    while (!DFS_seq.empty()) {
      const std::uint32_t u = DFS_seq.back();
      DFS_seq.pop_back();
      int num_found = 0;
      if (ilist_nempty) {
        num_found = DFS_numfound.back();
        DFS_numfound.pop_back();
      }
      if (Tree[u].itmset < 0) {
        mine_chain(u, s, num_found);
        continue;
      }
      for (std::uint32_t c = Tree[u].chld; c != 0; c = Tree[c].sibl) {
        const int x = Tree[c].item;
        const bool more = has_more(Tree[c]);
        const int a_itmset = abs_itmset(Tree[c].anct);
        const bool no_later = a_itmset <= s_itmset;
        if (x > 0) {
          const std::size_t k = static_cast<std::size_t>(x) - 1;
          if (num_found == itmset_size && ilist[k] &&
              (a_itmset < s_itmset ||
               !check_parent(Tree[c].anct, s, last_strpnt[k], pot_patt[base + k].str_pnt))) {
            credit_arc(base + k, c, more);
          }
          if (slist[k] && no_later) credit_arc(k, c, more);
          if (more) {
            DFS_seq.push_back(c);
            if (ilist_nempty) {
              const bool next = num_found < itmset_size && x == std::abs(seq[last_neg + num_found]);
              DFS_numfound.push_back(next ? num_found + 1 : num_found);
            }
          }
        } else {
          const std::size_t k = static_cast<std::size_t>(-x) - 1;
          if (slist[k] && no_later) credit_arc(k, c, more);
          if (more) {
            DFS_seq.push_back(c);
            if (ilist_nempty) DFS_numfound.push_back(opening_found(x));
          }
        }
      }
    }
  }

  // Frequent candidates, in list order: every one becomes a child of `ilistp`; a new itemset
  // by k lets its children try k in the same itemset (with itemsets) and as a new one.
  ilistp.clear();
  slistp.clear();
  for (int c : list) {
    if (c > 0) {
      if (pot_patt[base + c - 1].freq >= theta) ilistp.push_back(c);
    } else if (pot_patt[static_cast<std::size_t>(-c) - 1].freq >= theta) {
      if (itmset_exists) slistp.push_back(-c);
      ilistp.push_back(c);
      slistp.push_back(c);
    }
  }
  for (int c : ilistp) {
    const std::size_t p = c < 0 ? static_cast<std::size_t>(-c) - 1 : base + c - 1;
    DFS.emplace_back();
    Pattern& child = DFS.back();
    child.str_pnt = std::move(pot_patt[p].str_pnt);
    child.freq = pot_patt[p].freq;
    child.seq.reserve(seq.size() + 1);
    child.seq = seq;
    child.seq.push_back(c);
    child.list = c < 0 ? slistp : ilistp;
    if (has_vec && !pot_vpatt[p].str_pnt.empty()) {
      pot_vpatt[p].ass_patt = DFS.size() - 1;
      VDFS.push_back(std::move(pot_vpatt[p]));
    }
    collectedPatterns.push_back(child.seq);
    if (b_disp || b_write) Out_patt(child.seq, static_cast<std::uint32_t>(child.freq));
  }

  // Leave the candidate tables clean for the next extension.
  for (int c : list) {
    const std::size_t k = static_cast<std::size_t>(std::abs(c)) - 1;
    const std::size_t p = (c > 0 && itmset_exists) ? base + k : k;
    pot_patt[p].freq = 0;
    pot_patt[p].str_pnt.clear();
    pot_vpatt[p].str_pnt.clear();
    pot_vpatt[p].seq_ID.clear();
    if (c > 0 && itmset_exists) {
      ilist[k] = 0;
    } else {
      slist[k] = 0;
    }
  }
}

void zentak::Mine_vec(std::uint32_t seq_ID, int pos, int num_found, std::vector<std::uint32_t>& ancest,
                      std::vector<int>& items, std::uint32_t pnt, int sgn) {
  const std::uint64_t stamp = ++found_stamp;
  const std::size_t base = L;
  const std::size_t len = items.size();
  std::size_t num_ext = 0;
  std::size_t k = static_cast<std::size_t>(pos);

  if (num_found == -1) {
    for (; k < len && items[k] > 0 && num_ext < list_len; ++k) {
      const std::size_t x = static_cast<std::size_t>(items[k]) - 1;
      if (ilist[x] && found[base + x] != stamp) {
        record_vec(base + x, seq_ID, sgn, k + 1, len);
        found[base + x] = stamp;
        ++num_ext;
      }
    }
  }

  const bool no_anc = ancest.empty();
  const int pnt_itmset = abs_itmset(pnt);
  for (; k < len && num_ext < list_len; ++k) {
    const int v = items[k];
    const std::size_t x = static_cast<std::size_t>(std::abs(v)) - 1;
    if (v < 0) num_found = 0;
    if (slist[x] && found[x] != stamp) {
      if (no_anc || abs_itmset(ancest[x]) <= pnt_itmset) record_vec(x, seq_ID, sgn, k + 1, len);
      found[x] = stamp;
      ++num_ext;
    }
    if (num_found == itmset_size) {
      if (ilist[x] && found[base + x] != stamp) {
        if (no_anc || abs_itmset(ancest[x]) < pnt_itmset ||
            !check_parent(ancest[x], pnt, last_strpnt[x], pot_patt[base + x].str_pnt)) {
          record_vec(base + x, seq_ID, sgn, k + 1, len);
        }
        found[base + x] = stamp;
        ++num_ext;
      }
    } else if (static_cast<int>(x) + 1 == std::abs(_patt.seq[last_neg + num_found])) {
      ++num_found;
    }
  }
}

bool zentak::check_parent(std::uint32_t cur_anct, std::uint32_t str_pnt, std::uint32_t start,
                          std::vector<std::uint32_t>& strpnt_vec) {
  const int match = abs_itmset(str_pnt);
  parents.clear();
  while (abs_itmset(cur_anct) > match) {
    // Only an item that continues an itemset can have been credited as an itemset extension.
    if (Tree[cur_anct].item > 0) parents.push_back(cur_anct);
    cur_anct = Tree[cur_anct].anct;
  }
  if (abs_itmset(cur_anct) == match) return true;
  const auto from = strpnt_vec.begin() + start;
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
    if (std::find(from, strpnt_vec.end(), *it) != strpnt_vec.end()) return true;
  }
  return false;
}
