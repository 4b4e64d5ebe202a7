// The hybrid-trie family's cut-depth rule, tested on the library's own code: the pure rule
// on hand-made profiles, and the first pass of both variants on small sequence files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quillex/hybrid/cut_depth.hpp"
#include "quillex/hybrid/traits.hpp"
#include "quillex/largezentak/src/largezentak.hpp"
#include "quillex/zentak/src/zentak.hpp"

namespace {

namespace ht = quillex::hybrid_trie;

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

void check_eq(std::uint64_t got, std::uint64_t want, const std::string& what) {
  check(got == want, what + ": got " + std::to_string(got) + ", want " + std::to_string(want));
}

template <typename Traits>
std::uint64_t lookahead(std::uint64_t kept) {
  return ht::lookahead_depths(kept, Traits::kLookaheadDivisor, Traits::kLookaheadOffset);
}

void test_lookahead() {
  check_eq(lookahead<ht::ZentakTraits>(10), 5, "Zentak look-ahead for 10 kept items");
  check_eq(lookahead<ht::LargeZentakTraits>(10), 3, "LargeZentak look-ahead for 10 kept items");
  check_eq(lookahead<ht::ZentakTraits>(34), 9, "Zentak look-ahead for 34 kept items");
  check_eq(lookahead<ht::ZentakTraits>(35), 10, "Zentak look-ahead for 35 kept items");
  check_eq(lookahead<ht::LargeZentakTraits>(36), 10, "LargeZentak look-ahead for 36 kept items");
  check_eq(lookahead<ht::ZentakTraits>(0), 3, "Zentak look-ahead for no kept item");
  check_eq(lookahead<ht::LargeZentakTraits>(0), 1, "LargeZentak look-ahead for no kept item");
}

// Lines of `longest` tokens, `lines` of them, with `kept` kept items at every depth.
ht::DepthProfile uniform(std::uint32_t longest, std::uint64_t lines, std::uint64_t kept) {
  ht::DepthProfile p;
  p.longest = longest;
  for (std::size_t d = 0; d < longest && d <= ht::kLastCountedDepth; ++d) {
    p.lines_at[d] = lines;
    p.kept_at[d] = kept;
  }
  return p;
}

struct RuleCase {
  const char* id;
  ht::DepthProfile profile;
  std::uint64_t lookahead;
  std::uint32_t mlim;
  bool split;
};

void test_rule() {
  std::vector<RuleCase> cases;
  cases.push_back({"lines no longer than the look-ahead are never cut", uniform(3, 1000, 50), 3, 3, false});
  // 3 × 5^12 > 599,999,999 lines first at depth 11; all lines reach depth 13, so the cut is 10.
  cases.push_back({"cut with the most lines allowed at the cut", uniform(20, ht::kMaxLinesAtCut, 5), 3, 10, true});
  cases.push_back({"no cut with more lines than allowed", uniform(20, ht::kMaxLinesAtCut + 1, 5), 3, 20, false});
  // One item at every depth: prefixes always repeat, the first search ends without result.
  cases.push_back({"no sparse depth within the profiled depths", uniform(300, 1000, 1), 10, 300, false});
  {
    // Sparse at depth 90: the second search compares with the never-counted last depth (0).
    ht::DepthProfile p = uniform(300, 1000, 1);
    p.kept_at[90] = 2000;
    cases.push_back({"sparse depth at the end of the profile", p, 10, 300, false});
  }
  {
    // Sparse at depth 0: the candidate depth -1 is skipped, the cut goes after the first arc.
    ht::DepthProfile p = uniform(21, 1000, 1);
    p.kept_at[0] = 500;
    cases.push_back({"sparse depth 0 cuts after the first arc", p, 3, 0, true});
  }
  {
    // Itemsets double the prefixes per depth: 1 × 2 × 3 = 6, then 6 × 2 × 3 = 36 > 10 lines
    // at depth 1; without them 3, 9, then 27 at depth 2. The cut lies one above.
    ht::DepthProfile p = uniform(12, 10, 3);
    p.itemsets = true;
    cases.push_back({"itemsets make depths sparse sooner", p, 1, 0, true});
    p.itemsets = false;
    cases.push_back({"without itemsets the same depths are not sparse yet", p, 1, 1, true});
  }
  {
    // Sparse at depth 0 with a look-ahead of 2: cut a needs more than half of its lines at
    // depth a + 2 (depth -1 is skipped).
    ht::DepthProfile p;
    p.longest = 6;
    const std::uint64_t lines[] = {100, 100, 60, 40, 10, 5};
    for (std::size_t d = 0; d < 6; ++d) {
      p.lines_at[d] = lines[d];
      p.kept_at[d] = 80;
    }
    cases.push_back({"cut where most lines still reach the look-ahead", p, 2, 0, true});
    p.lines_at[2] = 40;
    p.lines_at[4] = 30;
    cases.push_back({"cut deeper where the lines thin out later", p, 2, 2, true});
    p.lines_at[4] = 10;
    cases.push_back({"no cut where the lines thin out everywhere", p, 2, 6, false});
  }
  for (const RuleCase& c : cases) {
    const ht::CutDepth cut = ht::choose_cut_depth(c.profile, c.lookahead);
    check_eq(cut.mlim, c.mlim, std::string(c.id) + ": mlim");
    check_eq(cut.split, c.split, std::string(c.id) + ": split");
  }
}

// A sequence file that is removed when the test leaves its scope.
struct SeqFile {
  std::string path;
  explicit SeqFile(const std::vector<std::vector<int>>& db) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quillex_cut_XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    if (fd < 0) {
      std::perror("mkstemp");
      std::exit(2);
    }
    path = buf.data();
    std::string text;
    for (const auto& seq : db) {
      for (std::size_t i = 0; i < seq.size(); ++i) text += (i ? " " : "") + std::to_string(seq[i]);
      text += "\n";
    }
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(2);
    ::close(fd);
  }
  ~SeqFile() { std::remove(path.c_str()); }
};

struct LoadCase {
  const char* id;
  std::vector<std::vector<int>> db;
  double minsup;
  std::uint32_t zentak_mlim;       // cut depth Zentak chooses
  std::uint32_t largezentak_mlim;  // and LargeZentak
  std::uint32_t longest;           // longest line, in tokens: the cut depth of no cut
};

// Loads `c.db` with one variant and checks
// the cut, and that the remainder records of the 1-item patterns exist exactly when the cut
// lies above the longest line.
template <typename Variant>
void check_load(const char* family, const LoadCase& c, std::uint32_t want) {
  SeqFile file(c.db);
  Variant v;
  v.time_limit = 36000;
  v.b_disp = false;
  v.b_write = false;
  v.reset_run_state();
  const std::string what = std::string(family) + " on " + c.id;
  check(v.Load_instance(file.path, c.minsup), what + ": loads");
  check_eq(v.mlim, want, what + ": mlim");
  check_eq(!v.VDFS.empty(), want < c.longest, what + ": remainder records");
}

void test_first_pass() {
  const std::vector<LoadCase> cases = {
      {"remainder-chain",
       {{-1, -2, -3, -4}, {-1, -2, -4, -5, -4}, {-1}, {-3, -2, -5, -3, -2, -4}, {-1, -2, -1, -2, -1, -3},
        {-1, -2, -4, -1, -4, -4}, {-3}, {-3}},
       1, 1, 1, 6},
      {"cut-after-first-arc",
       {{-1, -2, -3, -4}, {-2, -1, -3, -4}, {-1, -3, -2, -4, -1}, {-2, -4, -3, -1}, {-1, -2, -4, -3}},
       1, 0, 0, 5},
      {"positive-first-code-cut", {{1, -3, -1, -1}, {-1, -4, -1, -2}}, 1, 0, 0, 4},
      {"cuts differ by look-ahead",
       {{-2, -2, -2, -2, -1}, {-2, -1, -1, -2, -1, -2, -2, -1}, {-2, -2, -1, -2, -1, -1, -1}, {-1, -2}},
       1, 0, 1, 8},
      {"only LargeZentak cuts",
       {{-1, -2}, {-1, -1}, {-2, -1, -2, -2, -1, -1}, {-1, -1}, {-2, -2, -1}, {-1, -2, -1}}, 1, 6, 3, 6},
      {"only Zentak cuts", {{-2}, {-2, -2, -1, -1, -2}}, 1, 1, 5, 5},
      // Items 1, 2, 5 and 6 are dropped; only kept items count at each depth.
      {"dropped items and itemsets",
       {{-7, -5, 4, -3, -5, -1, 6, -5}, {-4, 2, 2}, {-3}, {-3, -7, -3, -7}}, 2, 4, 0, 8},
      {"short lines are not cut", {{-1, -2}, {-2, -1}, {-1}}, 1, 2, 2, 2},
  };
  for (const LoadCase& c : cases) {
    check_load<zentak::Zentak>("Zentak", c, c.zentak_mlim);
    check_load<largezentak::LargeZentak>("LargeZentak", c, c.largezentak_mlim);
  }
}

}  // namespace

int main() {
  test_lookahead();
  test_rule();
  test_first_pass();
  if (failures > 0) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("cut depth: all checks passed");
  return 0;
}
