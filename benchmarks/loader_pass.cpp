// The loaders' passes over a file against a plain reader, in one run: processor time and
// MB/s (file bytes over pass time; a loader that reads the file twice counts both passes) of
//   plain         std::getline per line and strtol per token into vectors (the reference),
//   decode        LineReader's reading and decoding alone, into one flat vector of codes
//                 (its room kept from run to run),
//   Ostrel ...    each function's own loader passes with its default arguments (Zentak,
//                 LargeZentak and LargeCorvane pass over the file twice, the second time
//                 over the first pass's kept codes when the file names few items), linked
//                 from the library's sources with the trie builders replaced by stubs below,
//                 so that building a trie is not counted in the pass. Ostrel and LargeOstrel
//                 are timed over their pass (reading the codes into the database), not the
//                 numbering of the items after it (supports, dense codes, first positions).
// Each is run --repeat times (5), interleaved; medians are printed. --only NAME runs that
// case alone (plain and decode too), for profiling or counting its instructions.
//
// Build from the repository root (bash), then run on a file:
//   src=(quillex/common/{clock,dictionary,engine_run,item_index,item_support}.cpp
//        quillex/common/{line_reader,pattern_output,temp_seq_file,tokens}.cpp
//        quillex/hybrid/cut_depth.cpp quillex/{load_inst,utility}.cpp
//        quillex/{corvane,largecorvane}/src/{load_inst,utility}.cpp
//        quillex/largeostrel/src/{load_inst,utility,pattern}.cpp)
//   g++ -O2 -std=c++17 -I. benchmarks/loader_pass.cpp "${src[@]}" -o /tmp/loader_pass
//   /tmp/loader_pass FILE [--repeat 5] [--only Zentak]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "quillex/hybrid/family.hpp"
#include "quillex/hybrid/load.hpp"
#include "quillex/hybrid/run_state.hpp"
#include "quillex/hybrid/traits.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/corvane/src/corvane.hpp"
#include "quillex/largecorvane/src/largecorvane.hpp"
#include "quillex/largeostrel/src/load_inst.hpp"
#include "quillex/largeostrel/src/utility.hpp"
#include "quillex/load_inst.hpp"
#include "quillex/utility.hpp"

// ---- Stub trie builders: each counts the codes it is handed -------------------------------

namespace {
std::uint64_t built_codes = 0;
}

void corvane::Corvane::Build_MDD(const std::vector<int>& items) { built_codes += items.size(); }
void corvane::Corvane::Order_tree(int) {}
void corvane::Corvane::End_build() {}

void largecorvane::LargeCorvane::Build_MDD(const int*, std::size_t n) { built_codes += n; }
void largecorvane::LargeCorvane::Order_tree(std::uint64_t) {}
void largecorvane::LargeCorvane::End_build() {}

namespace quillex::hybrid_trie {
using Zentak = HybridTrie<ZentakTraits>;
using LargeZentak = HybridTrie<LargeZentakTraits>;
template <>
void Zentak::Prepare_build() {}
template <>
void Zentak::Finish_build() {}
template <>
void Zentak::Build_MDD(const int*, std::size_t n_items, const int*, std::size_t n_rest) {
  built_codes += n_items + n_rest;
}
template <>
void LargeZentak::Prepare_build() {}
template <>
void LargeZentak::Finish_build() {}
template <>
void LargeZentak::Build_MDD(const int*, std::size_t n_items, const int*, std::size_t n_rest) {
  built_codes += n_items + n_rest;
}
}  // namespace quillex::hybrid_trie

namespace {

using quillex::hybrid_trie::LargeZentak;
using quillex::hybrid_trie::Zentak;

constexpr double kMinsup = 0.01;  // the functions' default
std::string empty_file;           // loading it releases a loader's tables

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
  // Kept from run to run: the system's faulting in of fresh memory as the vector grows
  // would cost as much as the decoding it holds.
  static std::vector<int> codes;
  codes.clear();
  while (reader.next_line()) {
    reader.for_each_code([&](int code) { codes.push_back(code); });
  }
  return codes.size();
}

// Each function's passes as its Load_instance runs them with the default arguments; the
// timed part is the call to the pass, the rest runs outside the clock (see main).

std::size_t ostrel(const char* path) {
  Load_items(path);
  return E;
}
void ostrel_reset() {
  reset_run_state();
  Load_instance(empty_file, kMinsup);
  reset_run_state();
}

std::size_t largeostrel_pass(const char* path) {
  largeostrel::Load_items(path);
  return largeostrel::E;
}
void largeostrel_reset() {
  largeostrel::reset_run_state();
  largeostrel::Load_instance(empty_file, kMinsup);
  largeostrel::reset_run_state();
}

corvane::Corvane corvane_run;
std::size_t corvane_pass(const char* path) {
  corvane_run.Load_instance(path, kMinsup);
  return built_codes;
}
void corvane_reset() { corvane_run.reset_run_state(); }

largecorvane::LargeCorvane largecorvane_run;
std::size_t largecorvane_pass(const char* path) {
  largecorvane_run.Load_instance(path, kMinsup);
  return built_codes;
}
void largecorvane_reset() { largecorvane_run.reset_run_state(); }

template <typename Trie>
std::size_t hybrid_pass(const char* path) {
  Trie::Load_instance(path, kMinsup);
  return Trie::E;
}
template <typename Trie>
void hybrid_reset() {
  Trie::reset_run_state();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: loader_pass FILE [--repeat N] [--only NAME]\n");
    return 2;
  }
  int repeat = 5;
  const char* only = nullptr;  // one case alone, for profiling
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  struct stat st {};
  if (stat(argv[1], &st) != 0) return 1;
  const double mb = static_cast<double>(st.st_size) / 1e6;
  // The functions' default arguments: no preprocessing (always on for the hybrid trie).
  ::pre_pro = false;
  corvane_run.pre_pro = false;
  largeostrel::pre_pro = false;
  largecorvane_run.pre_pro = false;
  char tmpl[] = "/tmp/loader_pass_XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) return 1;
  ::close(fd);
  empty_file = tmpl;

  struct Case {
    const char* name;
    std::size_t (*run)(const char*);
    void (*reset)();
    std::vector<double> secs;
    std::size_t tokens = 0;
  };
  Case cases[] = {{"plain", plain, nullptr, {}},
                  {"decode", decode, nullptr, {}},
                  {"Ostrel", ostrel, ostrel_reset, {}},
                  {"Corvane", corvane_pass, corvane_reset, {}},
                  {"Zentak", hybrid_pass<Zentak>, hybrid_reset<Zentak>, {}},
                  {"LargeOstrel", largeostrel_pass, largeostrel_reset, {}},
                  {"LargeCorvane", largecorvane_pass, largecorvane_reset, {}},
                  {"LargeZentak", hybrid_pass<LargeZentak>, hybrid_reset<LargeZentak>, {}}};
  for (int r = 0; r < repeat; ++r) {
    for (Case& c : cases) {
      if (only != nullptr && std::strcmp(c.name, only) != 0) continue;
      if (c.reset != nullptr) c.reset();
      built_codes = 0;
      const double t0 = cpu_seconds();
      c.tokens = c.run(argv[1]);
      c.secs.push_back(cpu_seconds() - t0);
      if (c.reset != nullptr) c.reset();
    }
  }
  ::unlink(tmpl);
  std::printf("%s: %.1f MB\n", argv[1], mb);
  for (Case& c : cases) {
    if (c.secs.empty()) continue;
    std::sort(c.secs.begin(), c.secs.end());
    const double med = c.secs[c.secs.size() / 2];
    std::printf("%-13s %9zu codes  %.3f s  %6.0f MB/s", c.name, c.tokens, med, mb / med);
    std::printf("\n");
  }
}
