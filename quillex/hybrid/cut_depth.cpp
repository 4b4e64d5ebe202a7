// The hybrid-trie family's choice of the cut depth.
#include "quillex/hybrid/cut_depth.hpp"

namespace quillex::hybrid_trie {

CutDepth choose_cut_depth(const DepthProfile& profile, std::uint64_t lookahead) {
  const auto& lines = profile.lines_at;
  const std::uint64_t longest = profile.longest;
  const std::uint64_t ulim = lookahead;
  CutDepth cut;
  cut.mlim = profile.longest;

  // First search: the first sparse depth k. Products wrap at 64 bits, as they always have.
  const std::uint64_t coef = profile.itemsets ? 2 : 1;
  bool sparse_found = false;
  std::uint64_t k = 0;
  if (ulim < longest) {
    std::uint64_t prefixes = 1;
    for (;; ++k) {
      prefixes = prefixes * coef * profile.kept_at[k];
      if (ulim * prefixes > lines[k]) {
        sparse_found = true;
        break;
      }
      if (k == kLastSearchedDepth - ulim || k == longest - 1 - ulim) break;
    }
  }

  // Second search: the cut a = t - ulim - 1 with more than half of its lines still at b = t - 1.
  if (sparse_found && k + ulim - 1 < longest && k + ulim - 1 <= kLastSearchedDepth) {
    for (std::uint64_t t = k + ulim;; ++t) {
      // A sparse depth of 0 offers a = -1 first, a depth that no line has: skip it.
      if (t >= ulim + 1) {
        const std::uint64_t a = t - ulim - 1;
        const std::uint64_t b = t - 1;
        if (lines[b] > lines[a] - lines[b] && lines[b] <= kMaxLinesAtCut) {
          cut.mlim = static_cast<std::uint32_t>(a);
          cut.split = true;
          break;
        }
      }
      if (t > kLastSearchedDepth || t >= longest) break;
    }
  }
  return cut;
}

}  // namespace quillex::hybrid_trie
