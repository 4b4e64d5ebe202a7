// Shared by all variants: notices printed on standard output, and the echo of a call on
// standard error.
#pragma once

#include <cstdio>
#include <string>

namespace quillex {

/// @brief The notice of a loader that cannot open its sequence file.
inline void print_missing(const std::string& path) {
  std::printf("!!!!!! No such file exists: %s !!!!!!\n", path.c_str());
}

/// @brief Echoes a call of a trie function (Corvane, LargeCorvane) on standard error.
inline void echo_trie_call(const char* name, const std::string& path, double minsup, bool preproc, bool use_dic) {
  char num[64];
  std::snprintf(num, sizeof num, "%g", minsup);
  std::string line = std::string("[") + name + "] path=" + path + " minsup=" + num +
                     " preproc=" + (preproc ? "1" : "0") + " use_dic=" + (use_dic ? "1" : "0") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

/// @brief Echoes a call of a hybrid-trie function (Zentak, LargeZentak) on standard error.
inline void echo_hybrid_call(const char* name, const std::string& path, double minsup, bool use_dic) {
  std::fprintf(stderr, "[%s] path=%s minsup=%g preproc(always)=true use_dic=%d\n", name, path.c_str(), minsup,
               use_dic ? 1 : 0);
  std::fflush(stderr);
}

}  // namespace quillex
