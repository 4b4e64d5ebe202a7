// Private core module of quillex.mine: encoding Python sequences, file scanning and
// normalising, loading a database into one variant, mining it with supports, length bounds
// and a first-item restriction, cancellation and progress. Its variants' run state is its
// own: it is linked with its own copy of every variant, apart from the one the six low-level
// functions use.
#include <sys/stat.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/release.hpp"
#include "quillex/common/seq_file.hpp"
#include "quillex/common/sequence_encoder.hpp"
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
#include "quillex/zentak/src/zentak.hpp"
#include "quillex/largezentak/src/largezentak.hpp"

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------------------
// One entry per variant: how to empty its state, load a file into it, mine it and list its
// frequent items. Every variant loads with its item-frequency preprocessing on, so that the
// items below the threshold are dropped before the database is built.

struct Variant {
  const char* name;
  quillex::EngineRun& engine;
  void (*clear)();
  bool (*load)(const std::string& path, double min_count);
  void (*mine)();
  // Appends (reported code, support) of every frequent single item.
  void (*frequent)(std::vector<std::pair<int, std::uint64_t>>& out);
};

void corvane_clear() {
  corvane::reset_run_state();
  corvane::engine = quillex::EngineRun();
}

bool corvane_load(const std::string& path, double min_count) {
  corvane::time_limit = INT64_MAX / 2000000;
  corvane::pre_pro = true;
  corvane::use_dic = false;
  corvane::b_disp = false;
  corvane::b_write = false;
  corvane::out_file.clear();
  corvane::start_time = quillex::process_ticks();
  return corvane::Load_instance(path, min_count);
}

void corvane_frequent(std::vector<std::pair<int, std::uint64_t>>& out) {
  const int th = corvane::min_support();
  for (const corvane::Pattern& p : corvane::DFS) {
    if (p.freq >= th) out.emplace_back(-p.seq[0], static_cast<std::uint64_t>(p.freq));
  }
}

void largecorvane_clear() {
  namespace lc = largecorvane;
  lc::reset_run_state();
  lc::engine = quillex::EngineRun();
  // The six functions keep this variant's capacity from call to call; a database unloaded
  // here gives it back.
  quillex::release(lc::item_dic);
  quillex::release(lc::Tree);
  quillex::release(lc::DFS);
}

bool largecorvane_load(const std::string& path, double min_count) {
  namespace lc = largecorvane;
  lc::time_limit = UINT32_MAX;
  lc::pre_pro = true;
  lc::b_disp = false;
  lc::b_write = false;
  lc::out_file.clear();
  return lc::Load_instance(path, min_count);
}

void largecorvane_frequent(std::vector<std::pair<int, std::uint64_t>>& out) {
  namespace lc = largecorvane;
  const std::uint64_t th = lc::min_support();
  for (const lc::Pattern& p : lc::DFS) {
    if (p.freq >= th) out.emplace_back(-p.seq[0], p.freq);
  }
}

// The hybrid-trie family: one implementation, always preprocessing.
template <typename Family>
void hybrid_clear() {
  Family::reset_run_state();
  Family::engine = quillex::EngineRun();
  quillex::release(Family::Tree);
  quillex::release(Family::CTree);
  quillex::release(Family::VTree);
  quillex::release(Family::codes);
  quillex::release(Family::DFS);
  quillex::release(Family::VDFS);
  quillex::release(Family::item_dic);
  quillex::release(Family::collectedPatterns);
}

template <typename Family>
bool hybrid_load(const std::string& path, double min_count) {
  Family::time_limit = UINT32_MAX;
  Family::pre_pro = true;
  Family::b_disp = false;
  Family::b_write = false;
  Family::out_file.clear();
  Family::start_time = quillex::process_ticks();
  return Family::Load_instance(path, min_count);
}

template <typename Family>
void hybrid_frequent(std::vector<std::pair<int, std::uint64_t>>& out) {
  for (std::size_t i = 0; i < Family::DFS.size(); ++i) {
    const auto& p = Family::DFS[i];
    if (p.freq >= Family::theta) out.emplace_back(static_cast<int>(i + 1), static_cast<std::uint64_t>(p.freq));
  }
}

Variant kVariants[] = {
    {"Corvane", corvane::engine, corvane_clear, corvane_load, [] { corvane::Freq_miner(); }, corvane_frequent},
    {"LargeCorvane", largecorvane::engine, largecorvane_clear, largecorvane_load,
     [] { largecorvane::Freq_miner(); }, largecorvane_frequent},
    {"Zentak", zentak::engine, hybrid_clear<zentak::Family>, hybrid_load<zentak::Family>,
     [] { zentak::Freq_miner(); }, hybrid_frequent<zentak::Family>},
    {"LargeZentak", largezentak::engine, hybrid_clear<largezentak::Family>, hybrid_load<largezentak::Family>,
     [] { largezentak::Freq_miner(); }, hybrid_frequent<largezentak::Family>},
};

// Transitional: a variant whose run state is still process-wide loads and mines through
// this wrapper, one database and one search at a time.
std::mutex legacy_mutex;

class LegacyDatabase : public quillex::LoadedDatabase {
 public:
  LegacyDatabase(Variant& v, const std::string& path, double min_count, const quillex::RunControl& control)
      : v_(v), hold_(legacy_mutex) {
    quillex::legacy_control = &control;
    v.clear();
    v.engine.on = true;
    v.engine.control = &control;
    try {
      if (!v.load(path, min_count)) throw quillex::file_error(path, EIO);
    } catch (...) {
      v.clear();
      quillex::legacy_control = nullptr;
      throw;
    }
    quillex::legacy_control = nullptr;
    n_sequences_ = v.engine.lines;
    complete_ = !control.cancelled();
  }
  ~LegacyDatabase() override { v_.clear(); }

  std::vector<std::pair<int, std::uint64_t>> frequent_items() const override {
    std::vector<std::pair<int, std::uint64_t>> found;
    v_.frequent(found);
    for (auto& f : found) f.first = v_.engine.input_of(f.first);
    std::sort(found.begin(), found.end());
    return found;
  }

  void mine(quillex::EngineRun& search) const override {
    std::lock_guard<std::mutex> one(search_mutex_);
    quillex::EngineRun& e = v_.engine;
    e.control = search.control;
    e.max_len = search.max_len;
    e.min_len = search.min_len;
    e.restricted = search.restricted;
    e.first_items = search.first_items;
    e.sink.release();
    quillex::legacy_control = search.control;
    try {
      v_.mine();
    } catch (...) {
      quillex::legacy_control = nullptr;
      e.sink.release();
      throw;
    }
    quillex::legacy_control = nullptr;
    search.sink = std::move(e.sink);
    e.sink.release();
    search.complete = e.complete;
  }

 private:
  Variant& v_;
  std::unique_lock<std::mutex> hold_;
  mutable std::mutex search_mutex_;
};

// ---------------------------------------------------------------------------------------
// Results: three byte strings, codes (int32), offsets (uint64, one more than patterns) and
// supports (uint64), sorted by decreasing support, then fewer items, then itemset by itemset
// with a shorter itemset before a longer one it begins.

// Sort key of a code at a given position: an item that opens an itemset ranks below every
// item that continues one, so that an itemset ending early comes first.
inline std::uint32_t order_key(std::int32_t c) {
  return c < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(c))
               : static_cast<std::uint32_t>(c) + 0x80000000u;
}

struct View {
  const std::int32_t* codes = nullptr;
  const std::uint64_t* offsets = nullptr;
  const std::uint64_t* supports = nullptr;
  std::size_t n = 0;
};

// True when pattern a of `x` comes before pattern b of `y`.
inline bool before(const View& x, std::size_t a, const View& y, std::size_t b) {
  if (x.supports[a] != y.supports[b]) return x.supports[a] > y.supports[b];
  const std::uint64_t la = x.offsets[a + 1] - x.offsets[a];
  const std::uint64_t lb = y.offsets[b + 1] - y.offsets[b];
  if (la != lb) return la < lb;
  const std::int32_t* pa = x.codes + x.offsets[a];
  const std::int32_t* pb = y.codes + y.offsets[b];
  for (std::uint64_t i = 0; i < la; ++i) {
    const std::uint32_t ka = order_key(pa[i]);
    const std::uint32_t kb = order_key(pb[i]);
    if (ka != kb) return ka < kb;
  }
  return false;
}

// Sorts the patterns of `s` into `perm` (indices in result order). The sort moves compact
// keys holding what decides most comparisons (support, length and the first two codes), so
// that the codes themselves are read only to break ties.
void sort_patterns(const quillex::PatternSink& s, std::vector<std::uint64_t>& perm) {
  const std::size_t n = s.size();
  const View view{s.codes.data(), s.offsets.data(), s.supports.data(), n};
  perm.resize(n);
  if (n >= (std::uint64_t{1} << 32)) {
    for (std::uint64_t k = 0; k < n; ++k) perm[k] = k;
    std::sort(perm.begin(), perm.end(), [&](std::uint64_t a, std::uint64_t b) { return before(view, a, view, b); });
    return;
  }
  struct Key {
    std::uint64_t support;
    std::uint64_t prefix;  // order keys of the first two codes
    std::uint32_t len;
    std::uint32_t index;
  };
  std::vector<Key> keys(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t at = s.offsets[k];
    const std::uint64_t len = s.offsets[k + 1] - at;
    const std::uint64_t k0 = len > 0 ? order_key(s.codes[at]) : 0;
    const std::uint64_t k1 = len > 1 ? order_key(s.codes[at + 1]) : 0;
    keys[k] = Key{s.supports[k], (k0 << 32) | k1, static_cast<std::uint32_t>(std::min<std::uint64_t>(len, UINT32_MAX)),
                  static_cast<std::uint32_t>(k)};
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.support != b.support) return a.support > b.support;
    if (a.len != b.len) return a.len < b.len;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return before(view, a.index, view, b.index);
  });
  for (std::size_t k = 0; k < n; ++k) perm[k] = keys[k].index;
}

py::bytes new_bytes(std::size_t size) {
  PyObject* b = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
  if (b == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(b);
}

char* bytes_data(py::bytes& b) { return PyBytes_AS_STRING(b.ptr()); }

// Copies `n` patterns of `sources` into a result dict, the k-th being pick(k), a (source,
// pattern) pair. Called with the GIL; the copying itself runs without it.
template <typename Pick>
py::dict gather(const std::vector<View>& sources, std::size_t n, Pick pick, bool complete) {
  std::uint64_t n_codes = 0;
  for (const View& v : sources) n_codes += v.n == 0 ? 0 : v.offsets[v.n];
  py::bytes codes = new_bytes(n_codes * sizeof(std::int32_t));
  py::bytes offsets = new_bytes((n + 1) * sizeof(std::uint64_t));
  py::bytes supports = new_bytes(n * sizeof(std::uint64_t));
  {
    // The new byte strings are referenced by nothing else yet.
    auto* c = reinterpret_cast<std::int32_t*>(bytes_data(codes));
    auto* o = reinterpret_cast<std::uint64_t*>(bytes_data(offsets));
    auto* s = reinterpret_cast<std::uint64_t*>(bytes_data(supports));
    py::gil_scoped_release nogil;
    std::uint64_t at = 0;
    o[0] = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const auto [source, p] = pick(k);
      const View& v = sources[source];
      const std::uint64_t len = v.offsets[p + 1] - v.offsets[p];
      std::memcpy(c + at, v.codes + v.offsets[p], len * sizeof(std::int32_t));
      at += len;
      o[k + 1] = at;
      s[k] = v.supports[p];
    }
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

py::dict stats_dict(const quillex::ScanResult& r) {
  py::dict d;
  d["n_sequences"] = r.n_sequences;
  d["n_tokens"] = r.n_tokens;
  d["normalized"] = r.normalized;
  d["max_item"] = r.max_item;
  return d;
}

// A path with a NUL byte would name a different file in the C library.
void check_path(const std::string& path, const char* what) {
  if (path.find('\0') != std::string::npos) throw py::value_error(std::string(what) + " has an embedded null byte");
}

py::dict scan_file(const std::string& path, const quillex::RunControl& control) {
  check_path(path, "path");
  quillex::ScanResult r;
  {
    py::gil_scoped_release nogil;
    r = quillex::scan_sequences(path, "", control);
  }
  return stats_dict(r);
}

py::dict normalize_file(const std::string& src, const std::string& dst, const quillex::RunControl& control) {
  check_path(src, "src");
  check_path(dst, "dst");
  if (dst.empty()) throw py::value_error("dst must be a path");
  struct stat a, b;
  if (::stat(src.c_str(), &a) == 0 && ::stat(dst.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    throw py::value_error("src and dst are the same file: " + dst);
  }
  quillex::ScanResult r;
  {
    py::gil_scoped_release nogil;
    r = quillex::scan_sequences(src, dst, control);
  }
  return stats_dict(r);
}

// A 1-D contiguous buffer of `width`-byte integers (or of raw bytes, read as such).
struct IntBuffer {
  py::buffer_info info;
  std::size_t count = 0;
  IntBuffer(const py::buffer& b, std::size_t width, const char* what) : info(b.request()) {
    const std::string& f = info.format;
    const char kind = f.empty() ? 'B' : f.back();
    const bool raw = kind == 'B' || kind == 'b' || kind == 'c';
    if (info.ndim != 1 || (info.ndim == 1 && info.shape[0] > 1 && info.strides[0] != info.itemsize)) {
      throw py::value_error(std::string(what) + " must be a one-dimensional contiguous buffer");
    }
    const std::size_t bytes = static_cast<std::size_t>(info.size * info.itemsize);
    if (raw) {
      if (bytes % width != 0) throw py::value_error(std::string(what) + " must hold whole " + std::to_string(8 * width) + "-bit integers");
    } else if (static_cast<std::size_t>(info.itemsize) != width || std::string("hilqn").find(kind) == std::string::npos) {
      throw py::value_error(std::string(what) + " must be a buffer of signed " + std::to_string(8 * width) +
                            "-bit integers, got format '" + f + "'");
    }
    count = bytes / width;
  }
};

void write_sequences(const std::string& dst, const py::buffer& codes, const py::buffer& offsets) {
  check_path(dst, "dst");
  IntBuffer c(codes, 4, "codes");
  IntBuffer o(offsets, 8, "offsets");
  py::gil_scoped_release nogil;
  quillex::write_sequences(dst, static_cast<const std::int32_t*>(c.info.ptr), c.count,
                           static_cast<const std::int64_t*>(o.info.ptr), o.count);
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

Variant& legacy_variant(const char* name) {
  for (Variant& v : kVariants) {
    if (std::strcmp(v.name, name) == 0) return v;
  }
  throw std::logic_error(name);
}

// Transitional: the engine loader of a variant that still loads through LegacyDatabase.
#define QUILLEX_LEGACY_LOADER(name)                                                                      \
  {                                                                                                       \
    name, [](const std::string& path, double min_count,                                                   \
             const quillex::RunControl& control) -> std::unique_ptr<quillex::LoadedDatabase> {            \
      return std::make_unique<LegacyDatabase>(legacy_variant(name), path, min_count, control);           \
    }                                                                                                     \
  }

const Loader kLoaders[] = {
    {"Ostrel", &ostrel::load_database},    {"LargeOstrel", &largeostrel::load_database},
    QUILLEX_LEGACY_LOADER("Corvane"),      QUILLEX_LEGACY_LOADER("LargeCorvane"),
    QUILLEX_LEGACY_LOADER("Zentak"),       QUILLEX_LEGACY_LOADER("LargeZentak"),
};

const Loader& find_loader(const std::string& function) {
  for (const Loader& l : kLoaders) {
    if (function == l.name) return l;
  }
  throw py::value_error("unknown function '" + function +
                        "': expected one of Ostrel, LargeOstrel, Corvane, LargeCorvane, Zentak, LargeZentak");
}

/// A loaded database as Python holds it: mined by any number of threads at once.
struct Database {
  std::string function;
  std::unique_ptr<quillex::LoadedDatabase> db;
};

Database load(const std::string& function, const std::string& path, long long min_count,
              const quillex::RunControl& control) {
  const Loader& loader = find_loader(function);
  check_path(path, "path");
  if (min_count < 1) throw py::value_error("min_count must be at least 1, got " + std::to_string(min_count));
  Database out{function, nullptr};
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
    throw std::invalid_argument(path + " is gzip-compressed: load reads a plain file (see normalize_file)");
  }
  out.db = loader.load(path, static_cast<double>(min_count), control);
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

py::dict mine(const Database& d, const quillex::RunControl& control, long long max_len, long long min_len,
              const std::optional<std::vector<long long>>& first_items) {
  if (max_len < 0) throw py::value_error("max_len must be 0 (no bound) or positive, got " + std::to_string(max_len));
  if (min_len < 1) throw py::value_error("min_len must be at least 1, got " + std::to_string(min_len));
  quillex::EngineRun search;
  search.on = true;
  search.control = &control;
  search.max_len = static_cast<std::uint32_t>(std::min<long long>(max_len, UINT32_MAX));
  search.min_len = static_cast<std::uint32_t>(std::min<long long>(min_len, UINT32_MAX));
  search.restricted = first_items.has_value();
  if (first_items) {
    for (long long item : *first_items) {
      if (item >= 1 && item <= INT_MAX) search.first_items.push_back(static_cast<int>(item));
    }
    std::sort(search.first_items.begin(), search.first_items.end());
  }
  std::vector<std::uint64_t> perm;
  {
    py::gil_scoped_release nogil;
    d.db->mine(search);
    if (control.abandoned()) search.sink.release();
    sort_patterns(search.sink, perm);
  }
  const quillex::PatternSink& s = search.sink;
  return gather({View{s.codes.data(), s.offsets.data(), s.supports.data(), s.size()}}, perm.size(),
                [&perm](std::size_t k) { return std::pair<std::uint32_t, std::uint64_t>(0, perm[k]); },
                search.complete);
}

// A mine() result read back: checked so that a malformed part raises instead of reading
// out of bounds.
struct Part {
  py::buffer_info codes, offsets, supports;
  View view;
  bool complete = true;
  explicit Part(const py::dict& d) {
    for (const char* key : {"codes", "offsets", "supports"}) {
      if (!d.contains(key)) throw py::value_error(std::string("a part has no '") + key + "'");
    }
    codes = d["codes"].cast<py::buffer>().request();
    offsets = d["offsets"].cast<py::buffer>().request();
    supports = d["supports"].cast<py::buffer>().request();
    complete = d.contains("complete") ? d["complete"].cast<bool>() : true;
    const std::size_t n_codes = static_cast<std::size_t>(codes.size * codes.itemsize) / 4;
    const std::size_t n_off = static_cast<std::size_t>(offsets.size * offsets.itemsize) / 8;
    const std::size_t n_sup = static_cast<std::size_t>(supports.size * supports.itemsize) / 8;
    view = View{static_cast<const std::int32_t*>(codes.ptr), static_cast<const std::uint64_t*>(offsets.ptr),
                static_cast<const std::uint64_t*>(supports.ptr), n_sup};
    bool ok = n_off == n_sup + 1 && view.offsets[0] == 0 && view.offsets[n_sup] == n_codes;
    for (std::size_t k = 0; ok && k < n_sup; ++k) ok = view.offsets[k] <= view.offsets[k + 1];
    if (!ok) throw py::value_error("a part is not a mine() result: its offsets do not index its codes");
  }
};

py::dict merge_sorted(const py::list& parts) {
  std::vector<std::unique_ptr<Part>> held;
  std::vector<View> views;
  bool complete = true;
  for (const py::handle& h : parts) {
    held.push_back(std::make_unique<Part>(h.cast<py::dict>()));
    views.push_back(held.back()->view);
    complete = complete && held.back()->complete;
  }
  std::vector<std::pair<std::uint32_t, std::uint64_t>> order;
  {
    py::gil_scoped_release nogil;
    std::uint64_t total = 0;
    for (const View& v : views) total += v.n;
    order.reserve(total);
    // Heads of the parts, smallest first.
    auto later = [&](const std::pair<std::uint32_t, std::uint64_t>& a, const std::pair<std::uint32_t, std::uint64_t>& b) {
      return before(views[b.first], b.second, views[a.first], a.second);
    };
    std::priority_queue<std::pair<std::uint32_t, std::uint64_t>, std::vector<std::pair<std::uint32_t, std::uint64_t>>,
                        decltype(later)>
        heads(later);
    for (std::uint32_t i = 0; i < views.size(); ++i) {
      if (views[i].n > 0) heads.emplace(i, 0);
    }
    while (!heads.empty()) {
      auto top = heads.top();
      heads.pop();
      order.push_back(top);
      if (top.second + 1 < views[top.first].n) heads.emplace(top.first, top.second + 1);
    }
  }
  return gather(views, order.size(), [&order](std::size_t k) { return order[k]; }, complete);
}

void translate_errors(std::exception_ptr p) {
  try {
    if (p) std::rethrow_exception(p);
  } catch (const quillex::CorruptFile& e) {
    py::object err = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_OSError, "isO", EIO, quillex::CorruptFile::kCorruptMessage,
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
      .def("progress", [](const quillex::RunControl& c) { return py::make_tuple(c.done(), c.total()); });
  py::class_<Database>(m, "Database")
      .def_readonly("function", &Database::function)
      .def_property_readonly("n_sequences", [](const Database& d) { return d.db->n_sequences(); })
      .def_property_readonly("complete", [](const Database& d) { return d.db->complete(); })
      .def("frequent_items", &frequent_items)
      .def("mine", &mine, py::arg("control"), py::arg("max_len") = 0, py::arg("min_len") = 1,
           py::arg("first_items") = py::none());
  m.def("scan_file", &scan_file, py::arg("path"), py::arg("control"));
  m.def("normalize_file", &normalize_file, py::arg("src"), py::arg("dst"), py::arg("control"));
  m.def("write_sequences", &write_sequences, py::arg("dst"), py::arg("codes"), py::arg("offsets"));
  m.def("encode_sequences", &encode_sequences, py::arg("sequences"));
  m.def("recode", &recode, py::arg("codes").noconvert(), py::arg("code_of_id").noconvert());
  m.def("load", &load, py::arg("function"), py::arg("path"), py::arg("min_count"), py::arg("control"));
  m.def("merge_sorted", &merge_sorted, py::arg("parts"));
}
