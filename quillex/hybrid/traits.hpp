// The hybrid-trie family (Zentak, LargeZentak): the widths and the few behaviours in which
// its two instances differ, in one place. Everything else is one implementation
// (`HybridTrie`, family.hpp), instantiated once per traits type.
#pragma once

#include <cstdint>

namespace quillex::hybrid_trie {

/// @brief Zentak: 32-bit arc and remainder indices, with the steps that keep very large
/// inputs within memory.
struct ZentakTraits {
  using Index = std::uint32_t;       ///< arc, `CTree` and `VTree` indices, arc supports
  using ItemCount = std::uint64_t;   ///< type of the counter `L`
  using OutSupport = std::uint32_t;  ///< the support as `Out_patt` takes it

  /// How many depths the cut-depth search looks ahead: min(kept items / 5 + 3, 10).
  static constexpr std::uint64_t kLookaheadDivisor = 5;
  static constexpr std::uint64_t kLookaheadOffset = 3;

  /// A remainder scan of a step with itemset candidates stops once every candidate of the
  /// pattern's list is settled (the counting scans of the other steps always do: it changes
  /// nothing but their cost).
  static constexpr bool kStopScanWhenSettled = true;
  /// A child's start-arc list is trimmed to its length before it is stored.
  static constexpr bool kTrimChildStartArcs = false;
  /// The first pass reserves the tables of very large builds ahead.
  static constexpr bool kReserveAhead = true;
  /// Spare capacity of a trie of more than 100,000,000 arcs is released after loading.
  static constexpr bool kShrinkAfterLoad = true;
  /// A missing file is reported on standard output.
  static constexpr bool kReportMissingFile = true;
  /// With `b_disp`, the first pass reports how many items it kept.
  static constexpr bool kReportReduction = true;
};

/// @brief LargeZentak: 64-bit arc and remainder indices and supports; remainder scans run to
/// their end and nothing is reserved ahead.
struct LargeZentakTraits {
  using Index = std::uint64_t;
  using ItemCount = std::uint32_t;
  using OutSupport = std::uint64_t;

  /// min(kept items / 4 + 1, 10).
  static constexpr std::uint64_t kLookaheadDivisor = 4;
  static constexpr std::uint64_t kLookaheadOffset = 1;

  static constexpr bool kStopScanWhenSettled = false;
  static constexpr bool kTrimChildStartArcs = true;
  static constexpr bool kReserveAhead = false;
  static constexpr bool kShrinkAfterLoad = false;
  static constexpr bool kReportMissingFile = false;
  static constexpr bool kReportReduction = false;
};

}  // namespace quillex::hybrid_trie
