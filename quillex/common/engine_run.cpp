// Shared by all variants: the settings and the collected result of a run of the private
// engine module.
#include "quillex/common/engine_run.hpp"

namespace quillex {

std::atomic<bool> cancel_requested{false};
std::atomic<std::uint64_t> progress_done{0};
std::atomic<std::uint64_t> progress_total{0};

}  // namespace quillex
