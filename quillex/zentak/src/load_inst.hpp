// Zentak variant: the two passes over the sequence file that choose the cut depth and
// build the hybrid trie.
#pragma once

#include <string>
#include <vector>

namespace zentak {

/// @brief Per input item, in the order the first pass met them: its kept code (kept items
/// numbered 1, 2, ... in increasing item number), or -1 when dropped.
extern std::vector<int> item_dic;

/**
 * @brief Loads `items_file` into the hybrid trie, dropping infrequent items.
 * @param items_file path of the sequence file
 * @param thresh the caller's minimum support (fraction below 1, else a count)
 * @return false when the file cannot be opened
 */
bool Load_instance(const std::string& items_file, double thresh);

/**
 * @brief First pass: item supports, `theta`, `item_dic`, the cut depth `mlim` and the
 * `VDFS` entries when remainders can occur.
 * @param inst path of the sequence file
 * @param thresh the caller's minimum support
 * @return false when the file cannot be opened
 */
bool Preprocess(const std::string& inst, double thresh);

/**
 * @brief Second pass: splits each line's kept codes into arc part and remainder and
 * inserts them.
 * @param inst_name path of the sequence file
 */
void Load_items_pre(const std::string& inst_name);

}  // namespace zentak
