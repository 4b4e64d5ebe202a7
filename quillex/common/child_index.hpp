// Shared by the trie variants: finding an arc's child by its code when the arc has many.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quillex {

/**
 * @brief Lookup of child arcs by code, kept only for parents whose sibling chain has grown
 * long, so that inserting into a wide trie does not walk the chain for every code.
 *
 * The chain itself stays the authority (children in creation order); this index mirrors
 * it for the parents it was started for, including the chain's last arc, where a new child
 * is appended. Code 0 is no item code and stands for that last arc.
 */
template <typename Index>
class ChildIndex {
 public:
  /// @brief Sibling steps after which a parent's children are indexed.
  static constexpr int kIndexAfter = 8;

  /// @brief True when `parent`'s children are indexed.
  bool has(Index parent) const {
    const std::size_t word = static_cast<std::size_t>(parent) >> 6;
    return word < indexed_.size() && ((indexed_[word] >> (parent & 63)) & 1u);
  }

  /// @brief Marks `parent` as indexed; its children must then be given with `add`, in chain order.
  void start(Index parent) {
    const std::size_t word = static_cast<std::size_t>(parent) >> 6;
    if (word >= indexed_.size()) indexed_.resize(word + 1 + word / 2, 0);
    indexed_[word] |= std::uint64_t{1} << (parent & 63);
  }

  /// @brief Records `arc` as the child of `parent` with `code`, at the end of its chain.
  void add(Index parent, int code, Index arc) {
    map_[Key{parent, code}] = arc;
    map_[Key{parent, 0}] = arc;
  }

  /// @brief Stores in `arc` the child of `parent` with `code`; false when there is none.
  bool find(Index parent, int code, Index& arc) const {
    auto it = map_.find(Key{parent, code});
    if (it == map_.end()) return false;
    arc = it->second;
    return true;
  }

  /// @brief The last child in `parent`'s chain.
  Index last(Index parent) const { return map_.find(Key{parent, 0})->second; }

  /// @brief Forgets everything and gives the storage back.
  void release() {
    std::unordered_map<Key, Index, KeyHash>().swap(map_);
    std::vector<std::uint64_t>().swap(indexed_);
  }

 private:
  struct Key {
    Index parent;
    int code;
    bool operator==(const Key& o) const { return parent == o.parent && code == o.code; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::uint64_t h = static_cast<std::uint64_t>(k.parent) * 0x9E3779B97F4A7C15ull ^
                        static_cast<std::uint32_t>(k.code);
      h ^= h >> 29;
      h *= 0xBF58476D1CE4E5B9ull;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };

  std::unordered_map<Key, Index, KeyHash> map_;
  std::vector<std::uint64_t> indexed_;
};

}  // namespace quillex
