// Shared by all variants: a failure of a named file, which reaches Python as OSError.
#pragma once

#include <stdexcept>
#include <string>

namespace quillex {

/// @brief A file could not be opened, read or written; carries the path and errno.
class FileError : public std::runtime_error {
 public:
  /// @brief `what` describes the failure for C++ callers; Python sees errno and the path.
  FileError(const std::string& what, const std::string& path, int err)
      : std::runtime_error(what), path_(path), err_(err) {}
  const std::string& path() const { return path_; }
  int error_number() const { return err_; }

 private:
  std::string path_;
  int err_;
};

/// @brief A file that changed (size, modification time or the file its name leads to)
/// between two reads of one call.
class FileChanged : public FileError {
 public:
  explicit FileChanged(const std::string& path)
      : FileError(path + ": changed while it was read (its size or modification time differs between the "
                         "passes over it); read a copy that nothing writes to",
                  path, 0) {}
};

}  // namespace quillex
