// LargeOstrel variant: the sequence database, its loaders (file and list input) and the
// engine's hooks.
#include "quillex/largeostrel/src/load_inst.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "quillex/common/array_first_pass.hpp"
#include "quillex/common/code_log.hpp"
#include "quillex/common/engine_database.hpp"
#include "quillex/prefix/flat_db.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/notices.hpp"
#include "quillex/common/release.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/engine_input.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/largeostrel/src/utility.hpp"

namespace largeostrel {

// Releases the preprocessing table when loading is left, however it is left, so that it
// holds no memory between calls.
struct LargeOstrel::LoadingTables {
  quillex::ItemSupport& first_pass;
  explicit LoadingTables(quillex::ItemSupport& table) : first_pass(table) { first_pass.clear(); }
  ~LoadingTables() { first_pass.clear(); }
};

namespace {

// The threshold keeps its fraction; it is at least 1 so that a minsup of 0 does not let
// candidates without any occurrence grow forever.
double compute_theta(std::uint64_t n, double thresh) {
  double t = thresh < 1 ? std::ceil(static_cast<double>(n) * thresh) : thresh;
  return t < 1 ? 1.0 : t;
}

}  // namespace

// Closes the codes appended to `items` since the last sequence as the next sequence.
void LargeOstrel::close_sequence() {
  const std::uint32_t n = items.open_length();
  items.end_sequence();
  ++N;
  E += n;
  if (n > M) M = n;
}

bool LargeOstrel::Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  time_guard.start(start_time, time_limit);
  LoadingTables tables(first_pass);
  if (pre_pro) {
    if (!Preprocess(items_file, thresh)) return false;
    if (b_disp) {
      std::printf("\nPreprocess done in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
    }
    kk = quillex::process_ticks();
    if (engine.arrays != nullptr && engine.arrays->owned != nullptr) {
      Load_items_taken(*engine.arrays->owned);
    } else {
      Load_items_pre(items_file);
    }
    N = items.size();
  } else {
    if (!Load_items(items_file)) return false;
    theta = compute_theta(N, thresh);
  }
  quillex::number_items(items, DFS, item_of, [this](std::uint64_t freq) { return frequent(freq); });
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n", give_time(quillex::process_ticks() - kk));
    std::printf("Found %llu sequence, with max line len %u, and %u items, and %llu enteries\n",
                static_cast<unsigned long long>(N), M, L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool LargeOstrel::Load_items(const std::string& inst) {
  quillex::LineReader reader;
  if (!quillex::open_input(reader, inst, engine)) {
    quillex::print_missing(inst);
    return false;
  }
  quillex::reserve_input(items, inst, engine);
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    std::uint32_t largest = L;
    reader.for_each_code([&](int code) {
      largest = std::max(largest, static_cast<std::uint32_t>(std::abs(code)));
      items.push(code);
    });
    L = largest;
    close_sequence();  // a blank line is an empty sequence
  }
  return true;
}

bool LargeOstrel::Preprocess(const std::string& inst, double thresh) {
  N = 0;
  L = 0;
  if (engine.arrays != nullptr) {
    // Every sequence counts, an empty one too.
    quillex::CodeLog log;
    const quillex::ArrayFirstPass<0> pass(*engine.arrays, engine.arrays->threads, engine.control, first_pass, log,
                                          false);
    engine.lines += pass.lines;
    N = pass.sequences;
    L = pass.largest;
    return Reduce_items(thresh);
  }
  quillex::LineReader reader;
  if (!quillex::open_input(reader, inst, engine)) {
    quillex::print_missing(inst);
    return false;
  }
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (engine.on) engine.count_line(reader.tokens_left());
    ++N;  // every line read counts, blank ones included
    std::uint32_t largest = L;
    reader.for_each_code([&](int code) {
      const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
      largest = std::max(largest, item);
      first_pass.count(item, N);
    });
    L = largest;
  }
  return Reduce_items(thresh);
}

bool LargeOstrel::Reduce_items(double thresh) {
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

void LargeOstrel::Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!quillex::open_input(reader, inst, engine)) return;
  quillex::reserve_input(items, inst, engine);
  for (std::uint64_t line = 0; reader.next_line(); ++line) {
    if (reader.check_due() && time_up()) break;
    quillex::KeptCodes keep;
    reader.for_each_code([&](int code) {
      const int out = kept_code(keep, code);
      if (out != 0) items.push(out);
    });
    if (items.open_length() != 0) {
      close_sequence();
    } else if (engine.on) {  // a line that keeps no item stores nothing
      engine.dropped_sequences.add(line);
    }
  }
}

void LargeOstrel::Load_items_taken(quillex::OwnedSequences& input) {
  items.adopt(std::move(input.codes), std::move(input.offsets));
  if (engine.arrays->threads > 1) {
    // The same rewrite, of ranges of the sequences in several threads, each with its own
    // totals (apart, so that their threads do not share a cache line).
    struct alignas(64) Totals {
      std::uint64_t codes = 0;
      std::uint32_t longest = 0;
      bool stopped = false;
    };
    std::vector<Totals> totals(engine.arrays->threads);
    items.compact_each_in_parts(totals.size(), [&](std::size_t part, std::size_t s, const int* in, std::size_t n,
                                                   int* out) -> std::size_t {
      Totals& t = totals[part];
      if (s % 1024 == 0 && !t.stopped) t.stopped = engine.cancelled();
      if (t.stopped) return 0;
      quillex::KeptCodes keep;
      std::size_t w = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (quillex::stop_due(k, engine.control)) break;  // a huge sequence, stopped
        const int kept = kept_code(keep, in[k]);  // in[k] is read before out[w <= k] is written
        if (kept != 0) out[w++] = kept;
      }
      t.codes += w;
      if (w > t.longest) t.longest = static_cast<std::uint32_t>(w);
      return w;
    }, [this](std::size_t s) { engine.dropped_sequences.add(s); });
    for (const Totals& t : totals) {
      E += t.codes;
      M = std::max(M, t.longest);
    }
    return;
  }
  bool stopped = false;
  items.compact_each([&](std::size_t s, const int* in, std::size_t n, int* out) -> std::size_t {
    if (s % 1024 == 0 && !stopped) stopped = time_up();
    if (stopped) return 0;
    quillex::KeptCodes keep;
    std::size_t w = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (quillex::stop_due(k, engine.control)) break;  // a huge sequence, stopped
      const int kept = kept_code(keep, in[k]);  // in[k] is read before out[w <= k] is written
      if (kept != 0) out[w++] = kept;
    }
    E += w;
    if (w > M) M = static_cast<std::uint32_t>(w);
    return w;
  }, [this](std::size_t s) { engine.dropped_sequences.add(s); });
}

void LargeOstrel::Load_py(std::vector<std::vector<int>>&& data, double thresh) {
  time_guard.start(start_time, time_limit);  // for the miner's checks
  LoadingTables tables(first_pass);
  std::size_t total = 0;
  for (const std::vector<int>& seq : data) total += seq.size();
  items.reserve(total);
  for (std::vector<int>& seq : data) {
    for (int code : seq) {
      if (quillex::is_bad_code(code)) quillex::throw_bad_code(code);
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
    }
    items.append(seq.data(), seq.size());
    quillex::release(seq);  // the copy takes its place
    close_sequence();
  }
  quillex::release(data);
  theta = compute_theta(N, thresh);
  quillex::number_items(items, DFS, item_of, [this](std::uint64_t freq) { return frequent(freq); });
}

namespace {

// The engine's settings for LargeOstrel and what it reports of a loaded database.
struct EngineHooks {
  static void prepare(LargeOstrel& o) {
    o.time_limit = UINT32_MAX;
    o.start_time = quillex::process_ticks();
  }
  static void loaded(LargeOstrel&) {}
  static std::vector<std::pair<int, std::uint64_t>> frequent_items(const LargeOstrel& o) {
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const Pattern& p : o.roots) {
      if (o.frequent(p.freq)) {
        found.emplace_back(o.engine.input_of(o.item_of[static_cast<std::size_t>(-p.seq[0]) - 1]), p.freq);
      }
    }
    return found;
  }
  static void search(const LargeOstrel& o, quillex::EngineRun& run) { quillex::search_instance(o, run); }
  static constexpr bool kSequenceIds = true;
};

}  // namespace

std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, const quillex::SequenceArrays* arrays,
                                                       double min_count, const quillex::RunControl& control) {
  return quillex::load_engine_database<LargeOstrel, EngineHooks>(path, arrays, min_count, control);
}

}  // namespace largeostrel
