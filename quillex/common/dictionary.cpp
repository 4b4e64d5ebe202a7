// Shared by the variants that read tokens as texts (dictionary mode, `use_dic`).
#include "quillex/common/dictionary.hpp"

#include <algorithm>

#include "quillex/common/tokens.hpp"

namespace quillex {
namespace {

void order_itemset(std::vector<int>& codes) {
  std::sort(codes.begin(), codes.end());
  // std::unique drops only adjacent repeats, so the sort must come first: 3 1 3 becomes 1 3 3,
  // then 1 3.
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
}

}  // namespace

// Swapping with a temporary also frees the buckets, which clear() may keep; numbering restarts at
// 1.
void Dictionary::clear() { std::unordered_map<std::string, int>().swap(codes_); }

void Dictionary::swap(Dictionary& other) noexcept {
  codes_.swap(other.codes_);
  key_.swap(other.key_);
}

void Dictionary::code_line(std::string_view line, std::vector<int>& codes) {
  codes.clear();
  std::string_view tok;
  for (TokenCursor cur(line); cur.next(tok);) {
    key_.assign(tok.data(), tok.size());
    // The size is read before the insertion, so the first text gets 1; a known text keeps its code
    // and the candidate is discarded.
    auto it = codes_.try_emplace(key_, static_cast<int>(codes_.size() + 1)).first;
    codes.push_back(it->second);
  }
  order_itemset(codes);
}

void Dictionary::find_line(std::string_view line, std::vector<int>& codes) {
  codes.clear();
  std::string_view tok;
  for (TokenCursor cur(line); cur.next(tok);) {
    key_.assign(tok.data(), tok.size());
    // Looks up without inserting, so the numbering stays unchanged.
    auto it = codes_.find(key_);
    if (it != codes_.end()) codes.push_back(it->second);
  }
  order_itemset(codes);
}

}  // namespace quillex
