// Shared by the loaders' second passes over the engine's arrays: mapping each sequence's
// codes in several threads ahead of the build, which stays in one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/parts.hpp"
#include "quillex/common/release.hpp"
#include "quillex/common/sequence_arrays.hpp"

namespace quillex {

/// Codes per batch of `map_sequences`: the mapped copy of one batch is what is held besides
/// the arrays.
inline constexpr std::int64_t kMappedBatchCodes = std::int64_t{1} << 18;

/**
 * @brief Hands each sequence of `a`, mapped by `map`, to `use` in order, in the calling
 * thread; the mapping runs in up to `a.threads` threads at once, a batch of sequences at a
 * time, so that what is held mapped stays bounded.
 *
 * `map(in, n, out)` writes the mapped form of the `n` codes at `in` to `out` (room for `n`)
 * and returns how many it wrote; it runs in several threads at once, so it only reads what
 * they share. `use(codes, n)` takes each sequence's mapped codes. Once `control` (may be
 * null) is cancelled, the sequences left are neither mapped nor used. `batch_codes` is there
 * for tests. Being a loader's last pass, it hands back the pages of the engine's own arrays
 * behind it as it goes (see open_last_pass).
 */
template <typename Map, typename Use>
void map_sequences(const SequenceArrays& a, const RunControl* control, Map&& map, Use&& use,
                   std::int64_t batch_codes = kMappedBatchCodes) {
  const std::size_t threads = std::max<std::size_t>(1, a.threads);
  struct Part {
    std::vector<int> out;
    std::vector<std::size_t> lengths;  // per sequence, its mapped codes
  };
  std::vector<Part> part(threads);
  ReadRelease codes_read, offsets_read;
  const auto stopped = [&] { return control != nullptr && control->cancelled(); };
  for (std::size_t begin = 0; begin < a.n_sequences && !stopped();) {
    const std::int64_t* const o = a.offsets;
    // The sequences starting up to `batch_codes` codes on, at least one.
    std::size_t end = static_cast<std::size_t>(std::upper_bound(o + begin + 1, o + a.n_sequences, o[begin] + batch_codes) - o);
    end = std::max(end, begin + 1);
    const std::size_t parts = std::min(threads, end - begin);
    const std::vector<std::size_t> starts = split_sequences(a, begin, end, parts);
    // Room made here, in the calling thread: what a short-lived thread allocates would be
    // freed into an allocator pool of its own and stay with the process.
    for (std::size_t k = 0; k < parts; ++k) {
      part[k].out.resize(static_cast<std::size_t>(o[starts[k + 1]] - o[starts[k]]));
      part[k].lengths.clear();
      part[k].lengths.reserve(starts[k + 1] - starts[k]);
    }
    run_parts(parts, [&](std::size_t k) {
      Part& p = part[k];
      const std::size_t first = starts[k], last = starts[k + 1];
      int* out = p.out.data();
      for (std::size_t s = first; s < last; ++s) {
        if ((s - first) % 1024 == 0 && stopped()) break;
        const std::size_t n = map(a.codes + o[s], static_cast<std::size_t>(o[s + 1] - o[s]), out);
        p.lengths.push_back(n);
        out += n;
      }
    });
    for (std::size_t k = 0; k < parts; ++k) {
      const int* in = part[k].out.data();
      for (std::size_t i = 0; i < part[k].lengths.size(); ++i) {
        if (i % 1024 == 0 && stopped()) return;
        use(in, part[k].lengths[i]);
        in += part[k].lengths[i];
      }
    }
    begin = end;
    if (a.owned != nullptr) {
      codes_read.advance(a.codes, a.codes + o[end]);
      offsets_read.advance(o, o + end);
    }
  }
}

}  // namespace quillex
