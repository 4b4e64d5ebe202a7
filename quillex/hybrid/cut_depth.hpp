// The hybrid-trie family's choice of the cut depth: how many leading codes of each sequence
// become arcs of the trie; the rest is stored as a remainder vector below the last arc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillex::hybrid_trie {

/// Depths (token positions from 0) that the first pass profiles; the last one is never
/// counted and reads as 0, so a search that runs off the profiled depths meets an empty one.
inline constexpr std::size_t kProfiledDepths = 100;
/// Deepest position whose lines and items the first pass counts.
inline constexpr std::size_t kLastCountedDepth = kProfiledDepths - 2;
/// Deepest position either search of the rule looks at.
inline constexpr std::uint64_t kLastSearchedDepth = kProfiledDepths - 1;
/// A cut is only placed where at most this many lines reach the depth the rule compares
/// against: their remainders must stay well inside the range of 32-bit table indices.
inline constexpr std::uint64_t kMaxLinesAtCut = 599999999;
/// The longest look-ahead of the rule, whatever the number of kept items.
inline constexpr std::uint64_t kMaxLookahead = 10;

/// @brief What the first pass measured about the lines, per profiled depth.
struct DepthProfile {
  std::array<std::uint64_t, kProfiledDepths> lines_at{};  ///< lines with a token at the depth
  std::array<std::uint64_t, kProfiledDepths> kept_at{};   ///< distinct kept items found there
  std::uint32_t longest = 0;  ///< the longest line, in tokens (dropped items included)
  bool itemsets = false;      ///< some itemset of the input holds two or more items
};

/// @brief The chosen cut: an arc part holds at most `mlim` + 1 codes.
struct CutDepth {
  std::uint32_t mlim = 0;  ///< the cut depth; `longest` when no line is cut
  bool split = false;      ///< a cut was found (it may still lie at or beyond `longest`)
};

/// @brief The look-ahead of the rule: min(kept / divisor + offset, kMaxLookahead). Fewer kept
/// items make deep prefixes repeat sooner, so the rule asks for fewer depths of evidence.
constexpr std::uint64_t lookahead_depths(std::uint64_t kept, std::uint64_t divisor, std::uint64_t offset) {
  const std::uint64_t n = kept / divisor + offset;
  return n < kMaxLookahead ? n : kMaxLookahead;
}

/**
 * @brief Chooses the cut depth from the first pass's profile.
 *
 * Arcs pay off while sequences share their beginnings. The first search walks down the
 * depths until the kept items could spell more distinct prefixes (`lookahead` times the
 * product of the items found at each depth, doubled per depth when itemsets occur) than
 * there are lines reaching the depth: below it prefixes rarely repeat. From there the second
 * search cuts at the first depth a whose lines mostly (more than half) still reach depth
 * a + `lookahead`, so that the remainders it creates are long enough to be worth storing
 * whole. No cut is sought when every line fits in `lookahead` codes.
 *
 * @param profile what the first pass measured
 * @param lookahead `lookahead_depths` of the variant, at least 1
 */
CutDepth choose_cut_depth(const DepthProfile& profile, std::uint64_t lookahead);

}  // namespace quillex::hybrid_trie
