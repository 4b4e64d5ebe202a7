// LargeOstrel variant: the sequence database, its loaders (file and list input) and the
// engine's loaded database.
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

#include "quillex/prefix/flat_db.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/kept_codes.hpp"
#include "quillex/common/notices.hpp"
#include "quillex/common/release.hpp"
#include "quillex/common/threshold.hpp"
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
    Load_items_pre(items_file);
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
  if (!reader.open(inst)) {
    quillex::print_missing(inst);
    return false;
  }
  items.reserve_for_file(inst);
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

void LargeOstrel::Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return;
  items.reserve_for_file(inst);
  while (reader.next_line()) {
    if (reader.check_due() && time_up()) break;
    quillex::KeptCodes keep;
    reader.for_each_code([&](int code) {
      const std::uint32_t idx = first_pass.find(static_cast<std::uint32_t>(std::abs(code)));
      // An item the first pass did not see (idx 0) counts as dropped.
      const int out = keep.map(code, idx == 0 ? -1 : item_dic[idx - 1]);
      if (out != 0) items.push(out);
    });
    if (items.open_length() != 0) close_sequence();  // a line that keeps no item stores nothing
  }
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

// A database loaded for the engine. The loading instance keeps it; every search is an
// instance of its own on the same data, which it only reads.
class LoadedLargeOstrel final : public quillex::LoadedDatabase {
 public:
  LoadedLargeOstrel(const std::string& path, double min_count, const quillex::RunControl& control) {
    LargeOstrel& o = loaded_;
    o.engine.on = true;
    o.engine.control = &control;
    o.time_limit = UINT32_MAX;
    o.pre_pro = true;
    o.b_disp = false;
    o.b_write = false;
    o.out_file.clear();
    o.start_time = quillex::process_ticks();
    if (!o.Load_instance(path, min_count)) {
      throw quillex::FileError(path + ": " + std::strerror(EIO), path, EIO);
    }
    o.engine.control = nullptr;  // each search brings its own
    n_sequences_ = o.engine.lines;
    complete_ = !control.cancelled();
  }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    const LargeOstrel& o = loaded_;
    std::vector<std::pair<int, std::uint64_t>> found;
    for (const Pattern& p : o.roots) {
      if (o.frequent(p.freq)) {
        found.emplace_back(o.engine.input_of(o.item_of[static_cast<std::size_t>(-p.seq[0]) - 1]), p.freq);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  void mine(quillex::EngineRun& search) const override {
    LargeOstrel run(loaded_, search);
    run.Freq_miner();
    search.sink = std::move(run.engine.sink);
    search.complete = run.engine.complete;
  }

 private:
  LargeOstrel loaded_;
};

}  // namespace

std::unique_ptr<quillex::LoadedDatabase> load_database(const std::string& path, double min_count,
                                                       const quillex::RunControl& control) {
  return std::make_unique<LoadedLargeOstrel>(path, min_count, control);
}

}  // namespace largeostrel
