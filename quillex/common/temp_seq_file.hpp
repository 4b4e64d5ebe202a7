// Shared by the bindings: a database handed to a loader that reads sequence files by path.
#pragma once

#include <string>
#include <vector>

namespace quillex {

/**
 * @brief A database of signed item codes written as a sequence file (one line per
 * sequence, codes in decimal separated by single blanks) to a fresh temporary file in
 * $TMPDIR, or /tmp when it is unset or empty, readable by the owner only.
 *
 * The file has no name in the directory while it is read: it is created without one where
 * the file system allows it, otherwise its fresh name is removed as soon as it is created,
 * and loaders open it through the path of the descriptor this object holds
 * (/proc/self/fd/N). So nothing is left behind however the process ends. Where /proc is
 * not mounted the file keeps its name, created exclusively, until this object is destroyed.
 */
class TempSeqFile {
 public:
  /// @brief Writes `seqs`. Throws std::runtime_error naming the directory and the reason
  /// when the file cannot be created or written whole; nothing is left behind then.
  explicit TempSeqFile(const std::vector<std::vector<int>>& seqs);
  /// @brief Copies all that the stream `in` (opened as `in_path`) gives, so that it can be
  /// read more than once. Throws FileError naming `in_path` when it cannot be read, and
  /// std::runtime_error as above when the copy cannot be written.
  TempSeqFile(int in, const std::string& in_path);
  TempSeqFile(const TempSeqFile&) = delete;
  TempSeqFile& operator=(const TempSeqFile&) = delete;
  ~TempSeqFile();

  /// @brief The path by which a loader opens the file, as often as it likes.
  const std::string& path() const { return path_; }
  /// @brief The first bytes written (up to two), to tell what the data is.
  const std::string& head() const { return head_; }

 private:
  void create(const std::string& dir);
  void write(const std::vector<std::vector<int>>& seqs, const std::string& dir);
  void discard() noexcept;
  static std::string directory();

  int fd_ = -1;
  std::string path_;
  std::string name_;  // directory entry still to remove, empty when there is none
  std::string head_;
};

}  // namespace quillex
