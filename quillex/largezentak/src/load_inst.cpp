// LargeZentak variant: the two passes over the sequence file that choose the cut depth and
// build the hybrid trie.
#include "quillex/largezentak/src/load_inst.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/item_index.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/largezentak/src/build_mdd.hpp"
#include "quillex/largezentak/src/utility.hpp"

std::vector<int> largezentak::item_dic;

namespace largezentak {
namespace {

// Item number -> 1 + index into `item_dic`. Items are numbered densely as the first pass
// meets them, so no table is sized by the largest item number (up to 2147483647).
quillex::ItemIndex first_pass;

// Depths at which the first pass records how many lines reach them and which items occur.
constexpr std::size_t kDepths = 100;
constexpr std::size_t kLastCountedDepth = 98;

using Bits = std::vector<std::uint64_t>;

void set_bit(Bits& bits, std::uint64_t i) {
  const std::size_t word = static_cast<std::size_t>(i / 64);
  if (bits.size() <= word) bits.resize(word + 1, 0);
  bits[word] |= std::uint64_t{1} << (i % 64);
}

std::uint64_t count_common(const Bits& a, const Bits& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < n; ++i) count += static_cast<std::uint64_t>(__builtin_popcountll(a[i] & b[i]));
  return count;
}

}  // namespace
}  // namespace largezentak

bool largezentak::Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  time_guard.start(start_time, time_limit);
  Tree.emplace_back();
  if (!Preprocess(items_file, thresh)) return false;
  if (b_disp) {
    std::printf("\nPreprocess done in %g seconds\n\n",
                static_cast<double>(give_time(quillex::process_ticks() - kk)));
  }
  DFS.reserve(L);
  for (std::uint32_t k = 0; k < L; ++k) DFS.emplace_back(-static_cast<int>(k + 1));
  Prepare_build();
  kk = quillex::process_ticks();
  Load_items_pre(items_file);
  Finish_build();
  first_pass.clear();
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n\n",
                static_cast<double>(give_time(quillex::process_ticks() - kk)));
    std::printf("Found %llu sequence, with max line len %u, and %u items, and %llu enteries\n",
                static_cast<unsigned long long>(N), M, L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool largezentak::Preprocess(const std::string& inst, double thresh) {
  N = 0;
  L = 0;
  quillex::LineReader reader;
  if (!reader.open(inst)) return false;
  first_pass.clear();
  // Per first-pass index: support, last line counted, item number.
  std::vector<std::uint64_t> freq;
  std::vector<std::uint64_t> counted;
  std::vector<std::uint32_t> item_number;
  // Per depth: lines reaching it, and the first-pass indices of the items found there.
  std::array<std::uint64_t, kDepths> MN{};
  std::vector<Bits> ML(kDepths);
  std::string_view line, tok;
  while (reader.next(line)) {
    if (time_up()) break;
    ++N;
    std::uint32_t size_m = 0;
    for (quillex::TokenCursor cur(line); cur.next(tok); ++size_m) {
      const int code = quillex::read_code(tok);
      if (code > 0) itmset_exists = true;
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
      const std::uint32_t idx = first_pass.add(a) - 1;
      if (idx == freq.size()) {
        freq.push_back(0);
        counted.push_back(0);
        item_number.push_back(a);
      }
      if (size_m <= kLastCountedDepth) {
        ++MN[size_m];
        set_bit(ML[size_m], idx);
      }
      if (counted[idx] != N) {
        ++freq[idx];
        counted[idx] = N;
      }
    }
    if (size_m > M) M = size_m;
  }

  theta = quillex::support_threshold(N, thresh);
  // A threshold of 0 would let candidates with no occurrence grow forever.
  if (theta < 1) theta = 1;
  // Kept items are numbered 1, 2, ... in increasing item order.
  std::vector<std::uint32_t> kept;
  for (std::uint32_t idx = 0; idx < freq.size(); ++idx) {
    if (freq[idx] >= theta) kept.push_back(idx);
  }
  std::sort(kept.begin(), kept.end(),
            [&](std::uint32_t a, std::uint32_t b) { return item_number[a] < item_number[b]; });
  item_dic.assign(freq.size(), -1);
  Bits item_in;
  for (std::uint32_t r = 0; r < kept.size(); ++r) {
    item_dic[kept[r]] = static_cast<int>(r + 1);
    set_bit(item_in, kept[r]);
  }
  const std::uint32_t real_L = static_cast<std::uint32_t>(kept.size());
  // Cut depth: below the first depth at which the kept items can no longer fill the lines
  // that reach it, find where the lines thin out; deeper codes are stored as remainders.
  mlim = M;
  const std::uint32_t ulim = std::min<std::uint32_t>(real_L / 4 + 1, 10);
  const std::uint64_t coef = itmset_exists ? 2 : 1;
  bool sparse_found = false;
  std::uint64_t k = 0;
  if (ulim < M) {
    std::uint64_t LpM = 1;
    for (;; ++k) {
      LpM = LpM * coef * count_common(ML[k], item_in);
      if (ulim * LpM > MN[k]) {
        sparse_found = true;
        break;
      }
      if (k == 99 - ulim || k == M - 1 - ulim) break;
    }
  }
  bool split = false;
  if (sparse_found && k + ulim - 1 < M && k + ulim - 1 <= 99) {
    for (std::uint64_t t = k + ulim;; ++t) {
      // A sparse depth of 0 offers a = -1 first, a depth that no line has: skip it.
      if (t >= ulim + 1) {
        const std::uint64_t a = t - ulim - 1;
        const std::uint64_t b = t - 1;
        if (MN[b] > MN[a] - MN[b] && MN[b] <= 599999999) {
          mlim = static_cast<std::uint32_t>(a);
          split = true;
          break;
        }
      }
      if (t > 99 || t >= M) break;
    }
  }
  if (split && mlim < M) {
    VDFS.resize(real_L);
    for (std::uint32_t i = 0; i < real_L; ++i) VDFS[i].ass_patt = i;
  }

  L = real_L;
  N = 0;
  M = 0;
  E = 0;
  return true;
}

void largezentak::Load_items_pre(const std::string& inst_name) {
  quillex::LineReader reader;
  if (!reader.open(inst_name)) return;
  std::string_view line, tok;
  std::vector<int> items, items_lim;
  while (reader.next(line)) {
    if (time_up()) break;
    items.clear();
    items_lim.clear();
    // Set at the start too, so a line whose first kept code is positive opens its itemset
    // with it: an arc part must begin with an itemset.
    bool sgn = true;
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      const int code = quillex::read_code(tok);
      const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
      if (idx == 0) continue;  // not seen by the first pass: the file changed in between
      const int kept = item_dic[idx - 1];
      if (kept == -1) {
        if (code < 0) sgn = true;
        continue;
      }
      int out = code < 0 ? -kept : kept;
      if (sgn && out > 0) out = -out;
      if (items.size() > mlim) {
        items_lim.push_back(out);
      } else {
        items.push_back(out);
      }
      ++E;
      sgn = false;
    }
    if (!items.empty()) {
      ++N;
      const std::size_t len = items.size() + items_lim.size();
      if (len > M) M = static_cast<std::uint32_t>(len);
      Build_MDD(items, items_lim);
    }
  }
}
