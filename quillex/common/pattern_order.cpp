#include "quillex/common/pattern_order.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <queue>

namespace quillex {

bool before(const PatternView& x, std::size_t a, const PatternView& y, std::size_t b) {
  if (x.supports[a] != y.supports[b]) return x.supports[a] > y.supports[b];
  const std::uint64_t la = x.offsets[a + 1] - x.offsets[a];
  const std::uint64_t lb = y.offsets[b + 1] - y.offsets[b];
  if (la != lb) return la < lb;
  const std::int32_t* pa = x.codes + x.offsets[a];
  const std::int32_t* pb = y.codes + y.offsets[b];
  for (std::uint64_t i = 0; i < la; ++i) {
    const std::uint32_t ka = order_key(pa[i]);
    const std::uint32_t kb = order_key(pb[i]);
    if (ka != kb) return ka < kb;
  }
  return false;
}

namespace {

// What decides most comparisons of two patterns (support, length and the order keys of the
// first two codes), read once per pattern, so that the codes are read only to break ties.
struct SortKey {
  std::uint64_t support;
  std::uint64_t prefix;
  std::uint64_t len;

  SortKey(const PatternView& v, std::size_t k) : support(v.supports[k]) {
    const std::uint64_t at = v.offsets[k];
    len = v.offsets[k + 1] - at;
    const std::uint64_t k0 = len > 0 ? order_key(v.codes[at]) : 0;
    const std::uint64_t k1 = len > 1 ? order_key(v.codes[at + 1]) : 0;
    prefix = (k0 << 32) | k1;
  }
  /// -1, 0 or 1 as the keys order the patterns before, undecided or after.
  int compare(const SortKey& o) const {
    if (support != o.support) return support > o.support ? -1 : 1;
    if (len != o.len) return len < o.len ? -1 : 1;
    if (prefix != o.prefix) return prefix < o.prefix ? -1 : 1;
    return 0;
  }
};

}  // namespace

// The sort moves compact keys holding what decides most comparisons (support, length and the
// first two codes), so that the codes themselves are read only to break ties.
void sort_patterns(const PatternView& v, std::vector<std::uint64_t>& perm) {
  const std::size_t n = v.n;
  perm.resize(n);
  if (n >= (std::uint64_t{1} << 32)) {  // beyond the keys' 32-bit index
    for (std::uint64_t k = 0; k < n; ++k) perm[k] = k;
    std::sort(perm.begin(), perm.end(), [&](std::uint64_t a, std::uint64_t b) { return before(v, a, v, b); });
    return;
  }
  struct Key {
    std::uint64_t support;
    std::uint64_t prefix;  // order keys of the first two codes
    std::uint32_t len;
    std::uint32_t index;
  };
  std::vector<Key> keys(n);
  for (std::size_t k = 0; k < n; ++k) {
    const SortKey key(v, k);
    keys[k] = Key{key.support, key.prefix, static_cast<std::uint32_t>(std::min<std::uint64_t>(key.len, UINT32_MAX)),
                  static_cast<std::uint32_t>(k)};
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.support != b.support) return a.support > b.support;
    if (a.len != b.len) return a.len < b.len;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return before(v, a.index, v, b.index);
  });
  for (std::size_t k = 0; k < n; ++k) perm[k] = keys[k].index;
}

std::vector<PatternRef> merge_sorted(const std::vector<PatternView>& parts) {
  std::uint64_t total = 0;
  for (const PatternView& v : parts) total += v.n;
  std::vector<PatternRef> order;
  order.reserve(total);
  // Heads of the parts, smallest first.
  struct Head {
    SortKey key;
    PatternRef at;
  };
  auto later = [&](const Head& a, const Head& b) {
    const int c = b.key.compare(a.key);
    if (c != 0) return c < 0;
    return before(parts[b.at.first], b.at.second, parts[a.at.first], a.at.second);
  };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  for (std::uint32_t i = 0; i < parts.size(); ++i) {
    if (parts[i].n > 0) heads.push(Head{SortKey(parts[i], 0), PatternRef(i, 0)});
  }
  while (!heads.empty()) {
    const PatternRef top = heads.top().at;
    heads.pop();
    order.push_back(top);
    const std::uint64_t next = top.second + 1;
    if (next < parts[top.first].n) heads.push(Head{SortKey(parts[top.first], next), PatternRef(top.first, next)});
  }
  return order;
}

std::optional<PatternView> checked_view(const std::int32_t* codes, std::size_t n_codes,
                                        const std::uint64_t* offsets, std::size_t n_offsets,
                                        const std::uint64_t* supports, std::size_t n_supports) {
  if (n_offsets != n_supports + 1 || offsets[0] != 0 || offsets[n_supports] != n_codes) return std::nullopt;
  for (std::size_t k = 0; k < n_supports; ++k) {
    if (offsets[k] > offsets[k + 1]) return std::nullopt;
  }
  return PatternView{codes, offsets, supports, n_supports};
}

namespace {

// Copies n patterns into `out`, the k-th being pattern pick(k) = (view, pattern).
template <typename Pick>
void copy_picked(const PatternView* views, std::size_t n, Pick pick, const PatternArrays& out) {
  std::uint64_t at = 0;
  out.offsets[0] = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto [source, p] = pick(k);
    const PatternView& v = views[source];
    const std::uint64_t len = v.offsets[p + 1] - v.offsets[p];
    std::memcpy(out.codes + at, v.codes + v.offsets[p], len * sizeof(std::int32_t));
    at += len;
    out.offsets[k + 1] = at;
    out.supports[k] = v.supports[p];
  }
}

}  // namespace

void copy_patterns(const PatternView& v, const std::vector<std::uint64_t>& perm, const PatternArrays& out) {
  copy_picked(&v, perm.size(), [&perm](std::size_t k) { return PatternRef(0, perm[k]); }, out);
}

void copy_patterns(const std::vector<PatternView>& views, const std::vector<PatternRef>& order,
                   const PatternArrays& out) {
  copy_picked(views.data(), order.size(), [&order](std::size_t k) { return order[k]; }, out);
}

}  // namespace quillex
