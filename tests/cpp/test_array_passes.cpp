// The passes over arrays split over threads, against the same work done plainly in one:
// the first pass (ArrayFirstPass) against a plain count of the sequences (the items in order
// of first appearance with their supports, the logged codes, kept only while the whole input
// names few items, the items per token position and the line totals), on inputs whose later
// sequences name items the earlier ones do not; the second pass's mapping in batches
// (map_sequences) and the prefix family's compaction in ranges (compact_each_in_parts)
// against one sweep.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quillex/common/array_first_pass.hpp"
#include "quillex/common/code_log.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/mapped_sequences.hpp"
#include "quillex/common/sequence_arrays.hpp"
#include "quillex/prefix/flat_db.hpp"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

constexpr std::size_t kDepths = 4;

struct Db {
  std::vector<std::int32_t> codes;
  std::vector<std::int64_t> offsets{0};
  quillex::SequenceArrays arrays(unsigned threads) const {
    quillex::SequenceArrays a;
    a.codes = codes.data();
    a.n_codes = codes.size();
    a.offsets = offsets.data();
    a.n_sequences = offsets.size() - 1;
    a.threads = threads;
    return a;
  }
};

// `n` sequences of up to `longest` codes; sequence s draws its items from the `pool` item
// numbers starting at 1 + s * shift, each item k written as number(k); about one in eight
// sequences is empty.
template <typename Number>
Db random_db(std::mt19937& rng, std::size_t n, std::size_t longest, std::uint32_t pool, double shift, Number number) {
  Db db;
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t len = rng() % 8 == 0 ? 0 : 1 + rng() % longest;
    const auto first = static_cast<std::uint32_t>(1 + static_cast<double>(s) * shift);
    for (std::size_t k = 0; k < len; ++k) {
      const auto code = static_cast<std::int32_t>(number(first + rng() % pool));
      db.codes.push_back(k == 0 || rng() % 3 == 0 ? -code : code);
    }
    db.offsets.push_back(static_cast<std::int64_t>(db.codes.size()));
  }
  return db;
}

// What the pass gives, in item numbers rather than indices.
struct Seen {
  std::vector<std::pair<std::uint32_t, std::uint64_t>> items;  // by index: item, support
  bool logged = false;
  std::vector<std::vector<std::pair<std::uint32_t, bool>>> log;  // per logged line: item, negative
  std::vector<std::vector<std::uint32_t>> at;                    // per depth: items, sorted
  std::uint64_t sequences = 0, lines = 0, codes = 0;
  std::uint32_t longest = 0, largest = 0;
  int all_codes = -1;
  std::array<std::uint64_t, kDepths + 1> by_length{};

  bool operator==(const Seen& o) const {
    return items == o.items && logged == o.logged && log == o.log && at == o.at && sequences == o.sequences &&
           lines == o.lines && codes == o.codes && longest == o.longest && largest == o.largest &&
           all_codes == o.all_codes && by_length == o.by_length;
  }
};

Seen run_pass(const Db& db, unsigned threads, const quillex::RunControl* control = nullptr) {
  quillex::ItemSupport support;
  quillex::CodeLog log;
  const quillex::SequenceArrays a = db.arrays(threads);
  const quillex::ArrayFirstPass<kDepths> pass(a, a.threads, control, support, log, true);
  Seen out;
  for (std::uint32_t idx = 0; idx < support.size(); ++idx) out.items.emplace_back(support.item(idx), support.support(idx));
  out.logged = log.on();
  if (log.on()) {
    for (quillex::CodeLog::Cursor cur(log); cur.next_line();) {
      out.log.emplace_back();
      cur.for_each_code([&](std::uint32_t id, bool negative) { out.log.back().emplace_back(support.item(id), negative); });
    }
  }
  for (std::size_t d = 0; d < kDepths; ++d) {
    out.at.emplace_back();
    pass.items_at(d).for_each([&](std::uint64_t i) { out.at.back().push_back(support.item(static_cast<std::uint32_t>(i))); });
    std::sort(out.at.back().begin(), out.at.back().end());
  }
  out.sequences = pass.sequences;
  out.lines = pass.lines;
  out.codes = pass.codes;
  out.longest = pass.longest;
  out.largest = pass.largest;
  out.all_codes = pass.all_codes;
  out.by_length = pass.lines_by_length;
  return out;
}

// The same, counted plainly in one sweep.
Seen plain_count(const Db& db) {
  Seen out;
  std::map<std::uint32_t, std::size_t> index;
  std::vector<std::uint64_t> last;
  std::vector<std::vector<bool>> at(kDepths);
  for (std::size_t s = 0; s + 1 < db.offsets.size(); ++s) {
    const std::size_t n = static_cast<std::size_t>(db.offsets[s + 1] - db.offsets[s]);
    std::vector<std::pair<std::uint32_t, bool>> line;
    for (std::size_t k = 0; k < n; ++k) {
      const std::int32_t code = db.codes[static_cast<std::size_t>(db.offsets[s]) + k];
      const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
      auto found = index.emplace(item, out.items.size());
      if (found.second) {
        out.items.emplace_back(item, 0);
        last.push_back(0);
      }
      const std::size_t idx = found.first->second;
      if (last[idx] != s + 1) ++out.items[idx].second;
      last[idx] = s + 1;
      if (k < kDepths) {
        at[k].resize(std::max(at[k].size(), idx + 1));
        at[k][idx] = true;
      }
      line.emplace_back(item, code < 0);
      out.all_codes &= code;
      out.largest = std::max(out.largest, item);
    }
    if (n != 0) out.log.push_back(line);
    ++out.sequences;
    out.lines += n != 0;
    out.codes += n;
    out.longest = std::max(out.longest, static_cast<std::uint32_t>(n));
    ++out.by_length[std::min(n, kDepths)];
  }
  out.logged = out.items.size() <= quillex::CodeLog::kMaxId + 1;
  if (!out.logged) out.log.clear();
  for (std::size_t d = 0; d < kDepths; ++d) {
    out.at.emplace_back();
    for (std::size_t idx = 0; idx < at[d].size(); ++idx) {
      if (at[d][idx]) out.at.back().push_back(out.items[idx].first);
    }
    std::sort(out.at.back().begin(), out.at.back().end());
  }
  return out;
}

void test_against_plain_count() {
  std::mt19937 rng(11);
  const auto same = [](std::uint32_t k) { return k; };
  const auto large = [](std::uint32_t k) { return 4000000 + 40009 * k; };  // beyond the direct table too
  // Direct in the first range's table, hashed in the extra ranges' smaller ones.
  const auto middle = [](std::uint32_t k) { return 60000 + 37 * k; };
  struct Case {
    const char* id;
    Db db;
  };
  const Case cases[] = {
      {"no sequence", Db{}},
      {"empty sequences only", Db{{}, {0, 0, 0, 0}}},
      {"one sequence", random_db(rng, 1, 6, 5, 0, same)},
      // Logged together: at most 64 items in all, the later ranges' first seen late.
      {"few items, new ones late", random_db(rng, 300, 7, 20, 0.12, same)},
      // Each range few enough to log, all of them too many: the log is given up.
      {"few items per range", random_db(rng, 400, 5, 30, 0.15, same)},
      {"many large items", random_db(rng, 3000, 12, 500, 2.5, large)},
      {"items across the extra ranges' direct limit", random_db(rng, 3000, 12, 400, 0.3, middle)},
  };
  for (const Case& c : cases) {
    const Seen want = plain_count(c.db);
    for (unsigned threads : {1u, 2u, 3u, 5u, 64u}) {
      check(run_pass(c.db, threads) == want, std::string(c.id) + ", " + std::to_string(threads) + " threads");
    }
  }
}

void test_cancelled() {
  std::mt19937 rng(5);
  const Db db = random_db(rng, 5000, 6, 100, 0.5, [](std::uint32_t k) { return k; });
  quillex::RunControl control;
  control.cancel();
  for (unsigned threads : {1u, 3u}) {
    check(run_pass(db, threads, &control).sequences == 0, "a cancelled pass reads nothing, " + std::to_string(threads) + " threads");
  }
}

// Keeps the codes of odd items, negated when the item is a multiple of 3: a sequence may
// lose every code.
std::size_t odd_items(const int* in, std::size_t n, int* out) {
  std::size_t w = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (in[k] % 2 != 0) out[w++] = in[k] % 3 == 0 ? -in[k] : in[k];
  }
  return w;
}

// The sequences of `db` through odd_items, one sweep.
std::vector<std::vector<int>> mapped_plainly(const Db& db) {
  std::vector<std::vector<int>> out;
  for (std::size_t s = 0; s + 1 < db.offsets.size(); ++s) {
    const std::size_t n = static_cast<std::size_t>(db.offsets[s + 1] - db.offsets[s]);
    std::vector<int> seq(n);
    seq.resize(odd_items(db.codes.data() + db.offsets[s], n, seq.data()));
    out.push_back(seq);
  }
  return out;
}

void test_map_sequences() {
  std::mt19937 rng(3);
  const Db dbs[] = {Db{}, Db{{}, {0, 0, 0}}, random_db(rng, 1, 9, 20, 0, [](std::uint32_t k) { return k; }),
                    random_db(rng, 700, 9, 50, 0.1, [](std::uint32_t k) { return k; })};
  for (const Db& db : dbs) {
    const std::vector<std::vector<int>> want = mapped_plainly(db);
    // Batches of one sequence, of a few, and all at once.
    for (std::int64_t batch : {std::int64_t{1}, std::int64_t{40}, quillex::kMappedBatchCodes}) {
      for (unsigned threads : {1u, 2u, 3u, 7u}) {
        std::vector<std::vector<int>> got;
        quillex::map_sequences(db.arrays(threads), nullptr, odd_items,
                               [&](const int* codes, std::size_t n) { got.emplace_back(codes, codes + n); }, batch);
        check(got == want, std::to_string(db.offsets.size() - 1) + " sequences mapped in batches of " +
                               std::to_string(batch) + " codes, " + std::to_string(threads) + " threads");
      }
    }
  }
}

void test_compact_in_parts() {
  std::mt19937 rng(4);
  for (std::size_t n : {0, 1, 2, 5, 600}) {
    const Db db = random_db(rng, n, 9, 50, 0.1, [](std::uint32_t k) { return k; });
    const auto fill = [&](quillex::FlatDb& flat) {
      std::vector<int> codes(db.codes.begin(), db.codes.end());
      std::vector<std::size_t> starts(db.offsets.begin(), db.offsets.end());
      flat.adopt(std::move(codes), std::move(starts));
    };
    const auto contents = [](const quillex::FlatDb& flat) {
      std::vector<std::vector<int>> out;
      for (std::size_t s = 0; s < flat.size(); ++s) out.emplace_back(flat.data(s), flat.data(s) + flat.length(s));
      return out;
    };
    quillex::FlatDb one;
    fill(one);
    std::vector<std::size_t> dropped_one;
    one.compact_each([](std::size_t, const int* in, std::size_t k, int* out) { return odd_items(in, k, out); },
                     [&](std::size_t s) { dropped_one.push_back(s); });
    for (std::size_t parts : {1, 2, 3, 8}) {
      quillex::FlatDb split;
      fill(split);
      std::vector<std::size_t> seen(n, 0);
      std::vector<std::size_t> dropped;
      split.compact_each_in_parts(
          parts,
          [&](std::size_t, std::size_t s, const int* in, std::size_t k, int* out) {
            ++seen[s];
            return odd_items(in, k, out);
          },
          [&](std::size_t s) { dropped.push_back(s); });
      check(contents(split) == contents(one) && std::all_of(seen.begin(), seen.end(), [](std::size_t c) { return c == 1; }),
            std::to_string(n) + " sequences compacted in " + std::to_string(parts) + " parts");
      check(dropped == dropped_one && dropped.size() + split.size() == n,
            std::to_string(n) + " sequences compacted in " + std::to_string(parts) + " parts: the dropped ones");
    }
  }
}

}  // namespace

int main() {
  test_against_plain_count();
  test_cancelled();
  test_map_sequences();
  test_compact_in_parts();
  if (failures != 0) {
    std::fprintf(stderr, "%d failure(s)\n", failures);
    return 1;
  }
  std::puts("ok");
  return 0;
}
