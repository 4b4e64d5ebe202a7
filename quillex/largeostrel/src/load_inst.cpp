// LargeOstrel variant: the sequence database and its loaders (file and list input).
#include "quillex/largeostrel/src/load_inst.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/item_index.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/notices.hpp"
#include "quillex/common/release.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/largeostrel/src/utility.hpp"

namespace largeostrel {

std::vector<std::vector<int>> items;
std::vector<Pattern> DFS;
std::vector<int> item_of;
std::vector<int> item_dic;

namespace {

// Items are numbered densely while they are read, so that no table is sized by the largest
// item number: a database may name items up to 2147483647. The database takes dense codes
// in order of first appearance, renumbered in increasing item order when loading ends.
quillex::ItemIndex loaded;      // item code -> dense code while loading
quillex::ItemSupport first_pass;  // preprocessing: supports; item number -> index into `item_dic`

// Per dense code in order of first appearance. Supports are counted while reading; the
// occurrences are collected only when loading ends, into vectors of exact size.
struct ItemInfo {
  std::uint64_t last_seq = 0;  // 1 + the last sequence counted for the item
  std::uint64_t freq = 0;
  int item = 0;
};
std::vector<ItemInfo> item_info;

// Releases the loading tables when a loader is left, however it is left, so that they hold
// no memory between calls.
struct LoadingTables {
  LoadingTables() { release(); }
  ~LoadingTables() { release(); }
  static void release() {
    loaded.clear();
    first_pass.clear();
    quillex::release(item_info);
  }
};

// The threshold keeps its fraction; it is at least 1 so that a minsup of 0 does not let
// candidates without any occurrence grow forever.
double compute_theta(std::uint64_t n, double thresh) {
  double t = thresh < 1 ? std::ceil(static_cast<double>(n) * thresh) : thresh;
  return t < 1 ? 1.0 : t;
}

// Turns the item codes of `seq`, sequence `id`, into dense codes and counts the support of
// its items.
void encode(std::vector<int>& seq, std::uint64_t id) {
  for (int& c : seq) {
    const int item = std::abs(c);
    const std::uint32_t code = loaded.add(static_cast<std::uint32_t>(item));
    if (code > item_info.size()) {
      item_info.emplace_back();
      item_info.back().item = item;
    }
    ItemInfo& info = item_info[code - 1];
    if (info.last_seq != id + 1) {
      info.last_seq = id + 1;
      ++info.freq;
    }
    c = c < 0 ? -static_cast<int>(code) : static_cast<int>(code);
  }
  E += seq.size();
  if (seq.size() > M) M = static_cast<std::uint32_t>(seq.size());
}

// Appends a decoded line to `items`, allocated to its exact size so that consecutive
// sequences lie close together for the miner's scans.
void store_sequence(std::vector<int>& seq) {
  encode(seq, items.size());
  items.emplace_back(seq.begin(), seq.end());
  ++N;
}

// Renumbers the dense codes in increasing item order and makes one 1-item pattern per item
// that occurs, in that order. Items that never occur would be discarded by the miner
// unexamined, so they get no entry.
void finish_loading() {
  const std::uint32_t count = static_cast<std::uint32_t>(item_info.size());
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t d = 0; d < count; ++d) order[d] = d;
  std::sort(order.begin(), order.end(),
            [](std::uint32_t a, std::uint32_t b) { return item_info[a].item < item_info[b].item; });
  std::vector<int> rank(count);
  for (std::uint32_t r = 0; r < count; ++r) rank[order[r]] = static_cast<int>(r + 1);

  quillex::release(item_of);
  item_of.reserve(count);
  quillex::release(DFS);
  DFS.reserve(count);
  for (std::uint32_t r = 0; r < count; ++r) {
    const ItemInfo& info = item_info[order[r]];
    item_of.push_back(info.item);
    DFS.emplace_back(-static_cast<int>(r + 1));
    DFS.back().seq_ID.reserve(info.freq);
    DFS.back().str_pnt.reserve(info.freq);
  }
  for (ItemInfo& info : item_info) info.last_seq = 0;

  // Renumber and record the first position of every item in every sequence.
  for (std::uint64_t s = 0; s < items.size(); ++s) {
    std::vector<int>& seq = items[s];
    for (std::uint32_t i = 0; i < seq.size(); ++i) {
      const std::uint32_t d = static_cast<std::uint32_t>(std::abs(seq[i])) - 1;
      const int r = rank[d];
      seq[i] = seq[i] < 0 ? -r : r;
      if (item_info[d].last_seq == s + 1) continue;
      item_info[d].last_seq = s + 1;
      Pattern& p = DFS[static_cast<std::size_t>(r) - 1];
      p.seq_ID.push_back(s);
      p.str_pnt.push_back(i);
    }
  }
  for (Pattern& p : DFS) p.freq = p.seq_ID.size();
}

}  // namespace

bool Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  time_guard.start(start_time, time_limit);
  LoadingTables tables;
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
    theta = compute_theta(N, thresh);
  }
  finish_loading();
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n", give_time(quillex::process_ticks() - kk));
    std::printf("Found %llu sequence, with max line len %u, and %u items, and %llu enteries\n",
                static_cast<unsigned long long>(N), M, L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool Load_items(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) {
    quillex::print_missing(inst);
    return false;
  }
  std::vector<int> seq;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    seq.clear();
    std::uint32_t largest = L;
    reader.for_each_code([&](int code) {
      largest = std::max(largest, static_cast<std::uint32_t>(std::abs(code)));
      seq.push_back(code);
    });
    L = largest;
    store_sequence(seq);  // a blank line is an empty sequence
  }
  return true;
}

bool Preprocess(const std::string& inst, double thresh) {
  N = 0;
  L = 0;
  quillex::LineReader reader;
  if (!reader.open(inst)) {
    quillex::print_missing(inst);
    return false;
  }
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (engine.on) engine.count_line(reader.line());
    ++N;  // every line read counts, blank ones included
    std::uint32_t largest = L;
    reader.for_each_code([&](int code) {
      const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
      largest = std::max(largest, item);
      first_pass.count(item, N);
    });
    L = largest;
  }
  theta = compute_theta(N, thresh);
  item_dic = first_pass.renumber(quillex::least_support(theta));
  if (engine.on) engine.input_item = first_pass.kept_items(quillex::least_support(theta));
  const std::uint32_t real_L =
      static_cast<std::uint32_t>(std::count_if(item_dic.begin(), item_dic.end(), [](int c) { return c > 0; }));
  if (b_disp) std::printf("Original number of items: %u  Reduced to: %u\n", L, real_L);
  L = real_L;
  N = 0;
  return true;
}

void Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return;
  std::vector<int> seq;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    seq.clear();
    quillex::KeptCodes keep;
    reader.for_each_code([&](int code) {
      const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
      // An item the first pass did not see (idx 0) counts as dropped.
      const int out = keep.map(code, idx == 0 ? -1 : item_dic[idx - 1]);
      if (out != 0) seq.push_back(out);
    });
    if (!seq.empty()) store_sequence(seq);  // a line that keeps no item stores nothing
  }
}

void Load_py(std::vector<std::vector<int>>&& data, double thresh) {
  time_guard.start(start_time, time_limit);  // for the miner's checks
  LoadingTables tables;
  items = std::move(data);
  N = items.size();
  for (std::uint64_t s = 0; s < N; ++s) {
    for (int code : items[s]) {
      if (quillex::is_bad_code(code)) quillex::throw_bad_code(code);
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
    }
    encode(items[s], s);
  }
  theta = compute_theta(N, thresh);
  finish_loading();
}

}  // namespace largeostrel
