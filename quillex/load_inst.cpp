// Ostrel variant: the sequence database and its loaders.
#include "quillex/load_inst.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/utility.hpp"

std::vector<std::vector<int>> items;
std::vector<Pattern> DFS;
std::vector<int> item_dic;
std::unordered_map<std::string, int> item_map;

namespace {

// Per item, 1 + the id of the last sequence in which its first occurrence was recorded;
// replaces a bit vector cleared for every sequence.
std::vector<std::uint64_t> seen_in;

std::uint64_t compute_theta(std::uint64_t n, double thresh) {
  if (thresh < 1) return static_cast<std::uint64_t>(std::ceil(static_cast<double>(n) * thresh));
  return static_cast<std::uint64_t>(thresh);
}

void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

// Code of a dictionary token: the text's code, or a new one for a text not seen before.
int dictionary_code(std::string_view tok, std::string& key) {
  key.assign(tok.data(), tok.size());
  auto it = item_map.find(key);
  if (it != item_map.end()) return it->second;
  int code = static_cast<int>(++L);
  item_map.emplace(key, code);
  return code;
}

void grow_dfs() {
  while (DFS.size() < L) DFS.emplace_back(-static_cast<int>(DFS.size() + 1));
  if (seen_in.size() < L) seen_in.resize(L, 0);
}

// Appends a decoded sequence to `items` and records each item's first position in `DFS`.
void store_sequence(std::vector<int>& seq) {
  std::uint32_t id = static_cast<std::uint32_t>(items.size());
  for (std::uint32_t i = 0; i < seq.size(); ++i) {
    std::uint32_t a = static_cast<std::uint32_t>(std::abs(seq[i])) - 1;
    if (seen_in[a] != id + 1u) {
      seen_in[a] = id + 1u;
      Pattern& p = DFS[a];
      p.seq_ID.push_back(id);
      p.str_pnt.push_back(i);
      ++p.freq;
    }
  }
  ++N;
  E += seq.size();
  if (seq.size() > M) M = static_cast<std::uint32_t>(seq.size());
  items.push_back(seq);
}

}  // namespace

bool Load_instance(const std::string& items_file, double thresh) {
  std::int64_t kk = quillex::process_ticks();
  item_map.clear();
  time_guard.start(start_time, time_limit);
  if (pre_pro) {
    if (!Preprocess(items_file, thresh)) return false;
    if (b_disp) {
      std::printf("\nPreprocess done in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
    }
    std::vector<Pattern>().swap(DFS);
    DFS.reserve(L);
    seen_in.assign(L, 0);
    for (std::uint32_t k = 0; k < L; ++k) DFS.emplace_back(-static_cast<int>(k + 1));
    kk = quillex::process_ticks();
    Load_items_pre(items_file);
    N = items.size();
  } else {
    seen_in.clear();
    if (!Load_items(items_file)) return false;
    theta = compute_theta(N, thresh);
  }
  std::vector<std::uint64_t>().swap(seen_in);
  // A threshold of 0 would let candidates with no occurrence grow forever.
  if (theta < 1) theta = 1;
  if (b_disp) {
    std::printf("\nMDD Database built in %g seconds\n\n", give_time(quillex::process_ticks() - kk));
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
  std::string key;
  std::vector<int> seq;
  while (reader.next(line)) {
    if (time_up()) break;
    seq.clear();
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      int code = use_dic ? dictionary_code(tok, key) : quillex::read_code(tok);
      std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
      grow_dfs();
      seq.push_back(code);
    }
    if (seq.empty()) continue;
    store_sequence(seq);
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
  std::vector<std::uint32_t> freq;
  std::vector<std::uint64_t> counted;
  std::string_view line, tok;
  std::string key;
  std::vector<int> codes;
  while (reader.next(line)) {
    if (time_up()) break;
    codes.clear();
    bool any_token = false;
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      any_token = true;
      int code;
      if (use_dic) {
        code = dictionary_code(tok, key);
      } else if (!quillex::try_read_code(tok, code)) {
        continue;  // the first pass skips what it cannot read
      }
      std::uint32_t a = static_cast<std::uint32_t>(std::abs(code));
      if (a > L) L = a;
      codes.push_back(code);
    }
    if (!any_token) continue;
    ++N;
    if (freq.size() < L) {
      freq.resize(L, 0);
      counted.resize(L, 0);
    }
    for (int code : codes) {
      std::uint32_t idx = static_cast<std::uint32_t>(std::abs(code)) - 1;
      if (counted[idx] != N) {
        ++freq[idx];
        counted[idx] = N;
      }
    }
  }
  theta = compute_theta(N, thresh);
  std::uint64_t keep_from = theta < 1 ? 1 : theta;
  item_dic.assign(L, -1);
  std::uint32_t real_L = 0;
  for (std::uint32_t i = 0; i < L; ++i) {
    if (freq[i] >= keep_from) item_dic[i] = static_cast<int>(++real_L);
  }
  if (b_disp) {
    std::printf("Original number of items: %u Reduced to: %u\n", L, real_L);
    std::fflush(stdout);
  }
  L = real_L;
  N = 0;
  return true;
}

void Load_items_pre(const std::string& inst) {
  quillex::LineReader reader;
  if (!reader.open(inst)) return;
  std::string_view line, tok;
  std::string key;
  std::vector<int> seq;
  while (reader.next(line)) {
    if (time_up()) break;
    seq.clear();
    bool sgn = false;
    for (quillex::TokenCursor cur(line); cur.next(tok);) {
      int code;
      if (use_dic) {
        key.assign(tok.data(), tok.size());
        auto it = item_map.find(key);
        if (it == item_map.end()) continue;
        code = it->second;
      } else {
        code = quillex::read_code(tok);
      }
      std::uint32_t idx = static_cast<std::uint32_t>(std::abs(code)) - 1;
      if (idx >= item_dic.size()) continue;
      int kept = item_dic[idx];
      if (kept == -1) {
        if (code < 0) sgn = true;
        continue;
      }
      int out = code < 0 ? -kept : kept;
      if (sgn && out > 0) out = -out;
      seq.push_back(out);
      sgn = false;
    }
    if (!seq.empty()) store_sequence(seq);
  }
}
