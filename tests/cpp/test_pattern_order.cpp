// The result order of mined patterns, on the library's own code: the comparator on worked
// pairs and against a plain comparison of itemset lists on random patterns; the sort and the
// k-way merge against a plain sort of the same patterns (ties, empty parts, items at the top
// of the range); and the check that refuses arrays whose offsets do not index their codes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "quillex/common/pattern_order.hpp"

namespace {

using quillex::PatternView;

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

// A pattern as its itemsets, with its support.
struct Pattern {
  std::vector<std::vector<int>> itemsets;
  std::uint64_t support;
};

std::size_t items(const Pattern& p) {
  std::size_t n = 0;
  for (const auto& s : p.itemsets) n += s.size();
  return n;
}

// The result order said plainly: more support first, then fewer items, then the itemsets
// compared in turn, an itemset before a longer one it begins.
bool plain_before(const Pattern& a, const Pattern& b) {
  return std::make_tuple(b.support, items(a), a.itemsets) < std::make_tuple(a.support, items(b), b.itemsets);
}

// Patterns in the flat layout: the first item of each itemset negative.
struct Flat {
  std::vector<std::int32_t> codes;
  std::vector<std::uint64_t> offsets{0};
  std::vector<std::uint64_t> supports;

  explicit Flat(const std::vector<Pattern>& patterns) {
    for (const Pattern& p : patterns) {
      for (const auto& s : p.itemsets) {
        for (std::size_t i = 0; i < s.size(); ++i) codes.push_back(i == 0 ? -s[i] : s[i]);
      }
      offsets.push_back(codes.size());
      supports.push_back(p.support);
    }
  }
  Flat(std::size_t n, std::size_t n_codes) : codes(n_codes), offsets(n + 1), supports(n) {}
  PatternView view() const { return {codes.data(), offsets.data(), supports.data(), supports.size()}; }
  quillex::PatternArrays arrays() { return {codes.data(), offsets.data(), supports.data()}; }
  bool operator==(const Flat& o) const {
    return codes == o.codes && offsets == o.offsets && supports == o.supports;
  }
};

// Few distinct items, supports and lengths, so that ties and itemsets that begin others are
// common; now and then the largest item, whose opening code is the smallest int32 but one.
Pattern random_pattern(std::mt19937& rng) {
  static const int kItems[] = {1, 2, 3, 4, 2147483647};
  Pattern p{{}, 1 + rng() % 3};
  const std::size_t n = 1 + rng() % 5;
  for (std::size_t i = 0; i < n; ++i) {
    if (p.itemsets.empty() || rng() % 2 == 0) p.itemsets.emplace_back();
    p.itemsets.back().push_back(kItems[rng() % (rng() % 8 == 0 ? 5 : 4)]);
  }
  return p;
}

std::vector<Pattern> random_patterns(std::mt19937& rng, std::size_t n) {
  std::vector<Pattern> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(random_pattern(rng));
  return out;
}

std::vector<Pattern> plainly_sorted(std::vector<Pattern> patterns) {
  std::stable_sort(patterns.begin(), patterns.end(), plain_before);
  return patterns;
}

void test_before() {
  // (support, itemsets) pairs, the first before the second.
  const struct {
    Pattern first, second;
    const char* why;
  } cases[] = {
      {{{{5}, {6}}, 3}, {{{1}}, 2}, "more support first, whatever the items"},
      {{{{9}, {9}}, 2}, {{{1}, {1}, {1}}, 2}, "then fewer items"},
      {{{{1}, {2}}, 2}, {{{1}, {3}}, 2}, "then smaller items"},
      {{{{1, 2}, {3}}, 2}, {{{1, 2, 3}}, 2}, "an itemset before a longer one it begins"},
      {{{{1}, {5}}, 2}, {{{1, 4}}, 2}, "an itemset before a longer one it begins, whatever follows"},
      {{{{2147483647}, {1}}, 2}, {{{2147483647, 1}}, 2}, "the same at the top of the item range"},
      {{{{1, 2147483647}}, 2}, {{{2}, {1}}, 2}, "the first itemsets decide"},
  };
  for (const auto& c : cases) {
    const Flat flat({c.first, c.second});
    const PatternView v = flat.view();
    check(plain_before(c.first, c.second), std::string("plain order disagrees with the case: ") + c.why);
    check(quillex::before(v, 0, v, 1) && !quillex::before(v, 1, v, 0), c.why);
  }

  std::mt19937 rng(11);
  const std::vector<Pattern> patterns = random_patterns(rng, 300);
  const Flat flat(patterns);
  const PatternView v = flat.view();
  for (std::size_t a = 0; a < patterns.size(); ++a) {
    for (std::size_t b = 0; b < patterns.size(); ++b) {
      if (quillex::before(v, a, v, b) != plain_before(patterns[a], patterns[b])) {
        check(false, "before() disagrees with the plain order on random patterns " + std::to_string(a) + ", " +
                         std::to_string(b));
        return;
      }
    }
  }
}

void test_sort() {
  std::mt19937 rng(12);
  for (std::size_t n : {0, 1, 2, 7, 100, 5000}) {
    const std::vector<Pattern> patterns = random_patterns(rng, n);
    const Flat flat(patterns);
    std::vector<std::uint64_t> perm{99};  // what it held before is replaced
    quillex::sort_patterns(flat.view(), perm);
    std::vector<std::uint64_t> indices = perm;
    std::sort(indices.begin(), indices.end());
    bool permutation = indices.size() == n;
    for (std::size_t k = 0; permutation && k < n; ++k) permutation = indices[k] == k;
    check(permutation, "sort_patterns gives each index once, n = " + std::to_string(n));
    if (!permutation) continue;

    Flat got(n, flat.codes.size());
    quillex::copy_patterns(flat.view(), perm, got.arrays());
    check(got == Flat(plainly_sorted(patterns)), "sorted and copied == plain sort, n = " + std::to_string(n));
  }
}

void test_merge() {
  std::mt19937 rng(13);
  for (int round = 0; round < 300; ++round) {
    // Up to six parts, some of them empty, each in result order.
    const std::size_t n_parts = rng() % 7;
    std::vector<std::vector<Pattern>> parts(n_parts);
    std::vector<Pattern> all;
    for (auto& part : parts) {
      if (rng() % 4 == 0) continue;
      part = plainly_sorted(random_patterns(rng, rng() % 40));
      all.insert(all.end(), part.begin(), part.end());
    }
    std::vector<Flat> flats;
    std::vector<PatternView> views;
    for (const auto& part : parts) flats.emplace_back(part);
    for (const Flat& f : flats) views.push_back(f.view());

    const std::vector<quillex::PatternRef> order = quillex::merge_sorted(views);
    std::size_t n_codes = 0;
    for (const Flat& f : flats) n_codes += f.codes.size();
    Flat got(order.size(), n_codes);
    if (order.size() != all.size()) {
      check(false, "merge_sorted loses or repeats patterns, round " + std::to_string(round));
      continue;
    }
    quillex::copy_patterns(views, order, got.arrays());
    check(got == Flat(plainly_sorted(all)), "merged == plain sort of the union, round " + std::to_string(round));
  }
}

void test_checked_view() {
  const std::vector<std::int32_t> codes{-1, 2, -3, -4};
  const std::vector<std::uint64_t> supports{5, 4};
  const struct {
    std::vector<std::uint64_t> offsets;
    std::size_t n_codes, n_supports;
    bool ok;
    const char* what;
  } cases[] = {
      {{0, 2, 4}, 4, 2, true, "well formed"},
      {{0, 0, 4}, 4, 2, true, "an empty pattern"},
      {{0}, 0, 0, true, "no patterns"},
      {{0, 2}, 4, 2, false, "an offset too few"},
      {{0, 2, 4, 4}, 4, 2, false, "an offset too many"},
      {{1, 2, 4}, 4, 2, false, "not from 0"},
      {{0, 3, 2}, 2, 2, false, "decreasing"},
      {{0, 5, 4}, 4, 2, false, "past the codes, then back"},
      {{0, 2, 3}, 4, 2, false, "short of the codes"},
      {{0, 2, 5}, 4, 2, false, "past the codes"},
  };
  for (const auto& c : cases) {
    const auto v = quillex::checked_view(codes.data(), c.n_codes, c.offsets.data(), c.offsets.size(),
                                         supports.data(), c.n_supports);
    check(v.has_value() == c.ok, std::string("checked_view: ") + c.what);
    if (v) check(v->n == c.n_supports && v->n_codes() == c.n_codes, std::string("checked_view sizes: ") + c.what);
  }
}

}  // namespace

int main() {
  test_before();
  test_sort();
  test_merge();
  test_checked_view();
  if (failures != 0) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("pattern order: all checks passed");
  return 0;
}
