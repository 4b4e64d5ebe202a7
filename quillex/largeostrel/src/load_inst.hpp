// LargeOstrel variant: the sequence database and its loaders (file and list input).
#pragma once

#include <string>
#include <vector>

#include "quillex/common/flat_db.hpp"
#include "quillex/largeostrel/src/pattern.hpp"

namespace largeostrel {

/// The database; the index is the sequence id. Items are stored in dense codes 1, 2, ...
/// given in increasing item order to the items that occur; `item_of` maps them back.
extern quillex::FlatDb items;
/// After loading, the 1-item pattern of every item that occurs, in increasing item order (in
/// dense codes); then the search stack.
extern std::vector<Pattern> DFS;
extern std::vector<int> item_of;   ///< dense code - 1 -> item code
/// Preprocessing: per item in order of first appearance, its new code, -1 when dropped.
extern std::vector<int> item_dic;

/**
 * @brief Loads `items_file` into `items` and `DFS` and computes `theta` from `thresh`,
 * preprocessing first when `pre_pro` is set.
 * @param items_file path of the sequence file
 * @param thresh the caller's minimum support
 * @return false when the file cannot be opened.
 */
bool Load_instance(const std::string& items_file, double thresh);

/**
 * @brief Reads the file without preprocessing; every line is a sequence, blank ones included.
 * @param inst path of the sequence file
 * @return false when the file cannot be opened.
 */
bool Load_items(const std::string& inst);

/**
 * @brief First preprocessing pass: item supports, `theta` and `item_dic`.
 * @param inst path of the sequence file
 * @param thresh the caller's minimum support
 * @return false when the file cannot be opened.
 */
bool Preprocess(const std::string& inst, double thresh);

/**
 * @brief Second preprocessing pass: loads the kept items, renumbered; lines that keep no
 * item store nothing.
 * @param inst path of the sequence file
 */
void Load_items_pre(const std::string& inst);

/**
 * @brief Takes the caller's sequences over as the database, as `Load_items` would read them
 * from a file; no time limit, no preprocessing, no messages.
 * @param data one vector of codes per sequence
 * @param thresh the caller's minimum support
 * @throws std::invalid_argument for a code 0 or -2147483648
 */
void Load_py(std::vector<std::vector<int>>&& data, double thresh);

}  // namespace largeostrel
