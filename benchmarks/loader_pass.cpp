// The loaders' pass over a file against a plain reader, in one run: processor time and
// MB/s (file bytes over pass time) of
//   plain   std::getline per line and strtol per token into vectors (the reference),
//   decode  the loaders' reading and decoding (LineReader, TokenCursor::next_code) into one
//           flat vector of codes,
//   count   the first pass of the preprocessing loaders: decoding plus per-line item support.
// Each is run --repeat times (5), interleaved; medians are printed.
//
// Build from the repository root, then run on a file:
//   g++ -O2 -std=c++17 -I. benchmarks/loader_pass.cpp quillex/common/line_reader.cpp
//       quillex/common/tokens.cpp quillex/common/item_support.cpp quillex/common/item_index.cpp
//       -o /tmp/loader_pass
//   /tmp/loader_pass FILE [--repeat 5]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "quillex/common/item_support.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

std::size_t plain(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::vector<int>> db;
  std::size_t tokens = 0;
  while (std::getline(in, line)) {
    std::vector<int> seq;
    const char* p = line.c_str();
    char* end;
    for (long v = std::strtol(p, &end, 10); end != p; v = std::strtol(p, &end, 10)) {
      seq.push_back(static_cast<int>(v));
      p = end;
    }
    tokens += seq.size();
    if (!seq.empty()) db.push_back(std::move(seq));
  }
  return tokens;
}

std::size_t decode(const char* path) {
  quillex::LineReader reader;
  if (!reader.open(path)) std::exit(1);
  std::vector<int> codes;
  std::string_view line;
  int code;
  while (reader.next(line)) {
    for (quillex::TokenCursor cur(line); cur.next_code(code);) codes.push_back(code);
  }
  return codes.size();
}

std::size_t count(const char* path) {
  quillex::LineReader reader;
  if (!reader.open(path)) std::exit(1);
  quillex::ItemSupport support;
  std::string_view line;
  std::uint64_t n = 0;
  std::size_t tokens = 0;
  int code;
  while (reader.next(line)) {
    ++n;
    for (quillex::TokenCursor cur(line); cur.next_code(code);) {
      support.count(static_cast<std::uint32_t>(std::abs(code)), n);
      ++tokens;
    }
  }
  return tokens;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: loader_pass FILE [--repeat N]\n");
    return 2;
  }
  int repeat = 5;
  if (argc >= 4 && std::strcmp(argv[2], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[3]));
  struct stat st {};
  if (stat(argv[1], &st) != 0) return 1;
  const double mb = static_cast<double>(st.st_size) / 1e6;

  struct Case {
    const char* name;
    std::size_t (*run)(const char*);
    std::vector<double> secs;
    std::size_t tokens = 0;
  };
  Case cases[] = {{"plain", plain, {}}, {"decode", decode, {}}, {"count", count, {}}};
  for (int r = 0; r < repeat; ++r) {
    for (Case& c : cases) {
      const double t0 = cpu_seconds();
      c.tokens = c.run(argv[1]);
      c.secs.push_back(cpu_seconds() - t0);
    }
  }
  std::printf("%s: %.1f MB\n", argv[1], mb);
  for (Case& c : cases) {
    std::sort(c.secs.begin(), c.secs.end());
    const double med = c.secs[c.secs.size() / 2];
    std::printf("%-7s %9zu tokens  %.3f s  %6.0f MB/s\n", c.name, c.tokens, med, mb / med);
  }
}
