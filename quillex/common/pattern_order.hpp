// Shared by the engine: the result order of mined patterns (decreasing support, then fewer
// items, then itemset by itemset with a shorter itemset before a longer one it begins), the
// sort of one search's patterns into it, the merge of parts already in it, and the copy of
// patterns, in a given order, into flat arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quillex {

/// @brief Patterns with their supports in three flat arrays, read only: pattern k is
/// codes[offsets[k] .. offsets[k+1]) with support supports[k], k < n.
struct PatternView {
  const std::int32_t* codes = nullptr;
  const std::uint64_t* offsets = nullptr;
  const std::uint64_t* supports = nullptr;
  std::size_t n = 0;

  std::uint64_t n_codes() const { return n == 0 ? 0 : offsets[n]; }
};

/// @brief A pattern of one of several views: (view, pattern).
using PatternRef = std::pair<std::uint32_t, std::uint64_t>;

/// @brief Sort key of a code at a given position: an item that opens an itemset ranks below
/// every item that continues one, so that an itemset ending early comes first.
inline std::uint32_t order_key(std::int32_t c) {
  return c < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(c))
               : static_cast<std::uint32_t>(c) + 0x80000000u;
}

/// @brief True when pattern a of `x` comes before pattern b of `y` in the result order.
bool before(const PatternView& x, std::size_t a, const PatternView& y, std::size_t b);

/// @brief The indices of `v`'s patterns in result order, into `perm`.
void sort_patterns(const PatternView& v, std::vector<std::uint64_t>& perm);

/// @brief The patterns of `parts`, each already in result order, merged into result order.
std::vector<PatternRef> merge_sorted(const std::vector<PatternView>& parts);

/// @brief A view of arrays read back from outside (`n_codes` codes, `n_offsets` offsets,
/// `n_supports` supports), or nothing when its offsets do not index its codes: one more
/// offset than supports, from 0, never decreasing, ending at `n_codes`.
std::optional<PatternView> checked_view(const std::int32_t* codes, std::size_t n_codes,
                                        const std::uint64_t* offsets, std::size_t n_offsets,
                                        const std::uint64_t* supports, std::size_t n_supports);

/// @brief Flat arrays to copy patterns into, sized by the caller: codes for all of them,
/// one offset more than patterns, one support per pattern.
struct PatternArrays {
  std::int32_t* codes;
  std::uint64_t* offsets;
  std::uint64_t* supports;
};

/// @brief Copies `v`'s patterns in the order `perm` gives into `out`.
void copy_patterns(const PatternView& v, const std::vector<std::uint64_t>& perm, const PatternArrays& out);
/// @brief Copies the patterns `order` names, in its order, into `out`.
void copy_patterns(const std::vector<PatternView>& views, const std::vector<PatternRef>& order,
                   const PatternArrays& out);

}  // namespace quillex
