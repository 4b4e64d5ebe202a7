// Ostrel variant: the sequence database, its loaders and the engine's hooks.
#include "quillex/load_inst.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "quillex/common/array_first_pass.hpp"
#include "quillex/common/code_log.hpp"
#include "quillex/common/dictionary.hpp"
#include "quillex/common/engine_database.hpp"
#include "quillex/prefix/flat_db.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/engine_input.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/mapped_sequences.hpp"
#include "quillex/common/threshold.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/utility.hpp"

namespace ostrel {

// Releases the preprocessing table when loading is left, however it is left, so that it
// holds no memory between calls.
struct Ostrel::LoadingTables {
  quillex::ItemSupport& first_pass;
  // Clearing on entry as well means the counts of a load start from an empty table, whatever was
  // in it before.
  explicit LoadingTables(quillex::ItemSupport& table) : first_pass(table) { first_pass.clear(); }
  ~LoadingTables() { first_pass.clear(); }
};

namespace {

void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

}  // namespace

// Closes the codes appended to `items` since the last sequence as the next sequence; a line
// that left none stores nothing.
void Ostrel::close_sequence() {
  // Returning before N moves keeps N in step with the sequences stored, so blank lines, and lines
  // whose items were all dropped, get no sequence id.
  const std::uint32_t n = items.open_length();
  if (n == 0) return;
  items.end_sequence();
  ++N;
  E += n;
  if (n > M) M = n;
}

// With pre_pro the input is read twice: Preprocess counts the items and fixes theta, then
// Load_items_pre stores only the kept ones. Otherwise Load_items stores everything in one read and
// theta follows from the sequences stored. False means that the input could not be opened; a load
// cut short by the time limit still returns true with what was read so far.
bool Ostrel::Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  item_map.clear();
  item_of.clear();
  // Lives until the function returns, because Load_items_pre still looks items up in first_pass
  // after Preprocess has filled it.
  LoadingTables tables(first_pass);
  time_guard.start(start_time, time_limit);
  if (pre_pro) {
    if (!Preprocess(items_file, thresh)) return false;
    if (b_disp) {
      std::printf("\nPreprocess done in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
    }
    // Restarts the clock so that the build time printed below leaves out the preprocessing.
    kk = quillex::process_ticks();
    Load_items_pre(items_file);
    N = items.size();
  } else {
    if (!Load_items(items_file)) return false;
    theta = quillex::support_threshold(N, thresh);
  }
  // A threshold of 0 would let candidates with no occurrence grow forever.
  if (theta < 1) theta = 1;
  // The lambda reads theta when it is called, so theta must have its final value, at least 1, by
  // this point.
  quillex::number_items(items, DFS, item_of, [this](std::uint64_t freq) { return freq >= theta; });
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
    std::printf("Found %llu sequence, with max line len %u, and %u items, and %llu enteries\n",
                static_cast<unsigned long long>(N), M, L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool Ostrel::Load_items(const std::string& inst) {
  quillex::LineReader reader;
  if (!quillex::open_input(reader, inst, engine)) {
    print_missing(inst);
    return false;
  }
  quillex::reserve_input(items, inst, engine);
  std::vector<int> seq;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (use_dic) {
      item_map.code_line(reader.line(), seq);
      L = item_map.size();
      items.append(seq.data(), seq.size());
    } else {
      // Codes are signed, so the magnitude is what counts: with L at 5, a line holding -3 and -12
      // raises it to 12. In this mode L is the largest code met, not the number of distinct items.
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

// First pass: counts items into first_pass without storing any sequence, then has Reduce_items
// choose the ones to keep. Arrays, when present, are used instead of the file.
bool Ostrel::Preprocess(const std::string& inst, double thresh) {
  N = 0;
  L = 0;
  if (engine.arrays != nullptr) {
    // Every token of the arrays is readable; a sequence without codes is a blank line.
    quillex::CodeLog log;
    const quillex::ArrayFirstPass<0> pass(*engine.arrays, engine.arrays->threads, engine.control, first_pass, log,
                                          false);
    engine.lines += pass.lines;
    N = pass.lines;
    L = pass.largest;
    return Reduce_items(thresh);
  }
  quillex::LineReader reader;
  if (!quillex::open_input(reader, inst, engine)) {
    print_missing(inst);
    return false;
  }
  std::vector<int> codes;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (engine.on) engine.count_line(reader.tokens_left());
    if (use_dic) {
      item_map.code_line(reader.line(), codes);
      L = item_map.size();
      // N + 1 numbers the current line from 1. N moves only after the whole line, so repeats of an
      // item within it are counted under the same number.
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
  return Reduce_items(thresh);
}

// Turns the counts of the first pass into theta and the new codes. It needs N to still be the
// number of sequences counted, and leaves L as the number of items kept.
bool Ostrel::Reduce_items(double thresh) {
  theta = quillex::support_threshold(N, thresh);
  // theta itself is raised to 1 only later, in Load_instance, so the same floor is applied here
  // and for kept_items below, which keeps the two selections in agreement.
  item_dic = first_pass.renumber(theta < 1 ? 1 : theta);
  if (engine.on) engine.input_item = first_pass.kept_items(theta < 1 ? 1 : theta);
  // Dropped items hold -1, so an item_dic of 1, -1, 2 gives 2.
  const std::uint32_t real_L =
      static_cast<std::uint32_t>(std::count_if(item_dic.begin(), item_dic.end(), [](int c) { return c > 0; }));
  if (b_disp) {
    std::printf("Original number of items: %u Reduced to: %u\n", L, real_L);
    std::fflush(stdout);
  }
  L = real_L;
  // The second pass counts again from 0 through close_sequence, since sequences left empty by the
  // dropped items are not stored.
  N = 0;
  return true;
}

void Ostrel::Load_items_pre(const std::string& inst) {
  if (engine.arrays != nullptr && engine.arrays->threads > 1) {
    // The codes are mapped in several threads, as the loop below maps them, and stored in
    // order in this one.
    quillex::reserve_input(items, inst, engine);
    // Runs in several threads at once, so it only reads first_pass and item_dic and keeps its own
    // KeptCodes for each sequence. At most one code is written per code read, so n places in `out`
    // are enough.
    const auto map = [this](const int* in, std::size_t n, int* out) {
      quillex::KeptCodes keep;
      std::size_t w = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (quillex::stop_due(k, engine.control)) break;  // a huge sequence, stopped
        const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(in[k])));
        if (idx == 0) continue;  // not seen by the first pass
        // find returns a position counted from 1, leaving 0 for unknown items: position 3 reads
        // item_dic[2].
        const int kept = keep.map(in[k], item_dic[idx - 1]);
        if (kept != 0) out[w++] = kept;
      }
      return w;
    };
    quillex::map_sequences(*engine.arrays, engine.control, map, [this](const int* codes, std::size_t n) {
      items.append(codes, n);
      close_sequence();
    });
    return;
  }
  quillex::LineReader reader;
  if (!quillex::open_last_pass(reader, inst, engine)) return;
  quillex::reserve_input(items, inst, engine);
  std::vector<int> codes;
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    if (use_dic) {
      // Relies on the codes that Preprocess gave the tokens through code_line; first_pass was
      // counted under those same codes.
      item_map.find_line(reader.line(), codes);
    } else {
      codes.clear();
      reader.for_each_code([&](int code) { codes.push_back(code); });
    }
    // Made anew for each line, so nothing carries over from one sequence to the next.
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

namespace {

// The engine's settings for Ostrel and what it reports of a loaded database.
struct EngineHooks {
  // Load_instance hands start_time and time_limit to its time guard, so these values must be set
  // before it runs. With use_dic off, tokens are read as integer codes.
  static void prepare(Ostrel& o) {
    o.time_limit = UINT32_MAX;
    o.use_dic = false;
    o.start_time = quillex::process_ticks();
  }
  static void loaded(Ostrel&) {}
  static std::vector<std::pair<int, std::uint64_t>> frequent_items(const Ostrel& o) {
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const Pattern& p : o.roots) {
      if (p.freq >= o.theta) {
        // Undoes the renumbering in two steps: a root with seq[0] = -3 reads item_of[2], and
        // input_of then turns that code into the item of the input.
        found.emplace_back(o.engine.input_of(o.item_of[static_cast<std::size_t>(-p.seq[0]) - 1]), p.freq);
      }
    }
    return found;
  }
  static void search(const Ostrel& o, quillex::EngineRun& run) { quillex::search_instance(o, run); }
};

}  // namespace

// The hooks are passed as a type with static functions and hold no state of their own. The caller
// owns the database returned.
std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, const quillex::SequenceArrays* arrays,
                                                       double min_count, const quillex::RunControl& control) {
  return quillex::load_engine_database<Ostrel, EngineHooks>(path, arrays, min_count, control);
}

}  // namespace ostrel
