// Python binding of the six mining functions: the module block with their table, one entry
// adapter per function, and the conversion of paths, databases and results.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillex/common/clock.hpp"
#include "quillex/common/file_error.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/notices.hpp"
#include "quillex/common/pattern_output.hpp"
#include "quillex/common/pattern_store.hpp"
#include "quillex/common/temp_seq_file.hpp"
#include "quillex/corvane/src/corvane.hpp"
#include "quillex/freq_miner.hpp"
#include "quillex/largecorvane/src/largecorvane.hpp"
#include "quillex/largeostrel/src/freq_miner.hpp"
#include "quillex/largezentak/src/largezentak.hpp"
#include "quillex/zentak/src/zentak.hpp"

namespace py = pybind11;

/// A file name as `open()` takes it (str, bytes or os.PathLike), in the file-system encoding.
struct FsPath {
  std::string name;
};

namespace {
std::string fs_path(py::handle obj);
bool is_path(py::handle obj);
}  // namespace

namespace pybind11::detail {
/// Loads an `FsPath`; anything that is no path leaves the call to pybind11's TypeError.
template <>
struct type_caster<FsPath> {
  PYBIND11_TYPE_CASTER(FsPath, const_name("str | bytes | os.PathLike"));
  bool load(handle src, bool /*convert*/) {
    if (!is_path(src)) return false;
    value.name = fs_path(src);
    return true;
  }
};
}  // namespace pybind11::detail

namespace {

using Database = std::vector<std::vector<int>>;

/// Rejects a minimum support that cannot be a threshold, before anything is loaded.
void check_minsup(double minsup) {
  if (std::isnan(minsup) || std::isinf(minsup) || minsup < 0) {
    throw py::value_error("minsup must be a finite number of at least 0, got " +
                          py::repr(py::float_(minsup)).cast<std::string>());
  }
}

// ---------------------------------------------------------------------------------------
// Paths and databases from Python.

/// True for what `os.fspath` accepts: str, bytes and objects whose type has __fspath__.
bool is_path(py::handle obj) {
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
         PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())), "__fspath__") != 0;
}

/// The file name `os.fspath(obj)` gives, in the file-system encoding as `open()` passes it
/// on; a name holding a NUL byte raises ValueError as `open()` does instead of being cut.
std::string fs_path(py::handle obj) {
  auto path = py::reinterpret_steal<py::object>(PyOS_FSPath(obj.ptr()));
  if (!path) throw py::error_already_set();
  if (PyUnicode_Check(path.ptr())) {
    path = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
    if (!path) throw py::error_already_set();
  }
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(path.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  std::string name(bytes, static_cast<std::size_t>(size));
  if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  return name;
}

/// A RuntimeError whose message holds a file name, shown as Python shows file names.
class PathMessageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The same as a ValueError.
class PathValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void cannot_convert(py::handle data) {
  const std::string type = py::str(py::type::handle_of(data)).cast<std::string>();
  throw py::cast_error("Unable to cast Python instance of type " + type + " to C++ type '" +
                       py::type_id<Database>() + "'");
}

/// Refuses, with TypeError, what iterates without being a sequence of item codes in order:
/// sets (no order, no repeats), and the byte buffers bytearray and memoryview.
void check_ordered(py::handle obj, const char* expected) {
  if (PyAnySet_Check(obj.ptr()) || PyByteArray_Check(obj.ptr()) || PyMemoryView_Check(obj.ptr())) {
    throw py::type_error(std::string(expected) + ", not " + Py_TYPE(obj.ptr())->tp_name);
  }
}

/// The elements of `obj` as a list argument takes them: a sequence other than str and bytes
/// as it is; a generator, map, zip or dict view exhausted into a tuple first. Anything else
/// is `data` that does not convert.
py::object elements_of(py::handle obj, py::handle data) {
  if (!py::detail::object_is_convertible_to_std_vector(obj)) cannot_convert(data);
  if (py::isinstance<py::sequence>(obj)) return py::reinterpret_borrow<py::object>(obj);
  return py::tuple(py::reinterpret_borrow<py::object>(obj));
}

std::size_t length(const py::object& seq) {
  const Py_ssize_t size = PySequence_Size(seq.ptr());
  if (size < 0) throw py::error_already_set();
  return static_cast<std::size_t>(size);
}

/// Converts `data` into a database of item codes. Python code run on the way (a generator,
/// __index__) may call this module again: nothing here touches a variant's state.
Database to_database(py::handle data) {
  check_ordered(data, "data must be a path or a sequence of sequences of item codes");
  const py::object seqs = elements_of(data, data);
  Database db;
  db.reserve(length(seqs));
  for (py::handle seq : seqs) {
    check_ordered(seq, "each sequence must be a sequence of item codes");
    const py::object items = elements_of(seq, data);
    std::vector<int>& codes = db.emplace_back();
    codes.reserve(length(items));
    for (py::handle item : items) {
      if (PyBool_Check(item.ptr())) throw py::type_error("item codes must be int, not bool");
      py::detail::make_caster<int> code;
      if (!code.load(item, true)) cannot_convert(data);
      codes.push_back(py::detail::cast_op<int>(code));
    }
  }
  return db;
}

/// Converts `data`, which is no path, into a database written to `tmp`; returns the path
/// that reads it.
std::string resolve_path(const py::object& data, std::optional<quillex::TempSeqFile>& tmp) {
  Database db = to_database(data);
  try {
    tmp.emplace(db);
  } catch (const std::runtime_error& e) {
    throw PathMessageError(e.what());
  }
  return tmp->path();
}

/// Converts collected patterns (a `Database` or a `quillex::PatternStore`) into a list of
/// lists of int. Patterns repeat the same few codes many times, so each distinct code
/// becomes one shared int object.
template <typename Patterns>
py::list to_python(const Patterns& patterns) {
  int largest = 0;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    for (int c : patterns[i]) largest = std::max(largest, c < 0 ? (c == INT_MIN ? INT_MAX : -c) : c);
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
    const auto& pattern = patterns[i];
    const std::size_t size = pattern.size();
    PyObject* inner = PyList_New(static_cast<Py_ssize_t>(size));
    if (inner == nullptr) throw py::error_already_set();
    for (std::size_t j = 0; j < size; ++j) {
      PyObject* v = int_of(pattern[j]);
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

// ---------------------------------------------------------------------------------------
// Entry adapters. A call reads the clock and resolves `data` (converting a list and writing
// its temporary copy) before its adapter runs; the adapter then stores the call's settings,
// resets its variant with `reset_run_state()` and restores the clock reading, so that the
// time still counts the conversion. Python code run while `data` converts (a generator,
// __index__, __fspath__) may call the same function, even from another thread; it finds no
// call of it half begun. From then on no Python code runs until the call returns: building
// the result runs none (the interpreter collects garbage only between bytecodes).

/// One call's arguments, `data` resolved.
struct Call {
  std::int64_t started;
  double minsup;
  std::uint32_t time_limit;
  bool preproc, use_dic, verbose;
  const std::string& out_file;
  std::string path;                         ///< the sequence file; empty for `db`
  std::optional<quillex::TempSeqFile> tmp;  ///< the copy of a list or a stream `path` names
  std::optional<Database> db;               ///< a list the function loads itself
  std::string stream = {};                  ///< the stream whose copy `path` names
  std::optional<quillex::FileWatch> watch = {};  ///< the file as the call found it

  /// The data file as the caller named it.
  const std::string& named() const { return stream.empty() ? path : stream; }
};

/// Looks at the sequence file `c.path` once before the function reads it, in as many passes
/// as it makes: a stream (a pipe, a FIFO), which gives its data only once, is copied and the
/// copy read instead; a file is watched, so that a pass that finds it changed (written to
/// meanwhile) raises instead of mixing two versions; gzip data, which the functions would
/// take for tokens, is refused. A file that cannot be opened is left to the function, which
/// reports it as it always has.
void prepare_input(Call& c) {
  // Opening a FIFO and reading a stream wait for its writer, who may be a thread of this
  // process; nothing here touches Python objects or a variant's state.
  py::gil_scoped_release nogil;
  int fd;
  do {
    fd = ::open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return;
  std::string head;
  if (S_ISREG(st.st_mode)) {
    char b[2];
    ssize_t got;
    do {
      got = ::pread(fd, b, 2, 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) head.assign(b, static_cast<std::size_t>(got));
    quillex::FileStamp stamp;
    if (quillex::FileStamp::of(fd, stamp)) c.watch.emplace(c.path, stamp);
  } else {
    try {
      c.tmp.emplace(fd, c.path);
    } catch (const quillex::FileError&) {
      throw;
    } catch (const std::runtime_error& e) {
      throw PathMessageError(e.what());
    }
    head = c.tmp->head();
    c.stream = c.path;
    c.path = c.tmp->path();
  }
  if (head == "\x1f\x8b") {
    throw PathValueError(c.named() +
                         " is gzip-compressed: the low-level functions read plain text; quillex.mine reads "
                         ".gz files (or decompress it first)");
  }
}

/// Stores the call's settings in its variant's instance, the one for the process (what a
/// call leaves, the next finds), and restarts its run state at the call's clock reading.
template <typename Run>
void start(Run& run, const Call& c, bool pre_pro) {
  run.time_limit = c.time_limit;
  run.pre_pro = pre_pro;
  run.b_disp = c.verbose;
  run.b_write = !c.out_file.empty();
  run.out_file = c.out_file;
  run.reset_run_state();
  run.start_time = c.started;
}

py::dict Ostrel(Call& c) {
  static ostrel::Ostrel run;
  run.use_dic = c.use_dic;
  start(run, c, c.preproc);
  run.writer.begin(c.verbose, false, c.out_file);
  quillex::PatternWriterScope output(run.writer);
  if (!run.Load_instance(c.path, c.minsup)) throw PathMessageError("Ostrel: failed to load file: " + c.path);
  run.Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(run.GetCollected());
  run.GetCollected().release();
  out["time"] = run.give_time(quillex::process_ticks() - c.started);
  return out;
}

py::dict Corvane(Call& c) {
  static corvane::Corvane run;
  run.use_dic = c.use_dic;
  start(run, c, c.preproc);
  if (c.verbose) quillex::echo_trie_call("Corvane", c.named(), c.minsup, c.preproc, c.use_dic);
  run.writer.begin(c.verbose, true, c.out_file);
  quillex::PatternWriterScope output(run.writer);
  if (!run.Load_instance(c.path, c.minsup)) throw PathMessageError("Corvane: failed to load instance from: " + c.path);
  run.Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(run.GetCollected());
  out["num_patterns"] = run.num_patt;
  out["time"] = static_cast<double>(corvane::Corvane::give_time(quillex::process_ticks() - c.started));
  out["N"] = run.N;
  out["L"] = run.L;
  out["theta"] = run.theta;
  return out;
}

py::dict Zentak(Call& c) {
  static zentak::Zentak run;
  start(run, c, true);
  if (c.verbose) quillex::echo_hybrid_call("Zentak", c.named(), c.minsup, c.use_dic);
  run.writer.begin(c.verbose, true, c.out_file);
  quillex::PatternWriterScope output(run.writer);
  if (!run.Load_instance(c.path, c.minsup)) throw PathMessageError("Zentak: failed to load instance from: " + c.path);
  run.Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(run.GetCollected());
  out["time"] = run.give_time(quillex::process_ticks() - c.started);
  return out;
}

// Loads a list directly, without a temporary file; `use_dic` has no effect.
py::dict LargeOstrel(Call& c) {
  static largeostrel::LargeOstrel run;
  start(run, c, c.preproc);
  run.writer.begin(c.verbose, true, c.out_file);
  quillex::PatternWriterScope output(run.writer);
  if (c.db) {
    run.Load_py(std::move(*c.db), c.minsup);
  } else if (!run.Load_instance(c.path, c.minsup)) {
    throw std::runtime_error("LargeOstrel: failed to load");
  }
  run.Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(run.GetCollected());
  run.GetCollected().release();
  out["time"] = run.give_time(quillex::process_ticks() - c.started);
  return out;
}

py::dict LargeCorvane(Call& c) {
  static largecorvane::LargeCorvane run;
  start(run, c, c.preproc);
  if (c.verbose) quillex::echo_trie_call("LargeCorvane", c.named(), c.minsup, c.preproc, c.use_dic);
  run.writer.begin(c.verbose, false, c.out_file);
  quillex::PatternWriterScope output(run.writer);
  if (!run.Load_instance(c.path, c.minsup)) {
    throw PathMessageError("LargeCorvane: failed to load instance from: " + c.path);
  }
  run.Freq_miner();
  output.end();

  py::dict out;
  out["patterns"] = to_python(run.GetCollected());
  // The loader restarts the clock once the file is ready.
  out["time"] = largecorvane::LargeCorvane::give_time(quillex::process_ticks() - run.start_time);
  return out;
}

py::dict LargeZentak(Call& c) {
  static largezentak::LargeZentak run;
  start(run, c, true);
  if (c.verbose) quillex::echo_hybrid_call("LargeZentak", c.named(), c.minsup, c.use_dic);
  run.writer.begin(c.verbose, true, c.out_file);
  quillex::PatternWriterScope output(run.writer);
  if (!run.Load_instance(c.path, c.minsup)) {
    throw PathMessageError("LargeZentak: failed to load instance from: " + c.path);
  }
  const float limit = static_cast<float>(run.time_limit);
  auto elapsed = [&] { return run.give_time(quillex::process_ticks() - run.start_time); };
  if (elapsed() < limit) {
    run.Freq_miner();
    if (elapsed() >= limit) std::fputs("TIME LIMIT REACHED\n", stdout);
  }
  output.end();

  py::dict out;
  out["patterns"] = to_python(run.GetCollected());
  out["time"] = run.give_time(quillex::process_ticks() - c.started);
  return out;
}

/// The six functions, registered in this order. `loads_lists`: a list is handed to the
/// function as it is, not written to a temporary file.
struct Function {
  const char* name;
  py::dict (*adapter)(Call&);
  bool loads_lists;
};
const Function kFunctions[] = {
    {"Ostrel", &Ostrel, false},          {"Corvane", &Corvane, false},           {"Zentak", &Zentak, false},
    {"LargeOstrel", &LargeOstrel, true}, {"LargeCorvane", &LargeCorvane, false}, {"LargeZentak", &LargeZentak, false},
};

/// Registers one mining function with the parameters and defaults all six share.
void def_miner(py::module_& m, const Function& f) {
  m.def(
      f.name,
      [f](const py::object& data, double minsup, std::uint32_t time_limit, bool preproc, bool use_dic, bool verbose,
          const FsPath& out_file) {
        Call c{quillex::process_ticks(), minsup, time_limit, preproc, use_dic, verbose, out_file.name, {}, {}, {}};
        check_minsup(minsup);
        if (is_path(data)) {
          c.path = fs_path(data);
          prepare_input(c);
        } else if (!f.loads_lists) {
          c.path = resolve_path(data, c.tmp);
        } else {
          c.db = to_database(data);
        }
        return f.adapter(c);
      },
      py::arg("data"), py::arg("minsup") = 0.01, py::arg("time_limit") = 36000, py::arg("preproc") = false,
      py::arg("use_dic") = false, py::arg("verbose") = false, py::arg("out_file") = "");
}

/// Raises a file failure as OSError carrying errno and the path (so a directory gives
/// IsADirectoryError), and a message holding a file name as RuntimeError, the name decoded
/// as Python decodes file names.
void translate_file_errors(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const quillex::FileChanged& e) {
    auto message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(e.what()));
    if (message) PyErr_SetObject(PyExc_OSError, message.ptr());
  } catch (const quillex::FileError& e) {
    errno = e.error_number();
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.path().c_str());
  } catch (const PathMessageError& e) {
    auto message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(e.what()));
    if (message) PyErr_SetObject(PyExc_RuntimeError, message.ptr());
  } catch (const PathValueError& e) {
    auto message = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefault(e.what()));
    if (message) PyErr_SetObject(PyExc_ValueError, message.ptr());
  }
}

}  // namespace

PYBIND11_MODULE(_quillex, m, py::multiple_interpreters::not_supported()) {
  m.doc() = "Unified SPM library: Ostrel, Corvane, Zentak, Large* variants";
  // Module-local: these types are this module's own and must not reach other extensions.
  py::register_local_exception_translator(&translate_file_errors);
  for (const Function& f : kFunctions) def_miner(m, f);
}
