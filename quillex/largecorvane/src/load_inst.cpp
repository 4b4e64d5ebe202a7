// LargeCorvane variant: reading sequence files into the trie.
#include "quillex/largecorvane/src/largecorvane.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillex/common/array_first_pass.hpp"
#include "quillex/common/code_log.hpp"
#include "quillex/common/first_pass_items.hpp"
#include "quillex/common/item_index.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/engine_input.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/mapped_sequences.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/tokens.hpp"

namespace largecorvane {
namespace {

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

}  // namespace
}  // namespace largecorvane

void largecorvane::LargeCorvane::append_items(std::size_t count) {
  while (DFS.size() < count) DFS.emplace_back(-static_cast<int>(DFS.size() + 1));
}

void largecorvane::LargeCorvane::add_item_pattern(std::uint32_t item) { DFS.emplace_back(-static_cast<int>(item)); }

inline int largecorvane::LargeCorvane::dense_code(int code) {
  const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
  const std::uint32_t d = loaded.add(item);
  if (d > DFS.size()) add_item_pattern(item);
  return code < 0 ? -static_cast<int>(d) : static_cast<int>(d);
}

// Releases the insertion lookup however the load is left.
struct largecorvane::LargeCorvane::BuildScope {
  explicit BuildScope(LargeCorvane& run) : run_(run) {}
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;
  ~BuildScope() {
    run_.reader.close();
    run_.first_pass_codes.drop();
    run_.End_build();
    run_.loaded.clear();
    run_.first_pass.clear();
  }
  LargeCorvane& run_;
};

bool largecorvane::LargeCorvane::Load_instance(const std::string& items_file, double minsup) {
  // The clock restarts once the file to read is ready.
  start_time = quillex::process_ticks();
  time_guard.start(start_time, static_cast<double>(time_limit));

  BuildScope build(*this);
  loaded.clear();
  first_pass.clear();
  if (!Preprocess(items_file, minsup)) return false;
  // Each code read makes at most one arc; the first pass's count bounds the trie closely
  // enough that it is reserved at once instead of growing by copies.
  Tree.reserve(codes_read + 1);
  Tree.add(0);
  if (pre_pro) {
    // One entry per kept item: the codes the second pass hands to the trie.
    int kept = 0;
    for (int code : item_dic) kept += code != -1;
    DFS.clear();
    DFS.reserve(static_cast<std::size_t>(kept));
    append_items(static_cast<std::size_t>(kept));
    Load_items_pre(items_file);
  } else {
    Load_items(items_file);
  }
  End_build();
  Order_tree(min_support());
  return true;
}

bool largecorvane::LargeCorvane::Load_items(const std::string& inst_name) {
  std::vector<int> seq;
  const auto end_line = [&](const int* codes, std::size_t n, bool itemsets) {
    itmset_exists |= itemsets;
    if (n > M) M = static_cast<std::uint32_t>(n);
    Build_MDD(codes, n);
  };
  if (first_pass_codes.on()) {
    // Dense codes are the first pass's indices + 1: both number the same codes in order of
    // first appearance. `L` is already the largest item read. Each line is written in place.
    seq.resize(first_pass_codes.longest_line());
    std::uint32_t patterns = static_cast<std::uint32_t>(DFS.size());
    quillex::CodeLog::Cursor cur(first_pass_codes);
    while (cur.next_line()) {
      if (engine.cancelled()) break;
      int all_codes = -1;  // the codes ANDed: negative while none is positive
      int* out = seq.data();
      cur.for_each_code([&](std::uint32_t idx, bool negative) QUILLEX_INLINE {
        if (idx >= patterns) {
          add_item_pattern(first_pass.item(idx));
          patterns = static_cast<std::uint32_t>(DFS.size());
        }
        const int code = negative ? -static_cast<int>(idx + 1) : static_cast<int>(idx + 1);
        all_codes &= code;
        *out++ = code;
      });
      end_line(seq.data(), static_cast<std::size_t>(out - seq.data()), all_codes >= 0);
    }
    return true;
  }
  if (!quillex::open_input(reader, inst_name, engine)) return false;
  while (reader.next_line()) {
    if (engine.cancelled()) break;
    std::uint32_t largest = L;
    bool itemsets = false;
    reader.for_each_token([&](int code, bool readable) {
      if (!readable) return;
      itemsets |= code > 0;
      largest = std::max(largest, static_cast<std::uint32_t>(std::abs(code)));
      seq.push_back(dense_code(code));
    });
    L = largest;
    end_line(seq.data(), seq.size(), itemsets);
    seq.clear();
  }
  return true;
}

bool largecorvane::LargeCorvane::Preprocess(const std::string& inst, double thresh) {
  if (engine.arrays != nullptr) {
    // Every token of the arrays is a plain item code.
    const quillex::ArrayFirstPass<0> pass(*engine.arrays, engine.arrays->threads, engine.control, first_pass,
                                          first_pass_codes, !pre_pro);
    engine.lines += pass.lines;
    N += pass.sequences;
    codes_read = pass.codes;
    return Reduce_items(thresh);
  }
  if (!quillex::open_input(reader, inst, engine)) return false;
  codes_read = 0;
  first_pass_codes.start();
  quillex::FirstPassItems<0> items(first_pass, first_pass_codes);
  while (reader.next_line()) {
    if (engine.cancelled()) break;
    if (items.small() && reader.batch_plain()) {
      const quillex::LineReader::Lines lines = reader.take_lines();
      items.take_lines(lines, N, -1);
      N += lines.count;
      if (engine.on) {
        for (std::size_t i = 1; i <= lines.count; ++i) {
          engine.count_line(lines.marks[i].tokens - lines.marks[i - 1].tokens);
        }
      }
      codes_read += lines.marks[lines.count].tokens - lines.marks[0].tokens;
      continue;
    }
    if (engine.on) engine.count_line(reader.tokens_left());
    ++N;
    items.begin_line(N, reader.tokens_left());
    // Up to the first token that is not a plain item code, stream extraction reads what the
    // tokens hold; from there it reads by its own rules, and the second pass by others.
    const quillex::LineReader::Codes codes = reader.take_plain();
    codes_read += static_cast<std::uint64_t>(codes.end - codes.begin);
    items.take_all(codes.begin, codes.end, 0, -1);
    if (reader.has_rest()) {
      items.give_up_log();
      extract_ints(reader.take_rest(), [&](int code) {
        if (quillex::is_bad_code(code)) return;
        ++codes_read;
        items.take(code, 0);
      });
    }
    items.end_line();
  }
  items.finish();
  return Reduce_items(thresh);
}

bool largecorvane::LargeCorvane::Reduce_items(double thresh) {
  for (std::uint32_t idx = 0; idx < first_pass.size(); ++idx) L = std::max(L, first_pass.item(idx));
  theta = quillex::support_threshold(N, thresh);
  item_dic = first_pass.renumber(min_support());
  if (engine.on) engine.input_item = first_pass.kept_items(min_support());
  // The preprocessed load reads the file again.
  if (pre_pro) first_pass_codes.drop();
  return true;
}

void largecorvane::LargeCorvane::Load_items_pre(const std::string& inst) {
  if (engine.arrays != nullptr && engine.arrays->threads > 1) {
    // The codes are mapped in several threads, as the loop below maps them; the trie is
    // built in this one.
    std::atomic<bool> itemsets{false};
    const auto map = [&](const int* in, std::size_t n, int* out) {
      quillex::KeptCodes keep;
      bool positive = false;
      std::size_t w = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(in[k])));
        const int kept = keep.map(in[k], idx == 0 ? -1 : item_dic[idx - 1]);
        if (kept == 0) continue;
        positive |= in[k] > 0;
        out[w++] = kept;
      }
      if (positive && !itemsets.load(std::memory_order_relaxed)) itemsets.store(true, std::memory_order_relaxed);
      return w;
    };
    quillex::map_sequences(*engine.arrays, engine.control, map, [this](const int* codes, std::size_t n) {
      if (n == 0) return;
      if (n > M) M = static_cast<std::uint32_t>(n);
      Build_MDD(codes, n);
    });
    itmset_exists |= itemsets.load(std::memory_order_relaxed);
    return;
  }
  if (!quillex::open_last_pass(reader, inst, engine)) return;
  std::vector<int> seq;
  while (reader.next_line()) {
    if (engine.cancelled()) break;
    seq.clear();
    quillex::KeptCodes keep;
    bool itemsets = false;
    reader.for_each_token([&](int code, bool readable) {
      if (!readable) return;
      // Items the first pass did not read (after a token it stopped at) count as dropped.
      const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
      const int out = keep.map(code, idx == 0 ? -1 : item_dic[idx - 1]);
      if (out == 0) return;
      itemsets |= code > 0;
      seq.push_back(out);
    });
    itmset_exists |= itemsets;
    if (seq.empty()) continue;
    if (seq.size() > M) M = static_cast<std::uint32_t>(seq.size());
    Build_MDD(seq.data(), seq.size());
  }
}
