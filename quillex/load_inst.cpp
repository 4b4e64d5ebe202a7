// Ostrel variant: the sequence database and its loaders.
#include "quillex/load_inst.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/dictionary.hpp"
#include "quillex/common/item_index.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/release.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/utility.hpp"

std::vector<std::vector<int>> items;
std::vector<Pattern> DFS;
std::vector<int> item_dic;
quillex::Dictionary item_map;
std::vector<int> item_of;

namespace {

// Items are numbered densely while they are read, so that no table is sized by the largest
// item number: a file may name items up to 2147483647. The database takes dense codes in
// order of first appearance, renumbered in increasing item order when loading ends.
quillex::ItemIndex loaded;       // item number -> dense code while loading
quillex::ItemSupport first_pass; // preprocessing: supports; item number -> index into `item_dic`

struct Occurrences {
  std::vector<std::uint32_t> seq_ID;
  std::vector<std::uint32_t> str_pnt;
  std::uint32_t last_seq = 0;  // 1 + the sequence whose first occurrence was recorded last
  int item = 0;
};
std::vector<Occurrences> occurrences;  // by dense code in order of first appearance

void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

// Appends a decoded sequence to `items` (in dense codes) and records the first position of
// each of its items.
void store_sequence(std::vector<int>& seq) {
  const std::uint32_t id = static_cast<std::uint32_t>(items.size());
  for (std::uint32_t i = 0; i < seq.size(); ++i) {
    const int item = std::abs(seq[i]);
    const std::uint32_t code = loaded.add(static_cast<std::uint32_t>(item));
    if (code > occurrences.size()) {
      occurrences.emplace_back();
      occurrences.back().item = item;
    }
    Occurrences& occ = occurrences[code - 1];
    if (occ.last_seq != id + 1u) {
      occ.last_seq = id + 1u;
      occ.seq_ID.push_back(id);
      occ.str_pnt.push_back(i);
    }
    seq[i] = seq[i] < 0 ? -static_cast<int>(code) : static_cast<int>(code);
  }
  ++N;
  E += seq.size();
  if (seq.size() > M) M = static_cast<std::uint32_t>(seq.size());
  items.push_back(seq);
}

// Renumbers the dense codes in increasing item order and makes one 1-item pattern per item
// that occurs, in that order. Items that never occur would be discarded by the miner
// unexamined, so they get no entry.
void finish_loading() {
  std::vector<std::uint32_t> order(occurrences.size());
  for (std::uint32_t d = 0; d < order.size(); ++d) order[d] = d;
  std::sort(order.begin(), order.end(),
            [](std::uint32_t a, std::uint32_t b) { return occurrences[a].item < occurrences[b].item; });
  std::vector<int> rank(order.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<int>(r + 1);
  for (auto& seq : items) {
    for (int& c : seq) c = c < 0 ? -rank[static_cast<std::uint32_t>(-c) - 1] : rank[static_cast<std::uint32_t>(c) - 1];
  }
  item_of.clear();
  item_of.reserve(order.size());
  DFS.reserve(order.size());
  for (std::uint32_t r = 0; r < order.size(); ++r) {
    Occurrences& occ = occurrences[order[r]];
    item_of.push_back(occ.item);
    DFS.emplace_back(-static_cast<int>(r + 1));
    Pattern& p = DFS.back();
    p.freq = static_cast<std::uint32_t>(occ.seq_ID.size());
    p.seq_ID = std::move(occ.seq_ID);
    p.str_pnt = std::move(occ.str_pnt);
  }
  loaded.clear();
  first_pass.clear();
  quillex::release(occurrences);
}

}  // namespace

bool Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  item_map.clear();
  item_of.clear();
  loaded.clear();
  first_pass.clear();
  occurrences.clear();
  time_guard.start(start_time, time_limit);
  if (pre_pro) {
    if (!Preprocess(items_file, thresh)) return false;
    if (b_disp) {
      std::printf("\nPreprocess done in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
    }
    kk = quillex::process_ticks();
    Load_items_pre(items_file);
    N = items.size();
  } else {
    if (!Load_items(items_file)) return false;
    theta = quillex::support_threshold(N, thresh);
  }
  finish_loading();
  // A threshold of 0 would let candidates with no occurrence grow forever.
  if (theta < 1) theta = 1;
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
    std::printf("Found %llu sequence, with max line len %u, and %u items, and %llu enteries\n",
                static_cast<unsigned long long>(N), M, L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool Load_items(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) {
    print_missing(inst);
    return false;
  }
  std::vector<int> seq;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (use_dic) {
      item_map.code_line(reader.line(), seq);
      L = item_map.size();
    } else {
      seq.clear();
      std::uint32_t largest = L;
      reader.for_each_code([&](int code) {
        largest = std::max(largest, static_cast<std::uint32_t>(std::abs(code)));
        seq.push_back(code);
      });
      L = largest;
    }
    if (seq.empty()) continue;
    store_sequence(seq);
  }
  return true;
}

bool Preprocess(const std::string& inst, double thresh) {
  N = 0;
  L = 0;
  quillex::LineReader reader;
  if (!reader.open(inst)) {
    print_missing(inst);
    return false;
  }
  std::vector<int> codes;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (engine.on) engine.count_line(reader.line());
    if (use_dic) {
      item_map.code_line(reader.line(), codes);
      L = item_map.size();
      for (int code : codes) first_pass.count(static_cast<std::uint32_t>(code), N + 1);
      if (!codes.empty()) ++N;
      continue;
    }
    bool any_token = false;
    std::uint32_t largest = L;
    reader.for_each_token([&](int code, bool readable) {
      any_token = true;
      if (!readable) return;  // the first pass skips what it cannot read
      std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      largest = std::max(largest, a);
      first_pass.count(a, N + 1);
    });
    L = largest;
    if (any_token) ++N;  // a line of unreadable tokens still counts
  }
  theta = quillex::support_threshold(N, thresh);
  item_dic = first_pass.renumber(theta < 1 ? 1 : theta);
  if (engine.on) engine.input_item = first_pass.kept_items(theta < 1 ? 1 : theta);
  const std::uint32_t real_L =
      static_cast<std::uint32_t>(std::count_if(item_dic.begin(), item_dic.end(), [](int c) { return c > 0; }));
  if (b_disp) {
    std::printf("Original number of items: %u Reduced to: %u\n", L, real_L);
    std::fflush(stdout);
  }
  L = real_L;
  N = 0;
  return true;
}

void Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return;
  std::vector<int> codes, seq;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (use_dic) {
      item_map.find_line(reader.line(), codes);
    } else {
      codes.clear();
      reader.for_each_code([&](int code) { codes.push_back(code); });
    }
    seq.clear();
    quillex::KeptCodes keep;
    for (int code : codes) {
      const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
      if (idx == 0) continue;  // not seen by the first pass
      const int out = keep.map(code, item_dic[idx - 1]);
      if (out != 0) seq.push_back(out);
    }
    if (!seq.empty()) store_sequence(seq);
  }
}
