// Shared by all variants: notices printed on standard output.
#pragma once

#include <cstdio>
#include <string>

namespace quillex {

/// @brief The notice of a loader that cannot open its sequence file.
inline void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

}  // namespace quillex
