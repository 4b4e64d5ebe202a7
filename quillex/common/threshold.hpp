// Shared by all variants: the absolute minimum support derived from the caller's minsup.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillex {

/**
 * @brief The absolute support a pattern needs: ceil(n × thresh) when `thresh` < 1, else
 * `thresh` truncated. Thresholds beyond the 64-bit range saturate instead of wrapping, so a
 * huge minsup asks for more sequences than exist rather than for none.
 */
inline std::uint64_t support_threshold(std::uint64_t n, double thresh) {
  const double value = thresh < 1 ? std::ceil(static_cast<double>(n) * thresh) : std::trunc(thresh);
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

/// @brief The smallest whole support, at least 1, that reaches the threshold `theta` when
/// compared as a double (2.5 needs 3), saturating like `support_threshold`.
inline std::uint64_t least_support(double theta) {
  if (!(theta > 1)) return 1;
  const double value = std::ceil(theta);
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace quillex
