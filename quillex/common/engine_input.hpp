// Shared by all variants: where a loader's passes read the database from, a file or the
// engine's arrays. The six functions always read the file.
#pragma once

#include <string>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/line_reader.hpp"

namespace quillex {

/// @brief Opens `reader` on the engine's arrays when it loads from arrays, else on the file
/// at `path`; false when the file cannot be opened.
inline bool open_input(LineReader& reader, const std::string& path, const EngineRun& engine) {
  if (engine.arrays != nullptr) {
    reader.open_arrays(*engine.arrays);
    return true;
  }
  return reader.open(path);
}

/// @brief The most codes the input can hold, for a loader that reserves room for them: the
/// arrays' codes, or every token of the file taking a byte and a separator (0 when its size
/// is unknown).
template <typename Db>
void reserve_input(Db& db, const std::string& path, const EngineRun& engine) {
  if (engine.arrays != nullptr) {
    db.reserve(engine.arrays->n_codes);
  } else {
    db.reserve_for_file(path);
  }
}

}  // namespace quillex
