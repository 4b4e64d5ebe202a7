// Python binding: the module block, one entry adapter per mining function and the
// temporary sequence file used for list input.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/corvane/src/build_mdd.hpp"
#include "quillex/corvane/src/freq_miner.hpp"
#include "quillex/corvane/src/load_inst.hpp"
#include "quillex/corvane/src/utility.hpp"
#include "quillex/freq_miner.hpp"
#include "quillex/largecorvane/src/build_mdd.hpp"
#include "quillex/largecorvane/src/freq_miner.hpp"
#include "quillex/largecorvane/src/load_inst.hpp"
#include "quillex/largecorvane/src/utility.hpp"
#include "quillex/largeostrel/src/freq_miner.hpp"
#include "quillex/largeostrel/src/load_inst.hpp"
#include "quillex/largeostrel/src/utility.hpp"
#include "quillex/largezentak/src/largezentak.hpp"
#include "quillex/load_inst.hpp"
#include "quillex/utility.hpp"
#include "quillex/zentak/src/zentak.hpp"

namespace py = pybind11;

namespace {

using Database = std::vector<std::vector<int>>;

/// Owns the temporary sequence file of one call and removes it when the call is left.
struct TempFile {
  std::string path;
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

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

/// Writes `seqs` as a sequence file under a fresh name ending in ".txt", created
/// exclusively and readable by the owner only; returns its path. A file that cannot be
/// written whole is removed and reported, so no truncated copy is ever mined.
std::string write_temp_seq_file(const Database& seqs) {
  const char* dir = std::getenv("TMPDIR");
  std::string base = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  std::string tmp_name = base + "/quillex_XXXXXX.txt";
  std::vector<char> name(tmp_name.begin(), tmp_name.end());
  name.push_back('\0');
  // mkstemps creates the file with O_EXCL and mode 0600, retrying on a taken name.
  int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) {
    if (errno == EEXIST) throw std::runtime_error("Failed to create temporary file name");
    throw std::runtime_error("Failed to open temporary file for writing: " + std::string(name.data()));
  }
  std::string path(name.data());

  std::string buf;
  buf.reserve(1 << 16);
  bool ok = true;
  char num[16];
  for (const auto& seq : seqs) {
    for (std::size_t i = 0; i < seq.size(); ++i) {
      if (i > 0) buf.push_back(' ');
      int len = std::snprintf(num, sizeof num, "%d", seq[i]);
      buf.append(num, static_cast<std::size_t>(len));
    }
    buf.push_back('\n');
    if (buf.size() >= (1 << 16)) {
      ok = ok && write_all(fd, buf.data(), buf.size());
      buf.clear();
    }
  }
  ok = ok && write_all(fd, buf.data(), buf.size());
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    std::remove(path.c_str());
    throw std::runtime_error("Failed to write temporary file: " + path + ": " + std::strerror(err));
  }
  return path;
}

/// Rejects a minimum support that cannot be a threshold, before anything is loaded.
void check_minsup(double minsup) {
  if (std::isnan(minsup) || std::isinf(minsup) || minsup < 0) {
    throw py::value_error("minsup must be a finite number of at least 0, got " +
                          py::repr(py::float_(minsup)).cast<std::string>());
  }
}

/// Resolves `data` to the path of a sequence file: a str is the path itself; anything else
/// is converted to a list of lists of int and written to `tmp`.
std::string resolve_path(const py::object& data, TempFile& tmp) {
  if (py::isinstance<py::str>(data)) return data.cast<std::string>();
  tmp.path = write_temp_seq_file(data.cast<Database>());
  return tmp.path;
}

/// Converts collected patterns into a list of lists of int. Patterns repeat the same few
/// codes many times, so each distinct code becomes one shared int object.
py::list to_python(const Database& patterns) {
  int largest = 0;
  for (const auto& p : patterns) {
    for (int c : p) largest = std::max(largest, c < 0 ? (c == INT_MIN ? INT_MAX : -c) : c);
  }
  const bool shared = largest <= (1 << 20);
  std::vector<py::object> ints(shared ? 2 * static_cast<std::size_t>(largest) + 1 : 0);
  auto int_of = [&](int c) -> PyObject* {
    if (!shared) return PyLong_FromLong(c);
    py::object& slot = ints[static_cast<std::size_t>(c + largest)];
    if (!slot) slot = py::reinterpret_steal<py::object>(PyLong_FromLong(c));
    if (!slot) return nullptr;
    return slot.inc_ref().ptr();
  };

  py::list out(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const auto& p = patterns[i];
    PyObject* inner = PyList_New(static_cast<Py_ssize_t>(p.size()));
    if (inner == nullptr) throw py::error_already_set();
    for (std::size_t j = 0; j < p.size(); ++j) {
      PyObject* v = int_of(p[j]);
      if (v == nullptr) {
        Py_DECREF(inner);
        throw py::error_already_set();
      }
      PyList_SET_ITEM(inner, static_cast<Py_ssize_t>(j), v);
    }
    PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), inner);
  }
  return out;
}

/// Echoes a call of a trie function (Corvane, LargeCorvane) on standard error.
void echo_trie_call(const char* name, const std::string& path, double minsup, bool preproc,
                    bool use_dic) {
  char num[64];
  std::snprintf(num, sizeof num, "%g", minsup);
  std::string line = std::string("[") + name + "] path=" + path + " minsup=" + num +
                     " preproc=" + (preproc ? "1" : "0") + " use_dic=" + (use_dic ? "1" : "0") + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------
// Entry adapters. Each stores the call's settings in its variant's run state, resets the
// variant with its `reset_run_state()`, resolves `data`, loads, mines and returns the result
// dict.

py::dict Ostrel(const py::object& data, double minsup, std::uint32_t time_limit, bool preproc,
                bool use_dic, bool verbose, const std::string& out_file) {
  check_minsup(minsup);
  ::time_limit = time_limit;
  ::pre_pro = preproc;
  ::use_dic = use_dic;
  ::b_disp = verbose;
  ::b_write = !out_file.empty();
  ::out_file = out_file;
  ::reset_run_state();

  TempFile tmp;
  std::string path = resolve_path(data, tmp);
  writer.begin(verbose, false, out_file);
  quillex::PatternWriterScope output(writer);
  if (!Load_instance(path, minsup)) throw std::runtime_error("Ostrel: failed to load file: " + path);
  Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(GetCollected());
  out["time"] = give_time(quillex::process_ticks() - start_time);
  return out;
}

py::dict Corvane(const py::object& data, double minsup, std::uint32_t time_limit, bool preproc,
                 bool use_dic, bool verbose, const std::string& out_file) {
  check_minsup(minsup);
  // Held wide: a limit above 2147483647 is a long limit, not an expired one.
  corvane::time_limit = time_limit;
  corvane::pre_pro = preproc;
  corvane::use_dic = use_dic;
  corvane::b_disp = verbose;
  corvane::b_write = !out_file.empty();
  corvane::out_file = out_file;
  corvane::reset_run_state();

  TempFile tmp;
  std::string path = resolve_path(data, tmp);
  if (verbose) echo_trie_call("Corvane", path, minsup, preproc, use_dic);
  corvane::writer.begin(verbose, true, out_file);
  quillex::PatternWriterScope output(corvane::writer);
  if (!corvane::Load_instance(path, minsup)) {
    throw std::runtime_error("Corvane: failed to load instance from: " + path);
  }
  corvane::Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(corvane::GetCollected());
  out["num_patterns"] = corvane::num_patt;
  out["time"] = static_cast<double>(corvane::give_time(quillex::process_ticks() - corvane::start_time));
  out["N"] = corvane::N;
  out["L"] = corvane::L;
  out["theta"] = corvane::theta;
  return out;
}

/// Echoes a call of a hybrid-trie function on standard error.
void echo_call(const char* name, const std::string& path, double minsup, bool use_dic) {
  std::fprintf(stderr, "[%s] path=%s minsup=%g preproc(always)=true use_dic=%d\n", name, path.c_str(), minsup,
               use_dic ? 1 : 0);
  std::fflush(stderr);
}

py::dict Zentak(const py::object& data, double minsup, std::uint32_t time_limit, bool /*preproc*/,
                bool use_dic, bool verbose, const std::string& out_file) {
  check_minsup(minsup);
  zentak::time_limit = time_limit;
  zentak::pre_pro = true;
  zentak::b_disp = verbose;
  zentak::b_write = !out_file.empty();
  zentak::out_file = out_file;
  zentak::reset_run_state();

  TempFile tmp;
  std::string path = resolve_path(data, tmp);
  if (verbose) echo_call("Zentak", path, minsup, use_dic);
  zentak::writer.begin(verbose, true, out_file);
  quillex::PatternWriterScope output(zentak::writer);
  if (!zentak::Load_instance(path, minsup)) {
    throw std::runtime_error("Zentak: failed to load instance from: " + path);
  }
  zentak::Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(zentak::GetCollected());
  out["time"] = zentak::give_time(quillex::process_ticks() - zentak::start_time);
  return out;
}

// Loads a list directly, without a temporary file; `use_dic` has no effect.
py::dict LargeOstrel(const py::object& data, double minsup, std::uint32_t time_limit, bool preproc,
                     bool /*use_dic*/, bool verbose, const std::string& out_file) {
  namespace lo = largeostrel;
  check_minsup(minsup);
  lo::time_limit = time_limit;
  lo::pre_pro = preproc;
  lo::b_disp = verbose;
  lo::b_write = !out_file.empty();
  lo::out_file = out_file;
  lo::reset_run_state();

  lo::writer.begin(verbose, true, out_file);
  quillex::PatternWriterScope output(lo::writer);
  if (py::isinstance<py::str>(data)) {
    if (!lo::Load_instance(data.cast<std::string>(), minsup)) {
      throw std::runtime_error("LargeOstrel: failed to load");
    }
  } else {
    lo::Load_py(data.cast<Database>(), minsup);
  }
  lo::Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(lo::GetCollected());
  out["time"] = lo::give_time(quillex::process_ticks() - lo::start_time);
  return out;
}

py::dict LargeCorvane(const py::object& data, double minsup, std::uint32_t time_limit, bool preproc,
                      bool use_dic, bool verbose, const std::string& out_file) {
  check_minsup(minsup);
  largecorvane::time_limit = time_limit;
  largecorvane::pre_pro = preproc;
  largecorvane::b_disp = verbose;
  largecorvane::b_write = !out_file.empty();
  largecorvane::out_file = out_file;
  largecorvane::reset_run_state();

  TempFile tmp;
  std::string path = resolve_path(data, tmp);
  if (verbose) echo_trie_call("LargeCorvane", path, minsup, preproc, use_dic);
  largecorvane::writer.begin(verbose, false, out_file);
  quillex::PatternWriterScope output(largecorvane::writer);
  if (!largecorvane::Load_instance(path, minsup)) {
    throw std::runtime_error("LargeCorvane: failed to load instance from: " + path);
  }
  largecorvane::Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(largecorvane::GetCollected());
  out["time"] = largecorvane::give_time(quillex::process_ticks() - largecorvane::start_time);
  return out;
}

py::dict LargeZentak(const py::object& data, double minsup, std::uint32_t time_limit, bool /*preproc*/,
                     bool use_dic, bool verbose, const std::string& out_file) {
  check_minsup(minsup);
  largezentak::time_limit = time_limit;
  largezentak::pre_pro = true;
  largezentak::b_disp = verbose;
  largezentak::b_write = !out_file.empty();
  largezentak::out_file = out_file;
  largezentak::reset_run_state();

  TempFile tmp;
  std::string path = resolve_path(data, tmp);
  if (verbose) echo_call("LargeZentak", path, minsup, use_dic);
  largezentak::writer.begin(verbose, true, out_file);
  quillex::PatternWriterScope output(largezentak::writer);
  if (!largezentak::Load_instance(path, minsup)) {
    throw std::runtime_error("LargeZentak: failed to load instance from: " + path);
  }
  const float limit = static_cast<float>(largezentak::time_limit);
  auto elapsed = [] { return largezentak::give_time(quillex::process_ticks() - largezentak::start_time); };
  if (elapsed() < limit) {
    largezentak::Freq_miner();
    if (elapsed() >= limit) std::fputs("TIME LIMIT REACHED\n", stdout);
  }
  output.end();

  py::dict out;
  out["patterns"] = to_python(largezentak::GetCollected());
  out["time"] = largezentak::give_time(quillex::process_ticks() - largezentak::start_time);
  return out;
}

/// Registers one mining function with the parameters and defaults all six share.
template <typename Adapter>
void def_miner(py::module_& m, const char* name, Adapter adapter) {
  m.def(name, adapter, py::arg("data"), py::arg("minsup") = 0.01, py::arg("time_limit") = 36000,
        py::arg("preproc") = false, py::arg("use_dic") = false, py::arg("verbose") = false,
        py::arg("out_file") = "");
}

/// Raises an output-file failure as OSError carrying errno and the path.
void translate_output_errors(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const quillex::OutputFileError& e) {
    errno = e.error_number();
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.path().c_str());
  }
}

}  // namespace

// Registers, in this order: Ostrel, Corvane, Zentak, LargeOstrel, LargeCorvane, LargeZentak.
PYBIND11_MODULE(_quillex, m, py::multiple_interpreters::not_supported()) {
  m.doc() = "Unified SPM library: Ostrel, Corvane, Zentak, Large* variants";
  py::register_exception_translator(&translate_output_errors);
  def_miner(m, "Ostrel", &Ostrel);
  def_miner(m, "Corvane", &Corvane);
  def_miner(m, "Zentak", &Zentak);
  def_miner(m, "LargeOstrel", &LargeOstrel);
  def_miner(m, "LargeCorvane", &LargeCorvane);
  def_miner(m, "LargeZentak", &LargeZentak);
}
