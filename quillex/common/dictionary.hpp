// Shared by the variants that read tokens as texts (dictionary mode, `use_dic`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillex {

/**
 * @brief Codes token texts as items: every distinct text gets the next code 1, 2, ... in
 * order of first appearance, and texts that differ in any character (-5, 5, 05) are
 * different items.
 *
 * Codes are all positive, so a line reads as one itemset. Its codes are handed out in
 * increasing order, each once, as the miners expect the items of an itemset: "x y" and
 * "y x" are the same itemset, and "x x" is the itemset (x).
 */
class Dictionary {
 public:
  /// @brief Forgets every text and releases the table.
  void clear();
  void swap(Dictionary& other) noexcept;
  /// @brief Number of distinct texts coded, which is also the largest code.
  std::uint32_t size() const { return static_cast<std::uint32_t>(codes_.size()); }
  /// @brief Stores in `codes` the itemset of `line`: the codes of its tokens, texts not seen
  /// before getting the next codes, in increasing order and each once.
  void code_line(std::string_view line, std::vector<int>& codes);
  /// @brief Like `code_line` for a line read before: texts that have no code are left out.
  void find_line(std::string_view line, std::vector<int>& codes);

 private:
  std::unordered_map<std::string, int> codes_;
  std::string key_;  // lookup buffer
};

}  // namespace quillex
