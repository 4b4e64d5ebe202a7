// Shared by the bindings: a database handed to a loader that reads sequence files by path.
#include "quillex/common/temp_seq_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "quillex/common/file_error.hpp"

namespace quillex {
namespace {

std::string fail_message(const char* what, const std::string& dir, int err) {
  return std::string(what) + " in '" + dir + "': " + std::strerror(err);
}

// Writes all of `data` to `fd`; false on any failure (a full disk included).
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The path that opens the file behind `fd` afresh (own offset, read-only), or "" when the
// system offers none.
std::string reopen_path(int fd) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) return std::string();
  ::close(probe);
  return path;
}

}  // namespace

std::string TempSeqFile::directory() {
  const char* env = std::getenv("TMPDIR");
  return (env != nullptr && *env != '\0') ? env : "/tmp";
}

TempSeqFile::TempSeqFile(int in, const std::string& in_path) {
  const std::string dir = directory();
  create(dir);
  try {
    std::vector<char> buf(std::size_t{1} << 20);
    for (;;) {
      const ssize_t got = ::read(in, buf.data(), buf.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        throw FileError(in_path + ": " + std::strerror(err), in_path, err);
      }
      if (got == 0) break;
      if (head_.size() < 2) head_.append(buf.data(), std::min<std::size_t>(2 - head_.size(), static_cast<std::size_t>(got)));
      if (!write_all(fd_, buf.data(), static_cast<std::size_t>(got))) {
        throw std::runtime_error(fail_message("Failed to write temporary file", dir, errno));
      }
    }
  } catch (...) {
    discard();
    throw;
  }
}

TempSeqFile::TempSeqFile(const std::vector<std::vector<int>>& seqs) {
  const std::string dir = directory();
  create(dir);
  try {
    write(seqs, dir);
  } catch (...) {
    discard();
    throw;
  }
}

TempSeqFile::~TempSeqFile() { discard(); }

void TempSeqFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!name_.empty()) ::unlink(name_.c_str());
  name_.clear();
}

void TempSeqFile::create(const std::string& dir) {
#ifdef O_TMPFILE
  // An unnamed file: nothing to remove, ever.
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    path_ = reopen_path(fd_);
    if (!path_.empty()) return;
    ::close(fd_);  // cannot be reopened without /proc: take a named file instead
    fd_ = -1;
  }
#endif
  // Created exclusively with mode 0600 under a fresh name, retried while names are taken.
  std::string name = dir + "/quillex_XXXXXX.txt";
  fd_ = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    const char* what =
        err == EEXIST ? "Failed to create temporary file name" : "Failed to open temporary file for writing";
    throw std::runtime_error(fail_message(what, dir, err));
  }
  path_ = reopen_path(fd_);
  if (!path_.empty()) {
    ::unlink(name.c_str());
  } else {
    name_ = name;
    path_ = name;
  }
}

void TempSeqFile::write(const std::vector<std::vector<int>>& seqs, const std::string& dir) {
  constexpr std::size_t kFlushAt = 1 << 16;
  std::string buf;
  buf.reserve(kFlushAt + 256);
  char num[16];
  bool ok = true;
  for (const auto& seq : seqs) {
    for (std::size_t i = 0; i < seq.size(); ++i) {
      if (i > 0) buf.push_back(' ');
      auto res = std::to_chars(num, num + sizeof num, seq[i]);
      buf.append(num, res.ptr);
    }
    buf.push_back('\n');
    if (buf.size() >= kFlushAt) {
      ok = write_all(fd_, buf.data(), buf.size());
      if (!ok) break;
      buf.clear();
    }
  }
  if (ok) ok = write_all(fd_, buf.data(), buf.size());
  if (!ok) throw std::runtime_error(fail_message("Failed to write temporary file", dir, errno));
}

}  // namespace quillex
