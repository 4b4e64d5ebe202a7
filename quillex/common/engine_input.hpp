// Shared by all variants: where a loader's passes read the database from, a file or the
// engine's arrays. The six functions always read the file.
#pragma once

#include <string>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/release.hpp"

namespace quillex {

/// @brief Opens `reader` on the engine's arrays when it loads from arrays, else on the file
/// at `path`; false when the file cannot be opened.
inline bool open_input(LineReader& reader, const std::string& path, const EngineRun& engine) {
  if (engine.arrays != nullptr) {
    reader.open_arrays(*engine.arrays);
    reader.stop_when(engine.control);
    return true;
  }
  return reader.open(path);
}

/// @brief open_input for a loader's last pass: arrays of the engine's own (read from a file
/// for this load alone) are handed back as the pass moves through them, so that they and
/// what the pass builds do not take memory side by side.
inline bool open_last_pass(LineReader& reader, const std::string& path, const EngineRun& engine) {
  if (engine.arrays != nullptr) {
    reader.open_arrays(*engine.arrays, engine.arrays->owned != nullptr);
    reader.stop_when(engine.control);
    return true;
  }
  return reader.open(path);
}

/// @brief Frees the engine's own arrays (see open_last_pass) for a loader whose last pass
/// reads a copy of its own instead; nothing reads them afterwards.
inline void release_own_input(const EngineRun& engine) {
  if (engine.arrays != nullptr && engine.arrays->owned != nullptr) {
    release(engine.arrays->owned->codes, engine.arrays->owned->offsets);
    release_free_memory();
  }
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
