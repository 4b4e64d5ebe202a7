// Corvane variant: reading sequence files into the trie.
#include "quillex/corvane/src/load_inst.hpp"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/corvane/src/build_mdd.hpp"
#include "quillex/corvane/src/utility.hpp"

std::vector<int> corvane::freq;
std::vector<int> corvane::item_dic;
std::unordered_map<std::string, int> corvane::item_map;

namespace corvane {
namespace {

int compute_theta(int n, double thresh) {
  if (thresh < 1) return static_cast<int>(std::ceil(static_cast<double>(n) * thresh));
  // A threshold beyond the counter's range is one no pattern can reach.
  if (thresh >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(thresh);
}

void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

// Code of a dictionary token: the text's code, or a new one for a text not seen before.
int dictionary_code(std::string_view tok, std::string& key) {
  key.assign(tok.data(), tok.size());
  auto it = item_map.find(key);
  if (it != item_map.end()) return it->second;
  int code = ++L;
  item_map.emplace(key, code);
  return code;
}

void append_items(std::size_t count) {
  while (DFS.size() < count) DFS.emplace_back(-static_cast<int>(DFS.size() + 1));
}

// Releases the insertion tables however the load is left.
struct BuildScope {
  BuildScope() = default;
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
  ~BuildScope() { End_build(); }
};

}  // namespace
}  // namespace corvane

bool corvane::Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  time_guard.start(start_time, static_cast<double>(time_limit));
  BuildScope build;
  Tree.emplace_back();
  if (pre_pro) {
    if (!Preprocess(items_file, thresh)) return false;
    if (b_disp) {
      std::printf("\nPreprocess done in %g seconds\n\n",
                  static_cast<double>(give_time(quillex::process_ticks() - kk)));
    }
    std::vector<Pattern>().swap(DFS);
    DFS.reserve(static_cast<std::size_t>(L));
    append_items(static_cast<std::size_t>(L));
    kk = quillex::process_ticks();
    Load_items_pre(items_file);
  } else {
    if (!Load_items(items_file)) return false;
    theta = compute_theta(N, thresh);
  }
  End_build();
  Order_tree();
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n\n",
                static_cast<double>(give_time(quillex::process_ticks() - kk)));
    std::printf("Found %d sequence, with max line len %d, and %d items, and %llu enteries\n", N, M,
                L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool corvane::Load_items(const std::string& inst_name) {
  quillex::LineReader reader;
  if (!reader.open(inst_name)) {
    print_missing(inst_name);
    return false;
  }
  std::string_view line, tok;
  std::string key;
  std::vector<int> seq;
  while (reader.next(line)) {
    if (time_up()) break;
    ++N;
    seq.clear();
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      int code = use_dic ? dictionary_code(tok, key) : quillex::read_code(tok);
      int a = std::abs(code);
      if (a > L) L = a;
      append_items(static_cast<std::size_t>(L));
      seq.push_back(code);
    }
    if (static_cast<int>(seq.size()) > M) M = static_cast<int>(seq.size());
    Build_MDD(seq);
  }
  return true;
}

bool corvane::Preprocess(const std::string& inst, double thresh) {
  std::vector<int>().swap(freq);
  std::vector<int>().swap(item_dic);
  std::unordered_map<std::string, int>().swap(item_map);
  N = 0;
  L = 0;
  quillex::LineReader reader;
  if (!reader.open(inst)) {
    print_missing(inst);
    return false;
  }
  // Per item, the last line that counted it, so that a line counts an item once.
  std::vector<int> counted;
  std::string_view line, tok;
  std::string key;
  std::vector<int> codes;
  while (reader.next(line)) {
    if (time_up()) break;
    ++N;
    codes.clear();
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      int code;
      if (use_dic) {
        code = dictionary_code(tok, key);
      } else if (!quillex::try_read_code(tok, code)) {
        continue;  // the first pass skips what it cannot read
      }
      int a = std::abs(code);
      if (a > L) L = a;
      codes.push_back(code);
    }
    if (freq.size() < static_cast<std::size_t>(L)) {
      freq.resize(static_cast<std::size_t>(L), 0);
      counted.resize(static_cast<std::size_t>(L), 0);
    }
    for (int code : codes) {
      std::size_t idx = static_cast<std::size_t>(std::abs(code)) - 1;
      if (counted[idx] != N) {
        ++freq[idx];
        counted[idx] = N;
      }
    }
  }
  theta = compute_theta(N, thresh);
  const int keep_from = min_support();
  item_dic.assign(static_cast<std::size_t>(L), -1);
  int real_L = 0;
  for (int i = 0; i < L; ++i) {
    if (freq[i] >= keep_from) item_dic[i] = ++real_L;
  }
  if (b_disp) {
    std::printf("Original number of items: %d Reduced to: %d\n", L, real_L);
    std::fflush(stdout);
  }
  L = real_L;
  N = 0;
  return true;
}

void corvane::Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return;
  const int keep_from = min_support();
  std::string_view line, tok;
  std::string key;
  std::vector<int> seq;
  while (reader.next(line)) {
    if (time_up()) break;
    seq.clear();
    bool sgn = false;  // a dropped item opened the itemset the next kept item belongs to
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      int code;
      if (use_dic) {
        key.assign(tok.data(), tok.size());
        auto it = item_map.find(key);
        if (it == item_map.end()) continue;
        code = it->second;
      } else {
        code = quillex::read_code(tok);
      }
      std::size_t idx = static_cast<std::size_t>(std::abs(code)) - 1;
      if (idx >= item_dic.size()) continue;
      if (freq[idx] < keep_from) {
        if (code < 0) sgn = true;
        continue;
      }
      int out = code < 0 ? -item_dic[idx] : item_dic[idx];
      if (sgn && out > 0) out = -out;
      seq.push_back(out);
      sgn = false;
    }
    if (seq.empty()) continue;
    ++N;
    if (static_cast<int>(seq.size()) > M) M = static_cast<int>(seq.size());
    Build_MDD(seq);
  }
}
