// Private core module of quillex.mine: encoding Python sequences, reading files into arrays,
// loading a database (a file or arrays) into one variant, mining it with supports, length bounds
// and a first-item restriction, cancellation and progress. Every load is a database object of
// its own, which any number of threads may mine at once, each search with its own state.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/pattern_order.hpp"
#include "quillex/common/seq_file.hpp"
#include "quillex/common/sequence_ids.hpp"
#include "quillex/common/sequence_encoder.hpp"
#include "quillex/corvane/src/corvane.hpp"
#include "quillex/largecorvane/src/largecorvane.hpp"
#include "quillex/largeostrel/src/freq_miner.hpp"
#include "quillex/prefix/closed_search.hpp"
#include "quillex/prefix/constrained_search.hpp"
#include "quillex/prefix/topk_search.hpp"
#include "quillex/common/topk_threshold.hpp"
#include "quillex/freq_miner.hpp"
#include "quillex/largezentak/src/largezentak.hpp"
#include "quillex/zentak/src/zentak.hpp"

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------------------
// Results: three byte strings, codes (int32), offsets (uint64, one more than patterns) and
// supports (uint64), in the order of quillex/common/pattern_order; with the supporting
// sequences kept, a fourth, ids (uint32 or uint64, as many per pattern as its support).

using quillex::PatternView;

py::bytes new_bytes(std::size_t size) {
  PyObject* b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (b == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(b);
}

char* bytes_data(py::bytes& b) { return PyBytes_AS_STRING(b.ptr()); }

// A result dict of `n` patterns holding `n_codes` codes, which copy(arrays) writes into its
// byte strings. Called with the GIL; the copying itself runs without it.
template <typename Copy>
py::dict gather(std::uint64_t n_codes, std::size_t n, Copy copy, bool complete) {
  py::bytes codes = new_bytes(n_codes * sizeof(std::int32_t));
  py::bytes offsets = new_bytes((n + 1) * sizeof(std::uint64_t));
  py::bytes supports = new_bytes(n * sizeof(std::uint64_t));
  {
    // The new byte strings are referenced by nothing else yet.
    const quillex::PatternArrays arrays{reinterpret_cast<std::int32_t*>(bytes_data(codes)),
                                        reinterpret_cast<std::uint64_t*>(bytes_data(offsets)),
                                        reinterpret_cast<std::uint64_t*>(bytes_data(supports))};
    py::gil_scoped_release nogil;
    copy(arrays);
  }
  py::dict out;
  out["codes"] = codes;
  out["offsets"] = offsets;
  out["supports"] = supports;
  out["complete"] = complete;
  return out;
}

// ---------------------------------------------------------------------------------------
// Entry points.

// A path with a NUL byte would name a different file in the C library.
void check_path(const std::string& path, const char* what) {
  if (path.find('\0') != std::string::npos) throw py::value_error(std::string(what) + " has an embedded null byte");
}

// A one-dimensional contiguous buffer of T (any type of T's kind and width, e.g. int32 as
// 'i' or 'l'), asked for with its format so that a wrong type is named.
template <typename T>
bool has_type(const py::buffer_info& info) {
  return info.item_type_is_equivalent_to<T>();
}

py::buffer_info request_1d(const py::handle& obj, const char* what, const char* want) {
  if (!PyObject_CheckBuffer(obj.ptr())) {
    throw py::type_error(std::string(what) + " must be an array or other buffer, not " +
                         std::string(py::str(py::type::handle_of(obj).attr("__name__"))));
  }
  py::buffer_info info;
  try {
    info = py::reinterpret_borrow<py::buffer>(obj).request();
  } catch (py::error_already_set& e) {  // e.g. numpy's datetime64, which it exports as no buffer
    throw py::value_error(std::string(what) + " must hold " + want + " values: " + e.what());
  }
  if (info.ndim != 1) {
    throw py::value_error(std::string(what) + " must be one-dimensional, got " + std::to_string(info.ndim) +
                          " dimensions");
  }
  if (info.shape[0] > 1 && info.strides[0] != info.itemsize) {
    throw py::value_error(std::string(what) + " must be contiguous");
  }
  return info;
}

[[noreturn]] void wrong_type(const char* what, const char* want, const py::buffer_info& info) {
  throw py::value_error(std::string(what) + " must hold " + want + " values, got format '" + info.format +
                        "' of " + std::to_string(info.itemsize) + " bytes");
}

// A numpy array that owns `v`'s storage: no copy.
template <typename T>
py::array_t<T> owning_array(std::vector<T>&& v) {
  auto held = std::make_unique<std::vector<T>>(std::move(v));
  py::capsule owner(held.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  std::vector<T>* raw = held.release();
  return py::array_t<T>(static_cast<py::ssize_t>(raw->size()), raw->data(), owner);
}

// Sequences of Python items -> (signed ids in order of first appearance, offsets, the items
// by id, their types, the message of a bare item that cannot be hashed or None).
py::tuple encode_sequences(py::handle sequences) {
  quillex::AppearanceCodes a = quillex::encode_appearance(sequences);
  return py::make_tuple(owning_array(std::move(a.codes)), owning_array(std::move(a.offsets)), a.distinct,
                        a.types, a.unhashable);
}

// The ids of encode_sequences -> item codes, in place, each itemset's items in increasing
// order.
void recode(py::array_t<std::int32_t, py::array::c_style> codes,
            const py::array_t<std::int32_t, py::array::c_style>& code_of_id) {
  std::int32_t* c = codes.mutable_data();
  const auto n = static_cast<std::size_t>(codes.size());
  py::gil_scoped_release nogil;
  quillex::recode(c, n, code_of_id.data(), static_cast<std::size_t>(code_of_id.size()));
}

// The variants by name, each with its engine loader.
struct Loader {
  const char* name;
  quillex::LoadDatabase load;
};

const Loader kLoaders[] = {
    {"Ostrel", &ostrel::load_database},    {"LargeOstrel", &largeostrel::load_database},
    {"Corvane", &corvane::load_database},  {"LargeCorvane", &largecorvane::load_database},
    {"Zentak", &zentak::load_database},    {"LargeZentak", &largezentak::load_database},
};

const Loader& find_loader(const std::string& function) {
  for (const Loader& l : kLoaders) {
    if (function == l.name) return l;
  }
  throw py::value_error("unknown function '" + function +
                        "': expected one of Ostrel, LargeOstrel, Corvane, LargeCorvane, Zentak, LargeZentak");
}

// The function name under which mine(top_k=...) loads its own database (see topk_search).
constexpr const char* kTopK = "TopKPrefix";

// (min_gap, max_gap, max_span), each None or a number already checked by mine(): whole
// numbers from 0 to 2**64 - 1 for int64 times and positions, finite floats for float64 times.
std::optional<quillex::GapConstraints> gap_constraints(const py::object& constraints, bool is_float) {
  if (constraints.is_none()) return std::nullopt;
  const auto t = constraints.cast<py::tuple>();
  if (t.size() != 3) throw py::value_error("constraints must be (min_gap, max_gap, max_span)");
  quillex::GapConstraints c;
  c.is_float = is_float;
  double* f[3] = {&c.min_gap_f, &c.max_gap_f, &c.max_span_f};
  std::uint64_t* i[3] = {&c.min_gap_i, &c.max_gap_i, &c.max_span_i};
  bool* has[3] = {nullptr, &c.has_max_gap, &c.has_max_span};
  for (std::size_t k = 0; k < 3; ++k) {
    if (t[k].is_none()) continue;
    if (has[k] != nullptr) *has[k] = true;
    if (is_float) {
      *f[k] = t[k].cast<double>();
    } else {
      *i[k] = t[k].cast<std::uint64_t>();
    }
  }
  return c;
}

// `kind` of a load: "all" (0), or the condensed forms, which their own search loads.
int condensed(const std::string& kind) {
  if (kind == "all") return 0;
  if (kind == "closed") return 1;
  if (kind == "maximal") return 2;
  throw py::value_error("kind must be 'all', 'closed' or 'maximal', not '" + kind + "'");
}

/// A loaded database as Python holds it: mined by any number of threads at once.
struct Database {
  std::string function;
  std::unique_ptr<quillex::LoadedDatabase> db;
  std::shared_ptr<py::buffer_info> times;  // the times' storage, which `db` reads
};

void check_min_count(long long min_count) {
  if (min_count < 1) throw py::value_error("min_count must be at least 1, got " + std::to_string(min_count));
}

// The threads a load may use, checked; past a thousand more would only cost their starts.
unsigned load_threads(long long threads) {
  if (threads < 1) throw py::value_error("threads must be at least 1, got " + std::to_string(threads));
  return static_cast<unsigned>(std::min<long long>(threads, 1024));
}

Database load(const std::string& function, const std::string& path, long long min_count,
              const quillex::RunControl& control) {
  const Loader& loader = find_loader(function);
  check_path(path, "path");
  check_min_count(min_count);
  Database out{function, nullptr, nullptr};
  py::gil_scoped_release nogil;
  // The loaders report a file they cannot open only as a message; check it first.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw quillex::file_error(path, errno == 0 ? EIO : errno);
  errno = 0;
  unsigned char head[2] = {0, 0};
  const std::size_t got = std::fread(head, 1, 2, f);
  const bool unreadable = got == 0 && std::ferror(f);  // a directory opens but cannot be read
  const int err = errno == 0 ? EIO : errno;
  std::fclose(f);
  if (unreadable) throw quillex::file_error(path, err);
  if (got == 2 && head[0] == 0x1f && head[1] == 0x8b) {
    throw std::invalid_argument(path + " is gzip-compressed: load reads a plain file (see read_file)");
  }
  out.db = loader.load(path, nullptr, static_cast<double>(min_count), control);
  return out;
}

// The arrays are only read while loading, which ends before this returns: the buffers are
// held (and so kept alive) until then, and the times, which the database keeps, as long as
// the database.
Database load_arrays(const std::string& function, const py::object& codes, const py::object& offsets,
                     long long min_count, const quillex::RunControl& control, const py::object& times,
                     long long threads, const py::object& constraints, const std::string& kind) {
  // With constraints, a condensed kind or top-k, a search of its own loads, whatever
  // `function` names.
  const int condense = condensed(kind);
  const bool topk = function == kTopK;
  const Loader* loader = constraints.is_none() && condense == 0 && !topk ? &find_loader(function) : nullptr;
  check_min_count(min_count);
  const unsigned n_threads = load_threads(threads);
  const py::buffer_info c = request_1d(codes, "codes", "int32");
  if (!has_type<std::int32_t>(c)) wrong_type("codes", "int32", c);
  const py::buffer_info o = request_1d(offsets, "offsets", "int64");
  if (!has_type<std::int64_t>(o)) wrong_type("offsets", "int64", o);
  if (o.shape[0] < 1) throw py::value_error("offsets must hold n_sequences + 1 entries, at least one");
  quillex::SequenceArrays arrays;
  arrays.codes = static_cast<const std::int32_t*>(c.ptr);
  arrays.n_codes = static_cast<std::size_t>(c.shape[0]);
  arrays.offsets = static_cast<const std::int64_t*>(o.ptr);
  arrays.n_sequences = static_cast<std::size_t>(o.shape[0] - 1);
  arrays.threads = n_threads;
  std::shared_ptr<py::buffer_info> t;
  if (!times.is_none()) {
    t = std::make_shared<py::buffer_info>(request_1d(times, "times", "int64 or float64"));
    const bool is_float = has_type<double>(*t);
    if (!is_float && !has_type<std::int64_t>(*t)) wrong_type("times", "int64 or float64", *t);
    arrays.times = quillex::ItemsetTimes{t->ptr, is_float, static_cast<std::size_t>(t->shape[0])};
  }
  const std::optional<quillex::GapConstraints> gaps = gap_constraints(constraints, arrays.times.is_float);
  Database out{function, nullptr, t};
  {
    py::gil_scoped_release nogil;
    quillex::check_sequence_arrays(arrays);
    out.db = topk   ? quillex::load_topk(arrays, static_cast<double>(min_count), gaps ? &*gaps : nullptr, control)
             : gaps ? quillex::load_constrained(arrays, static_cast<double>(min_count), *gaps, control)
             : condense != 0 ? quillex::load_closed(arrays, static_cast<double>(min_count), condense == 2, control)
                             : loader->load("", &arrays, static_cast<double>(min_count), control);
    out.db->set_times(arrays.times);
  }
  return out;
}

/// A sequence file read into arrays, waiting to be loaded: its arrays are the loader's to
/// take over, and are released by the load.
struct SequenceFile {
  quillex::OwnedSequences data;
};

SequenceFile read_file(const std::string& path, const quillex::RunControl& control) {
  check_path(path, "path");
  SequenceFile f;
  py::gil_scoped_release nogil;
  f.data = quillex::read_sequence_file(path, control);
  return f;
}

Database load_file(SequenceFile& f, const std::string& function, long long min_count,
                   const quillex::RunControl& control, long long threads, const py::object& constraints,
                   const std::string& kind) {
  const int condense = condensed(kind);
  const bool topk = function == kTopK;
  const Loader* loader = constraints.is_none() && condense == 0 && !topk ? &find_loader(function) : nullptr;
  check_min_count(min_count);
  const unsigned n_threads = load_threads(threads);
  const std::optional<quillex::GapConstraints> gaps = gap_constraints(constraints, false);
  if (f.data.offsets.empty()) throw py::value_error("this file's arrays were loaded already");
  Database out{function, nullptr, nullptr};
  py::gil_scoped_release nogil;
  quillex::OwnedSequences data = std::move(f.data);
  quillex::SequenceArrays arrays;
  arrays.codes = data.codes.data();
  arrays.n_codes = data.codes.size();
  static_assert(sizeof(std::size_t) == sizeof(std::int64_t), "offsets are read as int64");
  arrays.offsets = reinterpret_cast<const std::int64_t*>(data.offsets.data());
  arrays.n_sequences = data.offsets.size() - 1;
  if (topk) {  // it keeps its own copy, as the constrained search does
    out.db = quillex::load_topk(arrays, static_cast<double>(min_count), gaps ? &*gaps : nullptr, control);
    return out;
  }
  if (gaps) {  // positions: the constrained search keeps its own copy
    out.db = quillex::load_constrained(arrays, static_cast<double>(min_count), *gaps, control);
    return out;
  }
  if (condense != 0) {  // the condensed search keeps its own copy too
    out.db = quillex::load_closed(arrays, static_cast<double>(min_count), condense == 2, control);
    return out;
  }
  arrays.owned = &data;
  arrays.threads = n_threads;
  out.db = loader->load("", &arrays, static_cast<double>(min_count), control);
  return out;
}

py::tuple frequent_items(const Database& d) {
  const std::vector<std::pair<int, std::uint64_t>> found = d.db->frequent_items();
  py::list items(found.size()), supports(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    items[i] = py::int_(found[i].first);
    supports[i] = py::int_(found[i].second);
  }
  return py::make_tuple(items, supports);
}

// The ids of patterns picked from `views` (pick(k) = (view, pattern), n of them), in that
// order, added to `out` as "ids".
template <typename Pick>
void gather_ids(py::dict& out, const std::vector<PatternView>& views, const std::vector<quillex::IdView>& ids,
                std::size_t n, Pick pick) {
  std::uint64_t total = 0;
  std::vector<const std::uint64_t*> supports;
  for (const PatternView& v : views) supports.push_back(v.supports);
  for (std::size_t k = 0; k < n; ++k) {
    const auto [v, p] = pick(k);
    total += views[v].supports[p];
  }
  const unsigned width = ids.empty() ? 4 : ids[0].width;
  py::bytes bytes = new_bytes(total * width);
  unsigned char* at = reinterpret_cast<unsigned char*>(bytes_data(bytes));
  {
    py::gil_scoped_release nogil;
    std::vector<std::vector<std::uint64_t>> starts;
    for (const PatternView& v : views) starts.push_back(quillex::id_starts(v.supports, v.n));
    quillex::copy_ids(ids, supports, starts, n, pick, at);
  }
  out["ids"] = bytes;
}

py::dict mine(const Database& d, const quillex::RunControl& control, long long max_len, long long min_len,
              const std::optional<std::vector<long long>>& first_items, bool consume, unsigned ids,
              quillex::TopKThreshold* top_k) {
  if (max_len < 0) throw py::value_error("max_len must be 0 (no bound) or positive, got " + std::to_string(max_len));
  if (min_len < 1) throw py::value_error("min_len must be at least 1, got " + std::to_string(min_len));
  if (ids != 0 && !d.db->keeps_sequence_ids()) {
    throw py::value_error(d.function + " does not keep supporting sequences");
  }
  quillex::EngineRun search;
  search.sink.ids.set_width(ids);
  search.on = true;
  search.control = &control;
  search.max_len = static_cast<std::uint32_t>(std::min<long long>(max_len, UINT32_MAX));
  search.min_len = static_cast<std::uint32_t>(std::min<long long>(min_len, UINT32_MAX));
  search.restricted = first_items.has_value();
  search.consume = consume;
  search.claims = &d.db->root_claims();
  search.top_k = top_k;
  if (first_items) {
    for (long long item : *first_items) {
      if (item >= 1 && item <= INT_MAX) search.first_items.push_back(static_cast<int>(item));
    }
    std::sort(search.first_items.begin(), search.first_items.end());
  }
  std::vector<std::uint64_t> perm;
  const quillex::PatternSink& s = search.sink;
  PatternView view;
  {
    py::gil_scoped_release nogil;
    d.db->mine(search);
    if (control.abandoned()) search.sink.release();
    // What fell below the threshold since it was found; other searches of the call may
    // raise it further, so the caller cuts the merged result once more.
    if (top_k != nullptr) quillex::cut_below(search.sink, top_k->threshold());
    view = PatternView{s.codes.data(), s.offsets.data(), s.supports.data(), s.size()};
    quillex::sort_patterns(view, perm);
  }
  auto copy = [&](const quillex::PatternArrays& out) { quillex::copy_patterns(view, perm, out); };
  py::dict out = gather(view.n_codes(), perm.size(), copy, search.complete);
  if (ids != 0) {
    // The codes are copied: their room goes to the ids' copy.
    std::vector<std::int32_t>().swap(search.sink.codes);
    gather_ids(out, {view}, {quillex::IdView{s.ids.bytes(), ids}}, perm.size(),
               [&perm](std::size_t k) { return quillex::PatternRef(0, perm[k]); });
    out["id_width"] = ids;
  }
  return out;
}

// A mine() result read back: checked so that a malformed part raises instead of reading
// out of bounds.
struct Part {
  py::buffer_info codes, offsets, supports, ids;
  PatternView view;
  quillex::IdView id_view;
  bool complete = true;
  explicit Part(const py::dict& d) {
    for (const char* key : {"codes", "offsets", "supports"}) {
      if (!d.contains(key)) throw py::value_error(std::string("a part has no '") + key + "'");
    }
    codes = d["codes"].cast<py::buffer>().request();
    offsets = d["offsets"].cast<py::buffer>().request();
    supports = d["supports"].cast<py::buffer>().request();
    complete = d.contains("complete") ? d["complete"].cast<bool>() : true;
    auto bytes = [](const py::buffer_info& b) { return static_cast<std::size_t>(b.size * b.itemsize); };
    const std::optional<PatternView> v = quillex::checked_view(
        static_cast<const std::int32_t*>(codes.ptr), bytes(codes) / 4, static_cast<const std::uint64_t*>(offsets.ptr),
        bytes(offsets) / 8, static_cast<const std::uint64_t*>(supports.ptr), bytes(supports) / 8);
    if (!v) throw py::value_error("a part is not a mine() result: its offsets do not index its codes");
    view = *v;
    if (d.contains("ids")) {
      ids = d["ids"].cast<py::buffer>().request();
      std::uint64_t total = 0;
      for (std::size_t k = 0; k < view.n; ++k) total += view.supports[k];
      const std::size_t n_bytes = bytes(ids);
      const unsigned width = d.contains("id_width") ? d["id_width"].cast<unsigned>() : 0;
      if ((width != 4 && width != 8) || n_bytes != total * width) {
        throw py::value_error("a part's ids do not match its supports");
      }
      id_view = quillex::IdView{static_cast<const unsigned char*>(ids.ptr), width};
    }
  }
};

py::dict merge_sorted(const py::list& parts) {
  std::vector<std::unique_ptr<Part>> held;
  std::vector<PatternView> views;
  bool complete = true;
  std::uint64_t n_codes = 0;
  for (const py::handle& h : parts) {
    held.push_back(std::make_unique<Part>(h.cast<py::dict>()));
    views.push_back(held.back()->view);
    complete = complete && held.back()->complete;
    n_codes += views.back().n_codes();
  }
  std::size_t with_ids = 0;
  std::vector<quillex::IdView> id_views;
  for (const auto& p : held) {
    with_ids += p->id_view.width != 0;
    id_views.push_back(p->id_view);
  }
  if (with_ids != 0 && (with_ids != held.size() || std::any_of(id_views.begin(), id_views.end(), [&](const auto& v) {
                          return v.width != id_views[0].width;
                        }))) {
    throw py::value_error("the parts must all keep ids of one width, or none");
  }
  std::vector<quillex::PatternRef> order;
  {
    py::gil_scoped_release nogil;
    order = quillex::merge_sorted(views);
  }
  auto copy = [&](const quillex::PatternArrays& out) { quillex::copy_patterns(views, order, out); };
  py::dict out = gather(n_codes, order.size(), copy, complete);
  if (with_ids != 0) {
    gather_ids(out, views, id_views, order.size(), [&order](std::size_t k) { return order[k]; });
    out["id_width"] = id_views[0].width;
  }
  return out;
}

void translate_errors(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const quillex::CorruptFile& e) {
    py::object err = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_OSError, "isO", EIO, e.message(),
                              py::str(e.path()).ptr()));
    if (err) PyErr_SetObject(PyExc_OSError, err.ptr());
  } catch (const quillex::FileError& e) {
    errno = e.error_number();
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, e.path().c_str());
  } catch (const quillex::TokenError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const quillex::Cancelled&) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError,
                    "out of memory: the patterns do not fit; a higher support or a max_len finds fewer");
  }
}

}  // namespace

PYBIND11_MODULE(_engine, m, py::multiple_interpreters::not_supported()) {
  m.doc() = "Private core of quillex.mine: loading, mining with supports, cancellation and progress";
  py::register_local_exception_translator(&translate_errors);
  py::class_<quillex::RunControl>(m, "Control")
      .def(py::init<>())
      .def("cancel", &quillex::RunControl::cancel)
      .def("abandon", &quillex::RunControl::abandon)
      .def_property_readonly("cancelled", &quillex::RunControl::cancelled)
      .def("progress", [](const quillex::RunControl& c) { return py::make_tuple(c.done(), c.total()); })
      .def("work", [](const quillex::RunControl& c) { return py::make_tuple(c.work_done(), c.work_total()); })
      .def_property_readonly("found", &quillex::RunControl::found);
  py::class_<Database>(m, "Database")
      .def_readonly("function", &Database::function)
      .def_property_readonly("n_sequences", [](const Database& d) { return d.db->n_sequences(); })
      .def_property_readonly("complete", [](const Database& d) { return d.db->complete(); })
      .def_property_readonly("has_times", [](const Database& d) { return d.db->has_times(); })
      .def("frequent_items", &frequent_items)
      .def("mine", &mine, py::arg("control"), py::arg("max_len") = 0, py::arg("min_len") = 1,
           py::arg("first_items") = py::none(), py::arg("consume") = false, py::arg("ids") = 0,
           py::arg("top_k") = py::none());
  py::class_<quillex::TopKThreshold>(m, "TopK")
      .def(py::init([](long long k, long long floor) {
             if (k < 1) throw py::value_error("k must be at least 1, got " + std::to_string(k));
             if (floor < 1) throw py::value_error("floor must be at least 1, got " + std::to_string(floor));
             return std::make_unique<quillex::TopKThreshold>(static_cast<std::uint64_t>(k),
                                                             static_cast<std::uint64_t>(floor));
           }),
           py::arg("k"), py::arg("floor"))
      .def_property_readonly("k", &quillex::TopKThreshold::k)
      .def("set_floor", [](quillex::TopKThreshold& t, long long floor) {
        if (floor < 1) throw py::value_error("floor must be at least 1, got " + std::to_string(floor));
        t.set_floor(static_cast<std::uint64_t>(floor));
      }, py::arg("floor"))
      .def_property_readonly("threshold", &quillex::TopKThreshold::threshold);
  py::class_<SequenceFile>(m, "SequenceFile")
      .def_property_readonly("n_sequences",
                             [](const SequenceFile& f) { return f.data.offsets.empty() ? 0 : f.data.offsets.size() - 1; })
      .def_property_readonly("n_codes", [](const SequenceFile& f) { return f.data.codes.size(); })
      .def("arrays", [](const SequenceFile& f) {
        // Copies, for inspection: the storage itself is the loader's to take.
        py::array_t<std::int32_t> codes(static_cast<py::ssize_t>(f.data.codes.size()), f.data.codes.data());
        py::array_t<std::int64_t> offsets(static_cast<py::ssize_t>(f.data.offsets.size()),
                                          reinterpret_cast<const std::int64_t*>(f.data.offsets.data()));
        return py::make_tuple(codes, offsets);
      })
      .def("load", &load_file, py::arg("function"), py::arg("min_count"), py::arg("control"),
           py::arg("threads") = 1, py::arg("constraints") = py::none(), py::arg("kind") = "all");
  m.def("read_file", &read_file, py::arg("path"), py::arg("control"));
  m.def("load_arrays", &load_arrays, py::arg("function"), py::arg("codes"), py::arg("offsets"), py::arg("min_count"),
        py::arg("control"), py::arg("times") = py::none(), py::arg("threads") = 1,
        py::arg("constraints") = py::none(), py::arg("kind") = "all");
  m.def("encode_sequences", &encode_sequences, py::arg("sequences"));
  m.def("recode", &recode, py::arg("codes").noconvert(), py::arg("code_of_id").noconvert());
  m.def("load", &load, py::arg("function"), py::arg("path"), py::arg("min_count"), py::arg("control"));
  m.def("merge_sorted", &merge_sorted, py::arg("parts"));
}
