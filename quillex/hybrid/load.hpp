// The hybrid-trie family: the two passes over the sequence file that choose the cut depth
// and build the trie.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/array_first_pass.hpp"
#include "quillex/common/code_log.hpp"
#include "quillex/common/first_pass_items.hpp"
#include "quillex/hybrid/cut_depth.hpp"
#include "quillex/hybrid/family.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/engine_input.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/mapped_sequences.hpp"
#include "quillex/common/notices.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/tokens.hpp"

namespace quillex::hybrid_trie {

/// Builds on this scale are given room ahead, and their spare room back, in one step each
/// instead of by repeated doubling (Zentak only, see traits.hpp).
inline constexpr std::uint64_t kHugeBuild = 100000000;
/// Arcs reserved for a huge build without remainders.
inline constexpr std::uint64_t kHugeTreeArcs = 500000000;

template <typename Traits>
bool HybridTrie<Traits>::Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = process_ticks();
  time_guard.start(start_time, time_limit);
  // The first pass's codes are released however the load is left.
  struct ReleaseCodes {
    CodeLog& log;
    ~ReleaseCodes() { log.drop(); }
  } release_codes{first_pass_codes};
  Tree.emplace_back();
  if (!Preprocess(items_file, thresh)) return false;
  if (first_pass_codes.on()) release_own_input(engine);  // the second pass reads the log
  if (b_disp) {
    std::printf("\nPreprocess done in %g seconds\n\n", static_cast<double>(give_time(process_ticks() - kk)));
  }
  DFS.reserve(L);
  for (ItemCount k = 0; k < L; ++k) DFS.emplace_back(-static_cast<int>(k + 1));
  Prepare_build();
  kk = process_ticks();
  Load_items_pre(items_file);
  Finish_build();
  first_pass.clear();
  if (Traits::kShrinkAfterLoad && Tree.size() > kHugeBuild) {
    Tree.shrink_to_fit();
    CTree.shrink_to_fit();
    VTree.shrink_to_fit();
    codes.shrink_to_fit();
  }
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n\n", static_cast<double>(give_time(process_ticks() - kk)));
    std::printf("Found %llu sequence, with max line len %u, and %llu items, and %llu enteries\n",
                static_cast<unsigned long long>(N), M, static_cast<unsigned long long>(L),
                static_cast<unsigned long long>(E));
  }
  return true;
}

template <typename Traits>
bool HybridTrie<Traits>::Preprocess(const std::string& inst, double thresh) {
  N = 0;
  L = 0;
  LineReader reader;
  if (!quillex::open_input(reader, inst, engine)) {
    if constexpr (Traits::kReportMissingFile) print_missing(inst);
    return false;
  }
  first_pass.clear();
  CodeLog& log = first_pass_codes;
  if (engine.arrays != nullptr) {
    const ArrayFirstPass<kLastCountedDepth + 1> pass(*engine.arrays, engine.arrays->threads, engine.control,
                                                     first_pass, log, true);
    N = pass.sequences;
    M = std::max(M, pass.longest);
    return Reduce_items(thresh, pass.lines_by_length, pass.all_codes,
                        [&](std::size_t d) -> const ItemBits& { return pass.items_at(d); });
  }
  log.start();
  FirstPassItems<kLastCountedDepth + 1> items(first_pass, log);
  // Lines by their length in tokens, the longest ones together: lines reaching a depth
  // are summed from it after the pass.
  std::array<std::uint64_t, kProfiledDepths> lines_by_length{};
  int all_codes = -1;  // the codes ANDed: negative while none is positive
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (items.small() && reader.batch_plain()) {
      const LineReader::Lines lines = reader.take_lines();
      all_codes = items.take_lines(lines, N, all_codes);
      N += lines.count;
      for (std::size_t i = 1; i <= lines.count; ++i) {
        const std::size_t size = lines.marks[i].tokens - lines.marks[i - 1].tokens;
        ++lines_by_length[std::min<std::size_t>(size, kProfiledDepths - 1)];
        if (size > M) M = static_cast<std::uint32_t>(size);
      }
      continue;
    }
    ++N;
    items.begin_line(N, reader.tokens_left());
    const LineReader::Codes codes = reader.take_plain();
    std::uint32_t size_m = static_cast<std::uint32_t>(codes.end - codes.begin);
    all_codes = items.take_all(codes.begin, codes.end, 0, all_codes);
    if (reader.has_rest()) {
      int code;
      for (TokenCursor cur(reader.take_rest()); cur.next_code(code);) {
        all_codes &= code;
        items.take(code, size_m++);
      }
    }
    items.end_line();
    ++lines_by_length[std::min<std::size_t>(size_m, kProfiledDepths - 1)];
    if (size_m > M) M = size_m;
  }
  items.finish();
  return Reduce_items(thresh, lines_by_length, all_codes,
                      [&](std::size_t d) -> const ItemBits& { return items.items_at(d); });
}

template <typename Traits>
template <typename ItemsAt>
bool HybridTrie<Traits>::Reduce_items(double thresh, const std::array<std::uint64_t, kProfiledDepths>& lines_by_length,
                                      int all_codes, const ItemsAt& items_at) {
  // The lines without tokens are the blank ones.
  if (engine.on) engine.lines = N - lines_by_length[0];
  itmset_exists |= all_codes >= 0;
  DepthProfile profile;
  for (std::size_t d = kLastCountedDepth + 1; d-- > 0;) {
    profile.lines_at[d] = profile.lines_at[d + 1] + lines_by_length[d + 1];
  }
  for (std::uint32_t idx = 0; idx < first_pass.size(); ++idx) {
    L = std::max<ItemCount>(L, first_pass.item(idx));
  }

  theta = support_threshold(N, thresh);
  // A threshold of 0 would let candidates with no occurrence grow forever.
  if (theta < 1) theta = 1;
  item_dic = first_pass.renumber(theta);
  if (engine.on) engine.input_item = first_pass.kept_items(theta);
  ItemBits item_in;
  ItemCount real_L = 0;
  for (std::size_t idx = 0; idx < item_dic.size(); ++idx) {
    if (item_dic[idx] == -1) continue;
    item_in.set(idx);
    ++real_L;
  }
  if (Traits::kReportReduction && b_disp) {
    std::printf("Original number of items: %llu Reduced to: %llu\n", static_cast<unsigned long long>(L),
                static_cast<unsigned long long>(real_L));
    std::fflush(stdout);
  }

  // Cut depth: deeper codes are stored as remainders.
  for (std::size_t d = 0; d <= kLastCountedDepth; ++d) profile.kept_at[d] = items_at(d).count_common(item_in);
  profile.longest = M;
  profile.itemsets = itmset_exists;
  const std::uint64_t ulim = lookahead_depths(real_L, Traits::kLookaheadDivisor, Traits::kLookaheadOffset);
  const CutDepth cut = choose_cut_depth(profile, ulim);
  mlim = cut.mlim;
  if (cut.split && mlim < M) {
    VDFS.resize(real_L);
    for (ItemCount i = 0; i < real_L; ++i) VDFS[i].ass_patt = i;
  }

  if constexpr (Traits::kReserveAhead) {
    if (cut.split) {
      const std::uint64_t deep = profile.lines_at[ulim + mlim];
      if (deep > kHugeBuild) {
        CTree.reserve(deep / 2);
        VTree.reserve(deep / 2);
        Tree.reserve(2 * (N - deep));
      }
    } else if (N > kHugeBuild) {
      Tree.reserve(kHugeTreeArcs);
    }
  }

  L = real_L;
  N = 0;
  M = 0;
  E = 0;
  return true;
}

template <typename Traits>
void HybridTrie<Traits>::Load_items_pre(const std::string& inst_name) {
  std::vector<int> items, items_lim;
  // A line whose first kept code is positive opens its itemset with it: an arc part must
  // begin with an itemset.
  KeptCodes keep(true);
  // The code of an item of the first pass's index `idx`.
  const auto take = [&](std::uint32_t idx, bool negative) {
    const int out = keep.map(negative ? -1 : 1, item_dic[idx]);
    if (out == 0) return;
    if (items.size() > mlim) {
      items_lim.push_back(out);
    } else {
      items.push_back(out);
    }
  };
  const auto end_line = [&] {
    E += items.size() + items_lim.size();
    if (!items.empty()) {
      ++N;
      const std::size_t len = items.size() + items_lim.size();
      if (len > M) M = static_cast<std::uint32_t>(len);
      Build_MDD(items.data(), items.size(), items_lim.data(), items_lim.size());
    }
    items.clear();
    items_lim.clear();
    keep = KeptCodes(true);
  };

  const CodeLog& log = first_pass_codes;
  if (log.on()) {
    // As KeptCodes(true) maps them: a line's first kept code, and the one after a dropped
    // item that opened an itemset, opens an itemset. Per state (kOpens when the next kept
    // code opens one, else 0) and logged key (id << 1 | negative): the code to write (0
    // when dropped) and the state after it, so that a code costs no branch.
    constexpr std::uint32_t kKeys = 2 * (CodeLog::kMaxId + 1);
    constexpr std::uint32_t kOpens = kKeys;
    struct Step {
      int code;
      std::uint32_t next;
    };
    Step steps[2 * kKeys];
    for (std::uint32_t key = 0; key < kKeys; ++key) {
      const std::uint32_t idx = key >> 1;
      const int kept = idx < item_dic.size() ? item_dic[idx] : -1;
      for (const std::uint32_t state : {0u, kOpens}) {
        if (kept == -1) {
          steps[state | key] = {0, (key & 1) != 0 ? kOpens : state};
        } else {
          steps[state | key] = {state != 0 || (key & 1) != 0 ? -kept : kept, 0};
        }
      }
    }
    // Each line's kept codes are written in place, a dropped code overwritten by the next,
    // and the line is handed on as its arc part and the remainder after it.
    std::vector<int> line(log.longest_line() + std::size_t{1});
    const std::size_t arc_part = mlim + std::size_t{1};
    for (CodeLog::Cursor cur(log); cur.next_line();) {
      if (cur.check_due() && time_up()) break;
      std::uint32_t state = kOpens;
      int* out = line.data();
      cur.for_each_key([&](std::uint32_t key) QUILLEX_INLINE {
        const Step step = steps[state | key];
        *out = step.code;
        out += step.code != 0;
        state = step.next;
      });
      const std::size_t len = static_cast<std::size_t>(out - line.data());
      E += len;
      if (len == 0) continue;
      ++N;
      if (len > M) M = static_cast<std::uint32_t>(len);
      const std::size_t head = std::min(len, arc_part);
      Build_MDD(line.data(), head, line.data() + head, len - head);
    }
    return;
  }
  if (engine.arrays != nullptr && engine.arrays->threads > 1) {
    // The codes are mapped in several threads, as the loop below maps them; the trie is
    // built in this one.
    const auto map = [this](const int* in, std::size_t n, int* out) {
      KeptCodes line_keep(true);
      std::size_t w = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (quillex::stop_due(k, engine.control)) break;  // a huge sequence, stopped
        const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(in[k])));
        if (idx == 0) continue;
        const int kept = line_keep.map(in[k] < 0 ? -1 : 1, item_dic[idx - 1]);
        if (kept != 0) out[w++] = kept;
      }
      return w;
    };
    const std::size_t arc_part = mlim + std::size_t{1};
    map_sequences(*engine.arrays, engine.control, map, [&](const int* codes, std::size_t len) {
      E += len;
      if (len == 0) return;
      ++N;
      if (len > M) M = static_cast<std::uint32_t>(len);
      const std::size_t head = std::min(len, arc_part);
      Build_MDD(codes, head, codes + head, len - head);
    });
    return;
  }
  LineReader reader;
  if (!quillex::open_last_pass(reader, inst_name, engine)) return;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    reader.for_each_code([&](int code) {
      const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
      if (idx == 0) return;  // not seen by the first pass: the file changed in between
      take(idx - 1, code < 0);
    });
    end_line();
  }
}

}  // namespace quillex::hybrid_trie
