// Baseline for the file readers: std::getline per line and strtol per token into vectors.
// Build: g++ -O2 -std=c++17 benchmarks/plain_reader.cpp -o /tmp/plain_reader
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto t0 = std::chrono::steady_clock::now();
  std::ifstream in(argv[1]);
  std::string line;
  std::vector<std::vector<int>> db;
  std::size_t tokens = 0;
  while (std::getline(in, line)) {
    std::vector<int> seq;
    const char* p = line.c_str();
    char* end;
    for (long v = std::strtol(p, &end, 10); end != p; v = std::strtol(p, &end, 10)) {
      seq.push_back(static_cast<int>(v));
      p = end;
    }
    tokens += seq.size();
    if (!seq.empty()) db.push_back(std::move(seq));
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%zu sequences, %zu tokens in %.3f s\n", db.size(), tokens, s);
}
