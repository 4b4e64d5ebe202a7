// Corvane variant: reading sequence files into the trie.
#include "quillex/corvane/src/corvane.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/array_first_pass.hpp"
#include "quillex/common/code_log.hpp"
#include "quillex/common/dictionary.hpp"
#include "quillex/common/item_index.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/engine_input.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/mapped_sequences.hpp"
#include "quillex/common/notices.hpp"
#include "quillex/common/release.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/tokens.hpp"

namespace corvane {
namespace {

int compute_theta(int n, double thresh) {
  // Beyond the counter's range a threshold is one that no pattern can reach.
  return static_cast<int>(std::min<std::uint64_t>(
      quillex::support_threshold(static_cast<std::uint64_t>(n < 0 ? 0 : n), thresh), INT_MAX));
}

}  // namespace
}  // namespace corvane

void corvane::Corvane::append_items(std::size_t count) {
  while (DFS.size() < count) DFS.emplace_back(-static_cast<int>(DFS.size() + 1));
}

void corvane::Corvane::add_item_pattern(std::uint32_t item) { DFS.emplace_back(-static_cast<int>(item)); }

inline int corvane::Corvane::dense_code(int code) {
  const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
  const std::uint32_t d = loaded.add(item);
  if (d > DFS.size()) add_item_pattern(item);
  return code < 0 ? -static_cast<int>(d) : static_cast<int>(d);
}

// Releases the insertion tables however the load is left.
struct corvane::Corvane::BuildScope {
  explicit BuildScope(Corvane& run) : run_(run) {}
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
  ~BuildScope() {
    run_.End_build();
    run_.loaded.clear();
    run_.first_pass.clear();
  }
  Corvane& run_;
};

bool corvane::Corvane::Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  time_guard.start(start_time, static_cast<double>(time_limit));
  BuildScope build(*this);
  loaded.clear();
  first_pass.clear();
  Tree.add(0);  // the root
  if (pre_pro) {
    if (!Preprocess(items_file, thresh)) return false;
    if (b_disp) {
      std::printf("\nPreprocess done in %g seconds\n\n",
                  static_cast<double>(give_time(quillex::process_ticks() - kk)));
    }
    quillex::release(DFS);
    DFS.reserve(static_cast<std::size_t>(L));
    append_items(static_cast<std::size_t>(L));
    // From arrays the trie gets room for every code at once: room never written costs no
    // memory, and the arrays it is built from, handed back as the build reads them, are not
    // joined by the old and new copies of a trie that grows by doubling.
    if (engine.arrays != nullptr) Tree.reserve(engine.arrays->n_codes);
    kk = quillex::process_ticks();
    Load_items_pre(items_file);
  } else {
    if (!Load_items(items_file)) return false;
    theta = compute_theta(N, thresh);
  }
  End_build();
  Order_tree(min_support());
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n\n",
                static_cast<double>(give_time(quillex::process_ticks() - kk)));
    std::printf("Found %d sequence, with max line len %d, and %d items, and %llu enteries\n", N, M,
                L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool corvane::Corvane::Load_items(const std::string& inst_name) {
  quillex::LineReader reader;
  if (!quillex::open_input(reader, inst_name, engine)) {
    quillex::print_missing(inst_name);
    return false;
  }
  std::vector<int> seq;
  // Items seen so far, each with its 1-item pattern: the largest item number is the largest
  // of the new ones.
  std::uint32_t known = static_cast<std::uint32_t>(DFS.size());
  int largest = L;
  const auto take = [&](int code) QUILLEX_INLINE {
    const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
    const std::uint32_t d = loaded.add(item);
    if (d > known) {
      add_item_pattern(item);
      known = static_cast<std::uint32_t>(DFS.size());
      largest = std::max(largest, static_cast<int>(item));
    }
    seq.push_back(code < 0 ? -static_cast<int>(d) : static_cast<int>(d));
  };
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    ++N;
    if (use_dic) {
      item_map.code_line(reader.line(), seq);
      L = static_cast<int>(item_map.size());
      for (int& code : seq) code = dense_code(code);
    } else {
      seq.clear();
      largest = L;
      reader.for_each_code(take);
      L = largest;
    }
    if (static_cast<int>(seq.size()) > M) M = static_cast<int>(seq.size());
    Build_MDD(seq);
  }
  return true;
}

bool corvane::Corvane::Preprocess(const std::string& inst, double thresh) {
  quillex::release(item_dic, item_map);
  N = 0;
  L = 0;
  if (engine.arrays != nullptr) {
    // Every token of the arrays is readable; every sequence counts, an empty one too.
    quillex::CodeLog log;
    const quillex::ArrayFirstPass<0> pass(*engine.arrays, engine.arrays->threads, engine.control, first_pass, log,
                                          false);
    engine.lines += pass.lines;
    N = static_cast<int>(pass.sequences);
    L = static_cast<int>(pass.largest);
    return Reduce_items(thresh);
  }
  quillex::LineReader reader;
  if (!quillex::open_input(reader, inst, engine)) {
    quillex::print_missing(inst);
    return false;
  }
  std::vector<int> codes;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (engine.on) engine.count_line(reader.tokens_left());
    ++N;
    if (use_dic) {
      item_map.code_line(reader.line(), codes);
      L = static_cast<int>(item_map.size());
      for (int code : codes) {
        first_pass.count(static_cast<std::uint32_t>(code), static_cast<std::uint64_t>(N));
      }
      continue;
    }
    int largest = L;
    reader.for_each_token([&](int code, bool readable) {
      if (!readable) return;  // the first pass skips what it cannot read
      int a = std::abs(code);
      largest = std::max(largest, a);
      first_pass.count(static_cast<std::uint32_t>(a), static_cast<std::uint64_t>(N));
    });
    L = largest;
  }
  return Reduce_items(thresh);
}

bool corvane::Corvane::Reduce_items(double thresh) {
  theta = compute_theta(N, thresh);
  item_dic = first_pass.renumber(static_cast<std::uint64_t>(min_support()));
  if (engine.on) engine.input_item = first_pass.kept_items(static_cast<std::uint64_t>(min_support()));
  const int real_L = static_cast<int>(std::count_if(item_dic.begin(), item_dic.end(), [](int c) { return c > 0; }));
  if (b_disp) {
    std::printf("Original number of items: %d Reduced to: %d\n", L, real_L);
    std::fflush(stdout);
  }
  first_pass_L = L;
  L = real_L;
  N = 0;
  return true;
}

void corvane::Corvane::Load_items_pre(const std::string& inst) {
  if (engine.arrays != nullptr && engine.arrays->threads > 1) {
    // The codes are mapped in several threads, as the loop below maps them; the trie is
    // built in this one.
    const auto map = [this](const int* in, std::size_t n, int* out) {
      quillex::KeptCodes keep;
      std::size_t w = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (quillex::stop_due(k, engine.control)) break;  // a huge sequence, stopped
        const int item = std::abs(in[k]);
        const std::uint32_t found = first_pass.find(static_cast<std::uint32_t>(item));
        if (found == 0 && item > first_pass_L) continue;
        const int kept = keep.map(in[k], found == 0 ? -1 : item_dic[found - 1]);
        if (kept != 0) out[w++] = kept;
      }
      return w;
    };
    std::vector<int> seq;
    quillex::map_sequences(*engine.arrays, engine.control, map, [&](const int* codes, std::size_t n) {
      if (n == 0) return;
      seq.assign(codes, codes + n);
      ++N;
      if (static_cast<int>(n) > M) M = static_cast<int>(n);
      Build_MDD(seq);
    });
    return;
  }
  quillex::LineReader reader;
  if (!quillex::open_last_pass(reader, inst, engine)) return;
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
      const int item = std::abs(code);
      const std::uint32_t found = first_pass.find(static_cast<std::uint32_t>(item));
      // An item the first pass never counted has support 0; beyond its largest item
      // number the item lies outside the table and is skipped without a trace.
      if (found == 0 && item > first_pass_L) continue;
      const int out = keep.map(code, found == 0 ? -1 : item_dic[found - 1]);
      if (out != 0) seq.push_back(out);
    }
    if (seq.empty()) continue;
    ++N;
    if (static_cast<int>(seq.size()) > M) M = static_cast<int>(seq.size());
    Build_MDD(seq);
  }
}
