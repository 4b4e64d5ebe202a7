// The loaders' passes over a file against a plain reader, in one run: processor time and
// MB/s (file bytes over pass time; a loader that reads the file twice counts both passes) of
//   plain         std::getline per line and strtol per token into vectors (the reference),
//   decode        LineReader's reading and decoding alone, into one flat vector of codes
//                 (its room kept from run to run),
//   Ostrel ...    each function's own loader passes with its default arguments (Zentak,
//                 LargeZentak and LargeCorvane pass over the file twice, the second time
//                 over the first pass's kept codes when the file names few items), with the
//                 trie builders replaced by stubs below, so that building a trie is not
//                 counted in the pass. Ostrel and LargeOstrel are timed over their pass
//                 (reading the codes into the database), not the numbering of the items
//                 after it (supports, dense codes, first positions).
// Each case loads into a fresh instance, made and destroyed outside the clock. Each is run
// --repeat times (5), interleaved; medians are printed. --only NAME runs that case alone
// (plain and decode too), for profiling or counting its instructions.
//
// Built by CMake with -DQUILLEX_BENCHMARKS=ON (benchmarks/README.md), then run on a file:
//   build/bench-cpp/loader_pass FILE [--repeat 5] [--only Zentak]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"
#include "quillex/corvane/src/corvane.hpp"
#include "quillex/hybrid/family.hpp"
#include "quillex/hybrid/load.hpp"
#include "quillex/hybrid/run_state.hpp"
#include "quillex/hybrid/traits.hpp"
#include "quillex/largecorvane/src/largecorvane.hpp"
#include "quillex/largeostrel/src/utility.hpp"
#include "quillex/utility.hpp"

// ---- Stub trie builders: each counts the codes it is handed -------------------------------

namespace {
std::uint64_t built_codes = 0;
}

// CMake leaves the two tries' builders (build_mdd.cpp) out of this program.
void corvane::Corvane::Build_MDD(const std::vector<int>& items) { built_codes += items.size(); }
void corvane::Corvane::Order_tree(int) {}
void corvane::Corvane::End_build() {}

void largecorvane::LargeCorvane::Build_MDD(const int*, std::size_t n) { built_codes += n; }
void largecorvane::LargeCorvane::Order_tree(std::uint64_t) {}
void largecorvane::LargeCorvane::End_build() {}

// The hybrid trie is a template: this program instantiates its loader with traits of its own
// (the variants' own, under another name), whose builders are the stubs.
namespace quillex::hybrid_trie {
template <typename Traits>
struct StubBuild : Traits {};
using Zentak = HybridTrie<StubBuild<ZentakTraits>>;
using LargeZentak = HybridTrie<StubBuild<LargeZentakTraits>>;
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

// The instance a case loads into, set up as the function's adapter sets it up with the
// default arguments: no preprocessing, but always for the hybrid trie.
template <typename Run>
std::unique_ptr<Run> instance;

template <typename Run, bool kPreproc>
void make() {
  instance<Run> = std::make_unique<Run>();
  instance<Run>->pre_pro = kPreproc;
  instance<Run>->reset_run_state();
}
template <typename Run>
void drop() {
  instance<Run>.reset();
}

// Each function's passes as its Load_instance runs them; the count returned is the codes
// the pass read (or handed to the trie builder).
template <typename Run>
std::size_t read_pass(const char* path) {
  instance<Run>->Load_items(path);
  return instance<Run>->E;
}
template <typename Run>
std::size_t trie_pass(const char* path) {
  instance<Run>->Load_instance(path, kMinsup);
  return built_codes;
}
template <typename Run>
std::size_t hybrid_pass(const char* path) {
  instance<Run>->Load_instance(path, kMinsup);
  return instance<Run>->E;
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

  struct Case {
    const char* name;
    std::size_t (*run)(const char*);
    void (*make)();
    void (*drop)();
    std::vector<double> secs;
    std::size_t tokens = 0;
  };
  Case cases[] = {
      {"plain", plain, nullptr, nullptr, {}},
      {"decode", decode, nullptr, nullptr, {}},
      {"Ostrel", read_pass<ostrel::Ostrel>, make<ostrel::Ostrel, false>, drop<ostrel::Ostrel>, {}},
      {"Corvane", trie_pass<corvane::Corvane>, make<corvane::Corvane, false>, drop<corvane::Corvane>, {}},
      {"Zentak", hybrid_pass<Zentak>, make<Zentak, true>, drop<Zentak>, {}},
      {"LargeOstrel", read_pass<largeostrel::LargeOstrel>, make<largeostrel::LargeOstrel, false>,
       drop<largeostrel::LargeOstrel>, {}},
      {"LargeCorvane", trie_pass<largecorvane::LargeCorvane>, make<largecorvane::LargeCorvane, false>,
       drop<largecorvane::LargeCorvane>, {}},
      {"LargeZentak", hybrid_pass<LargeZentak>, make<LargeZentak, true>, drop<LargeZentak>, {}}};
  for (int r = 0; r < repeat; ++r) {
    for (Case& c : cases) {
      if (only != nullptr && std::strcmp(c.name, only) != 0) continue;
      if (c.make != nullptr) c.make();
      built_codes = 0;
      const double t0 = cpu_seconds();
      c.tokens = c.run(argv[1]);
      c.secs.push_back(cpu_seconds() - t0);
      if (c.drop != nullptr) c.drop();
    }
  }
  std::printf("%s: %.1f MB\n", argv[1], mb);
  for (Case& c : cases) {
    if (c.secs.empty()) continue;
    std::sort(c.secs.begin(), c.secs.end());
    const double med = c.secs[c.secs.size() / 2];
    std::printf("%-13s %9zu codes  %.3f s  %6.0f MB/s\n", c.name, c.tokens, med, mb / med);
  }
}
