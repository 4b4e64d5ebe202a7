// Ostrel variant: the sequence database and its loaders.
#include "quillex/load_inst.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/dictionary.hpp"
#include "quillex/common/flat_db.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/utility.hpp"

quillex::FlatDb items;
std::vector<Pattern> DFS;
std::vector<int> item_dic;
quillex::Dictionary item_map;
std::vector<int> item_of;

namespace {

quillex::ItemSupport first_pass;  // preprocessing: supports; item number -> index into `item_dic`

// Releases the preprocessing table when loading is left, however it is left, so that it
// holds no memory between calls.
struct LoadingTables {
  LoadingTables() { first_pass.clear(); }
  ~LoadingTables() { first_pass.clear(); }
};

void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

// Closes the codes appended to `items` since the last sequence as the next sequence; a line
// that left none stores nothing.
void close_sequence() {
  const std::uint32_t n = items.open_length();
  if (n == 0) return;
  items.end_sequence();
  ++N;
  E += n;
  if (n > M) M = n;
}

}  // namespace

bool Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  item_map.clear();
  item_of.clear();
  LoadingTables tables;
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
  // A threshold of 0 would let candidates with no occurrence grow forever.
  if (theta < 1) theta = 1;
  quillex::number_items(items, DFS, item_of, [](std::uint64_t freq) { return freq >= theta; });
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
  items.reserve_for_file(inst);
  std::vector<int> seq;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (use_dic) {
      item_map.code_line(reader.line(), seq);
      L = item_map.size();
      items.append(seq.data(), seq.size());
    } else {
      std::uint32_t largest = L;
      reader.for_each_code([&](int code) {
        largest = std::max(largest, static_cast<std::uint32_t>(std::abs(code)));
        items.push(code);
      });
      L = largest;
    }
    close_sequence();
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
  items.reserve_for_file(inst);
  std::vector<int> codes;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (use_dic) {
      item_map.find_line(reader.line(), codes);
    } else {
      codes.clear();
      reader.for_each_code([&](int code) { codes.push_back(code); });
    }
    quillex::KeptCodes keep;
    for (int code : codes) {
      const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
      if (idx == 0) continue;  // not seen by the first pass
      const int out = keep.map(code, item_dic[idx - 1]);
      if (out != 0) items.push(out);
    }
    close_sequence();
  }
}
