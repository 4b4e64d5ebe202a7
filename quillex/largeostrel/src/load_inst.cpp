// LargeOstrel variant: the sequence database and its loaders (file and list input).
#include "quillex/largeostrel/src/load_inst.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/largeostrel/src/utility.hpp"

namespace largeostrel {

std::vector<std::vector<int>> items;
std::vector<Pattern> DFS;
std::vector<int> item_dic;

namespace {

// Per item, 1 + the id of the last sequence in which its first occurrence was recorded;
// replaces a bit set cleared for every line.
std::vector<std::uint64_t> seen_in;

// Releases `seen_in` when a loader is left, however it is left, so that it holds no memory
// between calls.
struct SeenTable {
  SeenTable() { seen_in.clear(); }
  ~SeenTable() { std::vector<std::uint64_t>().swap(seen_in); }
};

// The threshold keeps its fraction; it is at least 1 so that a minsup of 0 does not let
// candidates without any occurrence grow forever.
double compute_theta(std::uint64_t n, double thresh) {
  double t = thresh < 1 ? std::ceil(static_cast<double>(n) * thresh) : thresh;
  return t < 1 ? 1.0 : t;
}

void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

// Makes `DFS` hold exactly `count` fresh 1-item patterns, reserved once.
void fresh_dfs(std::uint32_t count) {
  std::vector<Pattern>().swap(DFS);
  DFS.reserve(count);
  for (std::uint32_t k = 0; k < count; ++k) DFS.emplace_back(-static_cast<int>(k + 1));
  seen_in.assign(count, 0);
}

// Records the first occurrence of item |code| in sequence `id`, at position `pos`.
inline void record(int code, std::uint64_t id, std::uint32_t pos) {
  const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code)) - 1;
  if (seen_in[a] == id + 1) return;
  seen_in[a] = id + 1;
  Pattern& p = DFS[a];
  p.seq_ID.push_back(id);
  p.str_pnt.push_back(pos);
  ++p.freq;
}

void note_length(std::size_t len) {
  E += len;
  if (len > M) M = static_cast<std::uint32_t>(len);
}

// Appends a decoded line to `items`, allocated to its exact size so that consecutive
// sequences lie close together for the miner's scans, and records its first occurrences.
void store_sequence(const std::vector<int>& seq) {
  const std::uint64_t id = items.size();
  items.emplace_back(seq.begin(), seq.end());
  for (std::uint32_t i = 0; i < seq.size(); ++i) record(seq[i], id, i);
  ++N;
  note_length(seq.size());
}

}  // namespace

bool Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  time_guard.start(start_time, time_limit);
  SeenTable seen;
  if (pre_pro) {
    if (!Preprocess(items_file, thresh)) return false;
    if (b_disp) {
      std::printf("\nPreprocess done in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
    }
    fresh_dfs(L);
    kk = quillex::process_ticks();
    Load_items_pre(items_file);
    N = items.size();
  } else {
    if (!Load_items(items_file)) return false;
    theta = compute_theta(N, thresh);
  }
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n", give_time(quillex::process_ticks() - kk));
    std::printf("Found %llu sequence, with max line len %u, and %u items, and %llu enteries\n",
                static_cast<unsigned long long>(N), M, L, static_cast<unsigned long long>(E));
  }
  return true;
}

bool Load_items(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) {
    print_missing(inst);
    return false;
  }
  std::string_view line, tok;
  std::vector<int> seq;
  while (reader.next(line)) {
    if (time_up()) break;
    seq.clear();
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      const int code = quillex::read_code(tok);
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) {
        L = a;
        while (DFS.size() < L) DFS.emplace_back(-static_cast<int>(DFS.size() + 1));
        seen_in.resize(L, 0);
      }
      seq.push_back(code);
    }
    store_sequence(seq);  // a blank line is an empty sequence
  }
  return true;
}

bool Preprocess(const std::string& inst, double thresh) {
  N = 0;
  L = 0;
  quillex::LineReader reader;
  if (!reader.open(inst)) {
    print_missing(inst);
    return false;
  }
  std::vector<std::uint64_t> freq;
  std::vector<std::uint64_t> counted;
  std::string_view line, tok;
  std::vector<int> codes;
  while (reader.next(line)) {
    if (time_up()) break;
    ++N;  // every line read counts, blank ones included
    codes.clear();
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      const int code = quillex::read_code(tok);
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
      codes.push_back(code);
    }
    if (freq.size() < L) {
      freq.resize(L, 0);
      counted.resize(L, 0);
    }
    for (int code : codes) {
      const std::uint32_t idx = static_cast<std::uint32_t>(std::abs(code)) - 1;
      if (counted[idx] != N) {
        ++freq[idx];
        counted[idx] = N;
      }
    }
  }
  theta = compute_theta(N, thresh);
  item_dic.assign(L, -1);
  std::uint32_t real_L = 0;
  for (std::uint32_t i = 0; i < L; ++i) {
    if (frequent(freq[i])) item_dic[i] = static_cast<int>(++real_L);
  }
  if (b_disp) std::printf("Original number of items: %u  Reduced to: %u\n", L, real_L);
  L = real_L;
  N = 0;
  return true;
}

void Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return;
  std::string_view line, tok;
  std::vector<int> seq;
  while (reader.next(line)) {
    if (time_up()) break;
    seq.clear();
    bool sgn = false;  // a dropped item opened an itemset: the next kept item opens it instead
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      const int code = quillex::read_code(tok);
      const std::size_t idx = static_cast<std::uint32_t>(std::abs(code)) - 1;
      const int kept = idx < item_dic.size() ? item_dic[idx] : -1;
      if (kept == -1) {
        if (code < 0) sgn = true;
        continue;
      }
      int out = code < 0 ? -kept : kept;
      if (sgn && out > 0) out = -out;
      sgn = false;
      seq.push_back(out);
    }
    if (!seq.empty()) store_sequence(seq);  // a line that keeps no item stores nothing
  }
}

void Load_py(std::vector<std::vector<int>>&& data, double thresh) {
  time_guard.start(start_time, time_limit);  // for the miner's checks
  SeenTable seen;
  items = std::move(data);
  N = items.size();
  for (const auto& seq : items) {
    for (int code : seq) {
      if (quillex::is_bad_code(code)) quillex::throw_bad_code(code);
      const std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
    }
    note_length(seq.size());
  }
  theta = compute_theta(N, thresh);
  fresh_dfs(L);
  for (std::uint64_t s = 0; s < items.size(); ++s) {
    const std::vector<int>& seq = items[s];
    for (std::uint32_t i = 0; i < seq.size(); ++i) record(seq[i], s, i);
  }
}

}  // namespace largeostrel
