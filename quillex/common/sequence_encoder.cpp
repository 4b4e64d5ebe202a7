// For the engine module only (it walks Python objects): a database given as Python sequences
// of itemsets, turned into item codes in one pass.
#include "quillex/common/sequence_encoder.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace quillex {
namespace {

constexpr std::size_t kSignalCheckEvery = std::size_t{1} << 16;  // items between Ctrl-C checks

// Calls f(member) for each member of `container`, which the caller keeps alive. Lists are read
// by index with a reference held on each member, since an item's __eq__ or __hash__ may change
// the list meanwhile; anything other than an exact list or tuple is iterated.
template <typename F>
void for_each_member(PyObject* container, F&& f) {
  if (PyList_CheckExact(container)) {
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(container); ++k) {
      const py::object member = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(container, k));
      f(member.ptr());
    }
  } else if (PyTuple_CheckExact(container)) {
    const Py_ssize_t n = PyTuple_GET_SIZE(container);
    for (Py_ssize_t k = 0; k < n; ++k) f(PyTuple_GET_ITEM(container, k));
  } else {
    const py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(container));
    if (!it) throw py::error_already_set();
    while (PyObject* next = PyIter_Next(it.ptr())) {
      const py::object member = py::reinterpret_steal<py::object>(next);
      f(member.ptr());
    }
    if (PyErr_Occurred()) throw py::error_already_set();
  }
}

// The pending exception when it is a TypeError (an item that cannot be hashed, or whose
// comparison fails); any other error propagates.
py::object take_type_error() {
  py::object exc = py::reinterpret_steal<py::object>(PyErr_GetRaisedException());
  if (!PyErr_GivenExceptionMatches(exc.ptr(), PyExc_TypeError)) {
    PyErr_SetRaisedException(exc.release().ptr());
    throw py::error_already_set();
  }
  return exc;
}

bool is_itemset(PyObject* element) {
  return PyList_Check(element) || PyTuple_Check(element) || PyAnySet_Check(element);
}

// Looked up by name: the encoder must not import numpy, and a caller passing an array has.
bool is_ndarray(PyObject* element) { return std::strcmp(Py_TYPE(element)->tp_name, "numpy.ndarray") == 0; }

// A one-dimensional array as an itemset: its values as the Python objects tolist() makes of
// them, so that items come back as ints and strs, not numpy scalars.
py::object array_itemset(PyObject* array, std::size_t index) {
  const py::object ndim = py::reinterpret_steal<py::object>(PyObject_GetAttrString(array, "ndim"));
  if (!ndim) throw py::error_already_set();
  const long dims = PyLong_AsLong(ndim.ptr());
  if (dims != 1) {
    if (PyErr_Occurred()) throw py::error_already_set();
    PyErr_Format(PyExc_TypeError,
                 "data: sequence %zu: an array as an itemset must be one-dimensional, not of %ld dimensions", index,
                 dims);
    throw py::error_already_set();
  }
  py::object values = py::reinterpret_steal<py::object>(PyObject_CallMethod(array, "tolist", nullptr));
  if (!values) throw py::error_already_set();
  return values;
}

class Encoder {
 public:
  explicit Encoder(AppearanceCodes& out) : out_(out) {}

  void sequence(PyObject* seq, std::size_t index) {
    for_each_member(seq, [&](PyObject* element) {
      if (is_itemset(element)) {
        itemset(element, index);
      } else if (is_ndarray(element)) {
        const py::object values = array_itemset(element, index);
        itemset(values.ptr(), index);
      } else if (const std::int32_t id = id_of(element)) {
        out_.codes.push_back(-id);
      } else {
        const py::object exc = take_type_error();
        if (out_.unhashable.is_none()) out_.unhashable = py::str(exc);
      }
    });
    out_.offsets.push_back(static_cast<std::int64_t>(out_.codes.size()));
  }

 private:
  void itemset(PyObject* element, std::size_t index) {
    ++itemset_no_;
    bool first = true;
    for_each_member(element, [&](PyObject* item) {
      const std::int32_t id = id_of(item);
      if (id == 0) {
        const py::object exc = take_type_error();
        PyErr_Format(PyExc_TypeError, "data: sequence %zu: every item must be hashable (%S)", index, exc.ptr());
        throw py::error_already_set();
      }
      std::uint64_t& mark = last_itemset_[static_cast<std::size_t>(id) - 1];
      if (mark == itemset_no_) return;  // repeated in this itemset: counts once
      mark = itemset_no_;
      out_.codes.push_back(first ? -id : id);
      first = false;
    });
  }

  // The item's id, a new one on its first appearance; 0 with the error pending when it
  // cannot be looked up.
  std::int32_t id_of(PyObject* item) {
    if (++seen_ % kSignalCheckEvery == 0 && PyErr_CheckSignals() != 0) throw py::error_already_set();
    PyTypeObject* type = Py_TYPE(item);
    if (type != last_type_) {
      if (PySet_Add(out_.types.ptr(), reinterpret_cast<PyObject*>(type)) != 0) throw py::error_already_set();
      last_type_ = type;  // the set keeps it alive
    }
    if (PyObject* known = PyDict_GetItemWithError(ids_.ptr(), item)) {
      return static_cast<std::int32_t>(PyLong_AsLong(known));
    }
    if (PyErr_Occurred()) return 0;
    const std::size_t n = last_itemset_.size();
    if (n >= static_cast<std::size_t>(INT32_MAX)) throw py::value_error("data has more than 2147483647 distinct items");
    const std::int32_t id = static_cast<std::int32_t>(n + 1);
    if (PyDict_SetItem(ids_.ptr(), item, py::int_(id).ptr()) != 0) return 0;
    if (PyList_Append(out_.distinct.ptr(), item) != 0) throw py::error_already_set();
    last_itemset_.push_back(0);
    return id;
  }

  AppearanceCodes& out_;
  py::dict ids_;                             // item -> id
  std::vector<std::uint64_t> last_itemset_;  // by id - 1: the last itemset that held the item
  std::uint64_t itemset_no_ = 0;
  PyTypeObject* last_type_ = nullptr;
  std::size_t seen_ = 0;
};

// The number of elements, when the sequences are lists and tuples: room to reserve for codes.
std::size_t size_hint(PyObject* sequences) {
  if (!PyList_CheckExact(sequences) && !PyTuple_CheckExact(sequences)) return 0;
  PyObject** seqs = PySequence_Fast_ITEMS(sequences);
  std::size_t total = 0;
  for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(sequences); ++k) {
    if (PyList_CheckExact(seqs[k]) || PyTuple_CheckExact(seqs[k])) total += static_cast<std::size_t>(Py_SIZE(seqs[k]));
  }
  return total;
}

}  // namespace

AppearanceCodes encode_appearance(py::handle sequences) {
  AppearanceCodes out;
  out.codes.reserve(size_hint(sequences.ptr()));
  if (PyList_CheckExact(sequences.ptr()) || PyTuple_CheckExact(sequences.ptr())) {
    out.offsets.reserve(static_cast<std::size_t>(Py_SIZE(sequences.ptr())) + 1);
  }
  out.offsets.push_back(0);
  Encoder encoder(out);
  std::size_t index = 0;
  for_each_member(sequences.ptr(), [&](PyObject* seq) { encoder.sequence(seq, index++); });
  return out;
}

void recode(std::int32_t* codes, std::size_t n_codes, const std::int32_t* code_of_id, std::size_t n_ids) {
  for (std::size_t i = 0; i < n_codes; ++i) {
    const std::int64_t c = codes[i];
    const std::int64_t id = c < 0 ? -c : c;
    if (id < 1 || static_cast<std::uint64_t>(id) > n_ids || code_of_id[id - 1] < 1) {
      throw std::invalid_argument("code " + std::to_string(c) + " has no code in the table");
    }
    codes[i] = c < 0 ? -code_of_id[id - 1] : code_of_id[id - 1];
  }
  // Each itemset runs from a negative code to the next one.
  for (std::size_t i = 0; i < n_codes;) {
    std::size_t end = i + 1;
    while (end < n_codes && codes[end] > 0) ++end;
    if (end - i > 1) {
      const bool opens = codes[i] < 0;
      codes[i] = std::abs(codes[i]);
      std::sort(codes + i, codes + end);
      if (opens) codes[i] = -codes[i];
    }
    i = end;
  }
}

}  // namespace quillex
