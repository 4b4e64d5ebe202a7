// LargeCorvane variant: reading sequence files into the trie.
#include "quillex/largecorvane/src/load_inst.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/largecorvane/src/build_mdd.hpp"
#include "quillex/largecorvane/src/utility.hpp"

std::vector<int> largecorvane::item_dic;

namespace largecorvane {
namespace {

std::uint64_t compute_theta(std::uint64_t n, double thresh) {
  if (thresh < 1) return static_cast<std::uint64_t>(std::ceil(static_cast<double>(n) * thresh));
  // A threshold beyond the counter's range is one no pattern can reach.
  if (thresh >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(thresh);
}

// Calls `take` with each integer of `line` as stream extraction reads them: a number may
// follow the previous one without a blank, and reading ends at the first text that is not
// a number or does not fit 32 bits.
template <typename Take>
void extract_ints(std::string_view line, Take&& take) {
  const char* p = line.data();
  const char* end = p + line.size();
  for (;;) {
    while (p != end && quillex::is_blank(*p)) ++p;
    if (p == end) return;
    bool negative = false;
    if (*p == '+' || *p == '-') {
      negative = *p == '-';
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return;
    long long acc = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
      acc = acc * 10 + (*p - '0');
      if (acc > 2147483648LL) return;
    }
    if (negative) acc = -acc;
    if (acc > INT_MAX) return;
    take(static_cast<int>(acc));
  }
}

void append_items(std::size_t count) {
  while (DFS.size() < count) DFS.emplace_back(-static_cast<int>(DFS.size() + 1));
}

// Releases the insertion lookup however the load is left.
struct BuildScope {
  BuildScope() = default;
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
  ~BuildScope() { End_build(); }
};

}  // namespace
}  // namespace largecorvane

bool largecorvane::Load_instance(const std::string& items_file, double minsup) {
  E = 0;
  L = 0;
  M = 0;
  theta = 0;
  N = 0;
  start_time = quillex::process_ticks();
  time_guard.start(start_time, static_cast<double>(time_limit));
  DFS.clear();
  Tree.clear();
  ClearCollected();
  item_dic.clear();
  itmset_exists = false;
  Tree.emplace_back();

  if (!Preprocess(items_file, minsup)) return false;
  BuildScope build;
  if (pre_pro) {
    DFS.clear();
    DFS.reserve(L);
    append_items(L);
    Load_items_pre(items_file);
  } else {
    Load_items(items_file);
  }
  End_build();
  Order_tree();
  return true;
}

bool largecorvane::Load_items(const std::string& inst_name) {
  quillex::LineReader reader;
  if (!reader.open(inst_name)) return false;
  DFS.reserve(L);
  std::string_view line, tok;
  std::vector<int> seq;
  while (reader.next(line)) {
    seq.clear();
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      int code;
      if (!quillex::try_read_code(tok, code)) continue;
      if (code > 0) itmset_exists = true;
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) {
        L = a;
        append_items(L);
      }
      seq.push_back(code);
    }
    if (seq.size() > M) M = static_cast<std::uint32_t>(seq.size());
    Build_MDD(seq);
  }
  return true;
}

bool largecorvane::Preprocess(const std::string& inst, double thresh) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return false;
  std::vector<std::uint64_t> freq;
  std::vector<std::uint64_t> counted;  // per item, the last line that counted it
  std::string_view line;
  while (reader.next(line)) {
    ++N;
    extract_ints(line, [&](int code) {
      if (quillex::is_bad_code(code)) return;
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
      if (freq.size() < a) {
        freq.resize(a, 0);
        counted.resize(a, 0);
      }
      if (counted[a - 1] != N) {
        ++freq[a - 1];
        counted[a - 1] = N;
      }
    });
  }
  theta = compute_theta(N, thresh);
  const std::uint64_t keep_from = min_support();
  item_dic.assign(L, -1);
  int real_L = 0;
  for (std::uint32_t i = 0; i < L; ++i) {
    if (freq[i] >= keep_from) item_dic[i] = ++real_L;
  }
  return true;
}

void largecorvane::Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return;
  std::string_view line, tok;
  std::vector<int> seq;
  while (reader.next(line)) {
    seq.clear();
    bool sgn = false;  // a dropped item opened the itemset the next kept item belongs to
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      int code;
      if (!quillex::try_read_code(tok, code)) continue;
      const std::size_t idx = static_cast<std::size_t>(std::abs(code)) - 1;
      if (idx >= item_dic.size() || item_dic[idx] == -1) {
        if (code < 0) sgn = true;
        continue;
      }
      if (code > 0) itmset_exists = true;
      int out = code < 0 ? -item_dic[idx] : item_dic[idx];
      if (sgn && out > 0) out = -out;
      seq.push_back(out);
      sgn = false;
    }
    if (seq.empty()) continue;
    if (seq.size() > M) M = static_cast<std::uint32_t>(seq.size());
    Build_MDD(seq);
  }
}
