// gmpe._gmpe: the library's prediction routines over numpy arrays.  The
// public names live in the pure-Python package (gmpe/_core.py); this module
// has the loops over elements, which run without the GIL on as many threads
// as asked for (this one and the library's workers, pool.h).
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "common/elementary.h"
#include "common/exact_sum.h"
#include "common/fatal.h"
#include "common/hazard_math.h"
#include "hazard.h"
#include "lanes.h"
#include "layouts.h"
#include "pool.h"
#include "binding.h"
#include "predict.h"

namespace py = pybind11;

namespace {

using gmpe::prepared_coeffs;

// A loaded coefficient file, shared read-only by every prediction.
struct table {
  std::shared_ptr<const prepared_coeffs> c;
};

py::str decode_fs(const std::string& s) {
  PyObject* o = PyUnicode_DecodeFSDefaultAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

// gmpe.InputError(message, file, line, reason) for an input error of the
// loader; RuntimeError for any other stop (none is expected from loading).
[[noreturn]] void raise_stop(const gmpe::run_stopped& e) {
  if (e.status() != gmpe::exit_input) {
    PyErr_SetObject(PyExc_RuntimeError, decode_fs(e.what()).ptr());
    throw py::error_already_set();
  }
  const py::object cls = py::module_::import("gmpe._errors").attr("InputError");
  const py::object file = e.file().empty() ? py::object(py::none()) : py::object(decode_fs(e.file()));
  const py::object line = e.line() > 0 ? py::object(py::int_(e.line())) : py::object(py::none());
  const py::object exc = cls(decode_fs(e.what()), file, line, decode_fs(e.reason()));
  PyErr_SetObject(cls.ptr(), exc.ptr());
  throw py::error_already_set();
}

// The lanes the library evaluates over (lanes.h): a GMPE_SIMD that names no
// target raises RuntimeError with the programs' message, before any thread
// starts on the work.
gmpe::lanes::target lanes_in_use() {
  try {
    return gmpe::lanes::active_target();
  } catch (const gmpe::run_stopped& e) {
    PyErr_SetObject(PyExc_RuntimeError, decode_fs(e.what()).ptr());
    throw py::error_already_set();
  }
}

// The unit table the loader reads through is the process's own: one load at
// a time, taken without the GIL, so that a slow file (a pipe, a network
// mount) holds up no other Python thread.
std::mutex load_mutex;

table load(const py::bytes& path) {
  const std::string name = path;
  auto c = std::make_shared<prepared_coeffs>();
  try {
    const py::gil_scoped_release no_gil;
    const std::lock_guard<std::mutex> one_load(load_mutex);
    gmpe::load_prepared_coeffs(name, *c);
  } catch (const gmpe::run_stopped& e) {
    raise_stop(e);
  }
  return table{std::move(c)};
}

// The periods as a read-only view of the table itself: its base is a capsule
// (which lends no writable buffer), so that the view cannot be made writable
// again; the capsule keeps the table alive.
py::array_t<float> periods(const table& t) {
  const gmpe::gmpe_coeffs& c = t.c->t;
  auto* keep = new std::shared_ptr<const prepared_coeffs>(t.c);
  const py::capsule owner(keep, [](void* p) { delete static_cast<std::shared_ptr<const prepared_coeffs>*>(p); });
  py::array_t<float> out(c.nper_gmpe, c.per_gmpe.data() + 1, owner);
  out.attr("flags").attr("writeable") = false;
  return out;
}

py::bytes state(const table& t) { return py::bytes(gmpe::coeffs_state(*t.c)); }

// A table from its pickled state, which is input like any file (a Dask worker
// unpickles what it is sent): gmpe.InputError for bytes that are no state.
table from_state(const py::bytes& b) {
  const std::string s = b;
  auto c = std::make_shared<prepared_coeffs>();
  try {
    gmpe::coeffs_from_state(s, *c);
  } catch (const gmpe::run_stopped& e) {
    raise_stop(e);
  }
  return table{std::move(c)};
}

// One input of a prediction: an array of the broadcast shape (strides may be
// 0 along broadcast dimensions), read element by element in C order.
struct input_view {
  const char* data;
  std::vector<py::ssize_t> strides;  // bytes
  char kind;
  py::ssize_t itemsize;
};

input_view view_of(const py::array& a, const std::vector<py::ssize_t>& shape, const char* what) {
  if (a.ndim() != static_cast<py::ssize_t>(shape.size())) throw py::value_error(std::string(what) + ": not of the broadcast shape");
  input_view v{static_cast<const char*>(a.data()), {}, a.dtype().kind(), a.itemsize()};
  for (py::ssize_t d = 0; d < a.ndim(); ++d) {
    if (a.shape(d) != shape[static_cast<std::size_t>(d)]) throw py::value_error(std::string(what) + ": not of the broadcast shape");
    v.strides.push_back(a.strides(d));
  }
  if (!a.dtype().attr("isnative").cast<bool>()) throw py::type_error(std::string(what) + ": not in the machine's byte order");
  return v;
}

// Calls read(i, element) for the elements begin .. begin + count - 1 in C order.
template <typename Read>
void walk(const input_view& v, const std::vector<py::ssize_t>& shape, std::size_t begin, std::size_t count,
          Read&& read) {
  const std::size_t nd = shape.size();
  if (nd == 0) {
    for (std::size_t i = 0; i < count; ++i) read(i, v.data);
    return;
  }
  std::vector<py::ssize_t> idx(nd);
  const char* p = v.data;
  std::size_t rest = begin;
  for (std::size_t d = nd; d-- > 0;) {
    const auto extent = static_cast<std::size_t>(shape[d]);
    idx[d] = static_cast<py::ssize_t>(rest % extent);
    rest /= extent;
    p += idx[d] * v.strides[d];
  }
  const py::ssize_t inner = shape[nd - 1];
  const py::ssize_t step = v.strides[nd - 1];
  for (std::size_t i = 0; i < count;) {
    const std::size_t run = std::min(count - i, static_cast<std::size_t>(inner - idx[nd - 1]));
    for (std::size_t j = 0; j < run; ++j) read(i + j, p + static_cast<py::ssize_t>(j) * step);
    i += run;
    p += static_cast<py::ssize_t>(run) * step;
    idx[nd - 1] += static_cast<py::ssize_t>(run);
    if (idx[nd - 1] < inner || i == count) continue;
    p -= inner * step;
    idx[nd - 1] = 0;
    for (std::size_t d = nd - 1; d-- > 0;) {
      p += v.strides[d];
      if (++idx[d] < shape[d]) break;
      p -= shape[d] * v.strides[d];
      idx[d] = 0;
    }
  }
}

template <typename T>
T load_as(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void gather_real(const input_view& v, const std::vector<py::ssize_t>& shape, std::size_t begin,
                 std::size_t count, float* out) {
  if (v.itemsize == 4) {
    walk(v, shape, begin, count, [out](std::size_t i, const char* p) { out[i] = load_as<float>(p); });
  } else {
    // Rounded to the nearest float, as numpy's astype(float32) does.
    walk(v, shape, begin, count,
         [out](std::size_t i, const char* p) { out[i] = static_cast<float>(load_as<double>(p)); });
  }
}

// The mechanisms, decoded by the library alone: a text by mechanism_index
// (kv_gm_sub4y.h), a number by casetab's mechanism_of_number (layouts.h).
// Each is handed on as the upper-case letter of its index, or '?' for a code
// that is none.
char letter_of_index(std::int32_t index) { return index != 0 ? gmpe::mechanism_letter(index) : '?'; }
char letter_of_code(std::int64_t code) { return letter_of_index(gmpe::mechanism_of_number(code)); }
// A text of n units, unit(k) the k-th (a byte, or a code point of a numpy or
// Python string): the NULs that pad numpy's strings are dropped with the
// trailing blanks, and what is left must be one ASCII character.
// The letter of each one-character ASCII text, from mechanism_index once.
const std::array<char, 128>& letters_of_ascii() {
  static const std::array<char, 128> letters = [] {
    std::array<char, 128> a{};
    for (std::size_t ch = 0; ch < a.size(); ++ch) {
      const char code[1] = {static_cast<char>(ch)};
      a[ch] = letter_of_index(gmpe::mechanism_index(code));
    }
    return a;
  }();
  return letters;
}
template <typename Unit_at>
char letter_of_text(std::size_t n, Unit_at unit) {
  while (n > 0 && (unit(n - 1) == 0 || unit(n - 1) == ' ')) --n;
  if (n != 1 || unit(0) >= 128) return '?';
  return letters_of_ascii()[static_cast<std::size_t>(unit(0))];
}
template <typename Unit>
char letter_of_units(const char* p, std::size_t units) {
  return letter_of_text(units, [p](std::size_t k) { return load_as<Unit>(p + k * sizeof(Unit)); });
}

template <typename Int>
void gather_int_mech(const input_view& v, const std::vector<py::ssize_t>& shape, std::size_t begin,
                     std::size_t count, char* out) {
  walk(v, shape, begin, count, [out](std::size_t i, const char* p) {
    const Int code = load_as<Int>(p);
    out[i] = (std::is_unsigned_v<Int> && code > 2) ? '?' : letter_of_code(static_cast<std::int64_t>(code));
  });
}

// Mechanisms of an array of letters or integer codes: a TypeError for any
// other kind.
void check_mech_kind(const input_view& v) {
  const bool int_kind = (v.kind == 'i' || v.kind == 'u') &&
                        (v.itemsize == 1 || v.itemsize == 2 || v.itemsize == 4 || v.itemsize == 8);
  const bool text_kind = v.kind == 'S' || (v.kind == 'U' && v.itemsize % 4 == 0);
  if (!int_kind && !text_kind) throw py::type_error("mechanism: expected letters or integer codes");
}

void gather_mech(const input_view& v, const std::vector<py::ssize_t>& shape, std::size_t begin,
                 std::size_t count, char* out) {
  const auto size = static_cast<std::size_t>(v.itemsize);
  switch (v.kind) {
    case 'U':
      walk(v, shape, begin, count,
           [out, size](std::size_t i, const char* p) { out[i] = letter_of_units<std::uint32_t>(p, size / 4); });
      return;
    case 'S':
      walk(v, shape, begin, count,
           [out, size](std::size_t i, const char* p) { out[i] = letter_of_units<std::uint8_t>(p, size); });
      return;
    case 'i':
      switch (size) {
        case 1: return gather_int_mech<std::int8_t>(v, shape, begin, count, out);
        case 2: return gather_int_mech<std::int16_t>(v, shape, begin, count, out);
        case 4: return gather_int_mech<std::int32_t>(v, shape, begin, count, out);
        default: return gather_int_mech<std::int64_t>(v, shape, begin, count, out);
      }
    default:
      switch (size) {
        case 1: return gather_int_mech<std::uint8_t>(v, shape, begin, count, out);
        case 2: return gather_int_mech<std::uint16_t>(v, shape, begin, count, out);
        case 4: return gather_int_mech<std::uint32_t>(v, shape, begin, count, out);
        default: return gather_int_mech<std::uint64_t>(v, shape, begin, count, out);
      }
  }
}

// One mechanism given as a Python object: a text (str or bytes) or an
// integer (an int, a numpy integer); anything else is a TypeError.
char letter_of_object(PyObject* o) {
  if (PyUnicode_Check(o)) {
    return letter_of_text(static_cast<std::size_t>(PyUnicode_GetLength(o)),
                          [o](std::size_t k) { return PyUnicode_ReadChar(o, static_cast<Py_ssize_t>(k)); });
  }
  if (PyBytes_Check(o)) {
    return letter_of_units<std::uint8_t>(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
  }
  if (!PyBool_Check(o) && PyIndex_Check(o)) {
    const auto code = py::reinterpret_steal<py::object>(PyNumber_Index(o));
    if (!code) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(code.ptr(), &overflow);
    return overflow != 0 ? '?' : letter_of_code(v);
  }
  throw py::type_error("mechanism: expected the letters U, S, N, R or the codes -1, 0, 1, 2, got " +
                       std::string(py::str(py::type::handle_of(py::handle(o)).attr("__name__"))));
}

// The mechanism letter of each element of an array of letters, of integer
// codes or of Python objects (a list mixing letters and codes): 'U', 'S',
// 'N' or 'R', '?' for one that is none.  With the GIL.
py::array mechanism_letters(const py::array& mechanisms) {
  const py::array a = py::array::ensure(mechanisms, py::array::c_style);
  if (!a) throw py::error_already_set();
  std::vector<py::ssize_t> shape(a.shape(), a.shape() + a.ndim());
  py::array out(py::dtype("S1"), shape);
  auto* letters = static_cast<char*>(out.mutable_data());
  const auto n = static_cast<std::size_t>(a.size());
  if (a.dtype().kind() == 'O') {
    auto* const* in = static_cast<PyObject* const*>(a.data());
    for (std::size_t i = 0; i < n; ++i) letters[i] = letter_of_object(in[i]);
    return out;
  }
  const input_view v = view_of(a, shape, "mechanism");
  check_mech_kind(v);
  if (n > 0) gather_mech(v, shape, 0, n, letters);  // walk takes no extent of 0
  return out;
}

using gmpe::n_outputs;
using gmpe::output_fields;

// A result array of the shape.  A large one is given memory of its own,
// aligned to and advised for huge pages: the first touch of fresh memory (a
// page fault for each 4 KiB page) otherwise takes a large part of the time,
// and the threads that touch it wait for each other.
py::array_t<float> result_array(const std::vector<py::ssize_t>& shape, std::size_t n) {
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  const std::size_t bytes = n * sizeof(float);
  if (bytes < huge_page) return py::array_t<float>(shape);
  void* p = nullptr;
  if (::posix_memalign(&p, huge_page, bytes) != 0) return py::array_t<float>(shape);
  // Advice only, and only for the whole huge pages: the tail takes small ones,
  // so that no more memory is taken than the array's.
  ::madvise(p, bytes / huge_page * huge_page, MADV_HUGEPAGE);
  const py::capsule owner(p, [](void* q) { std::free(q); });
  return py::array_t<float>(shape, static_cast<const float*>(p), owner);
}

// Scenarios per block: each thread gathers one block of inputs at a time.
constexpr std::size_t block = 4096;

void merge(gmpe::predict_summary& total, const gmpe::predict_summary& s, std::size_t offset) {
  auto first = [&](std::size_t& into, std::size_t count, std::size_t at) {
    if (count > 0) into = std::min(into, offset + at);
  };
  first(total.first_invalid_mechanism, s.invalid_mechanism, s.first_invalid_mechanism);
  first(total.first_period_not_found, s.period_not_found, s.first_period_not_found);
  first(total.first_normal_fault_undefined, s.normal_fault_undefined, s.first_normal_fault_undefined);
  total.invalid_mechanism += s.invalid_mechanism;
  total.period_not_found += s.period_not_found;
  total.normal_fault_undefined += s.normal_fault_undefined;
}

// The outputs of the names asked for, by their place in output_fields.
std::array<bool, n_outputs> asked_outputs(const py::iterable& names) {
  std::array<bool, n_outputs> asked{};
  for (const py::handle name : names) {
    const std::string s = py::cast<std::string>(name);
    const std::size_t k = gmpe::output_index(s);
    if (k == n_outputs) throw py::value_error("no output named " + s);
    asked[k] = true;
  }
  return asked;
}

// The caller's array for an output, filled in place: float32, C-contiguous,
// writeable, of the shape (the package checks these, and overlaps, first;
// here they keep the writes inside the array whatever the caller).
py::array_t<float> given_output(const py::handle& a, const std::string& name, const std::vector<py::ssize_t>& shape) {
  if (!py::isinstance<py::array>(a)) throw py::type_error("out[" + name + "]: expected a numpy array");
  const auto arr = py::reinterpret_borrow<py::array>(a);
  const bool fits = arr.dtype().is(py::dtype::of<float>()) && (arr.flags() & py::array::c_style) &&
                    arr.writeable() && static_cast<std::size_t>(arr.ndim()) == shape.size() &&
                    std::equal(shape.begin(), shape.end(), arr.shape());
  if (!fits) throw py::value_error("out[" + name + "]: expected a writeable C-contiguous float32 array of the inputs' shape");
  return py::reinterpret_borrow<py::array_t<float>>(arr);
}

py::tuple predict(const table& t, const py::array& per, const py::array& m, const py::array& rjb,
                  const py::array& v30, const py::array& mech, int threads, const py::iterable& outputs,
                  const py::object& out) {
  if (threads < 1) throw py::value_error("threads must be at least 1");
  lanes_in_use();
  // Only the outputs asked for get arrays; the others are neither stored nor held.
  const std::array<bool, n_outputs> asked = asked_outputs(outputs);
  std::vector<py::ssize_t> shape(per.shape(), per.shape() + per.ndim());
  const std::array<input_view, 4> reals = {view_of(per, shape, "period"), view_of(m, shape, "magnitude"),
                                           view_of(rjb, shape, "rjb"), view_of(v30, shape, "v30")};
  for (const input_view& v : reals) {
    if (v.kind != 'f' || (v.itemsize != 4 && v.itemsize != 8)) throw py::type_error("expected float32 or float64 inputs");
  }
  const input_view mv = view_of(mech, shape, "mechanism");
  check_mech_kind(mv);

  std::size_t n = 1;
  for (const py::ssize_t e : shape) n *= static_cast<std::size_t>(e);
  std::array<py::array_t<float>, n_outputs> outs;
  std::array<float*, n_outputs> out_data{};
  const py::dict given = out.is_none() ? py::dict() : py::dict(out);
  for (std::size_t k = 0; k < n_outputs; ++k) {
    if (!asked[k]) continue;
    const std::string name(output_fields[k].name);
    outs[k] = given.contains(name) ? given_output(given[py::str(name)], name, shape) : result_array(shape, n);
    out_data[k] = outs[k].mutable_data();
  }

  gmpe::predict_summary total;
  total.first_invalid_mechanism = total.first_period_not_found = total.first_normal_fault_undefined = n;
  {
    py::gil_scoped_release no_gil;
    const prepared_coeffs& c = *t.c;
    const std::size_t n_blocks = (n + block - 1) / block;
    const std::size_t n_threads = std::min<std::size_t>(static_cast<std::size_t>(threads), n_blocks);
    std::atomic<std::size_t> next{0}, done{0};
    std::vector<gmpe::predict_summary> summaries(std::max<std::size_t>(n_threads, 1), total);
    // Each thread takes the next block until none is left: the blocks are
    // evaluated alike whichever thread takes them, so the results do not
    // depend on the number of threads.
    auto work = [&](std::size_t worker) noexcept {
      std::vector<float> in_per, in_m, in_rjb, in_v30;
      std::vector<char> in_mech;
      try {
        in_per.resize(block), in_m.resize(block), in_rjb.resize(block), in_v30.resize(block);
        in_mech.resize(block);
      } catch (const std::bad_alloc&) {
        return;  // the other threads take the blocks
      }
      const std::array<float*, 4> in_reals = {in_per.data(), in_m.data(), in_rjb.data(), in_v30.data()};
      for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) < n_blocks;) {
        const std::size_t begin = b * block;
        const std::size_t count = std::min(block, n - begin);
        for (std::size_t k = 0; k < 4; ++k) gather_real(reals[k], shape, begin, count, in_reals[k]);
        gather_mech(mv, shape, begin, count, in_mech.data());
        const gmpe::scenario_spans in{{in_per.data(), count}, {in_m.data(), count}, {in_rjb.data(), count},
                                      {in_v30.data(), count}, {in_mech.data(), count}};
        gmpe::output_spans out;
        for (std::size_t k = 0; k < n_outputs; ++k) {
          if (asked[k]) out[k] = std::span<float>(out_data[k] + begin, count);
        }
        merge(summaries[worker], gmpe::predict_scenarios(c, in, out), begin);
        done.fetch_add(1, std::memory_order_relaxed);
      }
    };
    // This thread and up to n_threads - 1 of the library's workers (pool.h).
    gmpe::parallel_for(std::max<std::size_t>(n_threads, 1), n_threads, work);
    if (done.load() != n_blocks) throw std::bad_alloc();
    for (const gmpe::predict_summary& s : summaries) merge(total, s, 0);
  }

  py::dict arrays;
  for (std::size_t k = 0; k < n_outputs; ++k) {
    if (asked[k]) arrays[py::str(std::string(output_fields[k].name))] = outs[k];
  }
  return py::make_tuple(arrays, py::make_tuple(total.invalid_mechanism, total.first_invalid_mechanism, total.period_not_found,
                                     total.first_period_not_found, total.normal_fault_undefined,
                                     total.first_normal_fault_undefined));
}

// Interpolation between two rows: the value at period t[i] of a quantity that
// is a[i] at period lo[i] and b[i] at hi[i], linear in log(period), and its
// exponential.  The weight and the sum are formed in double from exactly
// rounded logarithms and rounded once to float, so that, like everything
// else the package returns, the bits do not depend on the platform.
py::tuple interpolate_log_period(const py::array_t<float, py::array::c_style | py::array::forcecast>& t,
                                 const py::array_t<float, py::array::c_style | py::array::forcecast>& lo,
                                 const py::array_t<float, py::array::c_style | py::array::forcecast>& hi,
                                 const py::array_t<float, py::array::c_style | py::array::forcecast>& a,
                                 const py::array_t<float, py::array::c_style | py::array::forcecast>& b) {
  const py::ssize_t n = t.size();
  for (const auto* x : {&lo, &hi, &a, &b}) {
    if (x->ndim() != 1 || x->size() != n || t.ndim() != 1) {
      throw py::value_error("interpolate_log_period: five 1-D arrays of one length");
    }
  }
  py::array_t<float> value(n), exponential(n);
  const float *pt = t.data(), *plo = lo.data(), *phi = hi.data(), *pa = a.data(), *pb = b.data();
  float *pv = value.mutable_data(), *pe = exponential.mutable_data();
  {
    py::gil_scoped_release unlocked;
    for (py::ssize_t i = 0; i < n; ++i) {
      const double l_lo = gmpe::log10_d(plo[i]);
      const double w = (gmpe::log10_d(pt[i]) - l_lo) / (gmpe::log10_d(phi[i]) - l_lo);
      const double v1 = pa[i], v2 = pb[i];
      pv[i] = static_cast<float>(v1 + w * (v2 - v1));
      pe[i] = gmpe::exp_f(pv[i]);
    }
  }
  return py::make_tuple(value, exponential);
}

using gmpe_binding::exceedance_of;
using gmpe_binding::f32_array;
using gmpe_binding::f64_array;
using gmpe_binding::thread_count;

// P(Y > level) for each element of ln_y and sigma (one shape) and each level:
// float64 of that shape and one more axis of the levels.
py::array_t<double> exceedance(const f32_array& ln_y, const f32_array& sigma, const f64_array& levels,
                               const py::object& truncation, const std::string& side, int threads) {
  lanes_in_use();  // a GMPE_SIMD that names no target is refused here too
  const gmpe::exceedance p = exceedance_of(truncation, side);
  const std::size_t n_threads = thread_count(threads);
  if (levels.ndim() != 1) throw py::value_error("levels: expected a 1-d array");
  if (sigma.ndim() != ln_y.ndim() || !std::equal(ln_y.shape(), ln_y.shape() + ln_y.ndim(), sigma.shape())) {
    throw py::value_error("ln_y and sigma: expected arrays of one shape");
  }
  std::vector<py::ssize_t> shape(ln_y.shape(), ln_y.shape() + ln_y.ndim());
  shape.push_back(levels.size());
  py::array_t<double> out(shape);
  const auto n = static_cast<std::size_t>(ln_y.size()), n_levels = static_cast<std::size_t>(levels.size());
  {
    const py::gil_scoped_release no_gil;
    gmpe::exceedance_probabilities({ln_y.data(), n}, {sigma.data(), n}, {levels.data(), n_levels}, p,
                                   {out.mutable_data(), n * n_levels}, n_threads);
  }
  return out;
}

// Hazard curves of sites from ruptures, by the library (hazard.h): float64
// (sites, levels), or with states the exact sums as their bytes, uint8
// (sites, levels, exact_sum::state_bytes).  rjb is read in place (float32 or
// float64, any strides that are whole elements).
py::array hazard(const table& t, float period, const f64_array& levels, const f32_array& magnitude,
                 const f64_array& rate, const py::array& rjb, const f32_array& v30, const py::bytes& mechanism,
                 const py::object& truncation, const std::string& side, int threads, bool states) {
  lanes_in_use();
  gmpe::hazard_input in;
  in.p = exceedance_of(truncation, side);
  const std::size_t n_threads = thread_count(threads);
  const std::string mech = mechanism;
  for (const auto* a : {&levels, &rate}) {
    if (a->ndim() != 1) throw py::value_error("levels and rate: expected 1-d arrays");
  }
  if (magnitude.ndim() != 1 || v30.ndim() != 1) throw py::value_error("magnitude and v30: expected 1-d arrays");
  if (rjb.ndim() != 2) throw py::value_error("rjb: expected a 2-d array");
  const auto kind = rjb.dtype().kind();
  const py::ssize_t size = rjb.itemsize();
  if (kind != 'f' || (size != 4 && size != 8)) throw py::type_error("rjb: expected float32 or float64");
  if (!rjb.dtype().attr("isnative").cast<bool>()) throw py::type_error("rjb: not in the machine's byte order");
  if (rjb.strides(0) % size != 0 || rjb.strides(1) % size != 0) throw py::value_error("rjb: strides of part elements");
  in.n_ruptures = static_cast<std::size_t>(rjb.shape(0));
  in.n_sites = static_cast<std::size_t>(rjb.shape(1));
  in.period = period;
  in.levels = {levels.data(), static_cast<std::size_t>(levels.size())};
  in.magnitude = {magnitude.data(), static_cast<std::size_t>(magnitude.size())};
  in.rate = {rate.data(), static_cast<std::size_t>(rate.size())};
  in.v30 = {v30.data(), static_cast<std::size_t>(v30.size())};
  in.mechanism = {mech.data(), mech.size()};
  in.rjb.rupture_stride = rjb.strides(0) / size;
  in.rjb.site_stride = rjb.strides(1) / size;
  if (size == 4) {
    in.rjb.f32 = static_cast<const float*>(rjb.data());
  } else {
    in.rjb.f64 = static_cast<const double*>(rjb.data());
  }
  const auto n_levels = static_cast<py::ssize_t>(in.levels.size());
  const auto n_sites = static_cast<py::ssize_t>(in.n_sites);
  if (!states) {
    py::array_t<double> out({n_sites, n_levels});
    const py::gil_scoped_release no_gil;
    gmpe::hazard_curves(*t.c, in, {out.mutable_data(), static_cast<std::size_t>(out.size())}, n_threads);
    return out;
  }
  constexpr auto bytes = static_cast<py::ssize_t>(gmpe::exact_sum::state_bytes);
  py::array_t<std::uint8_t> out({n_sites, n_levels, bytes});
  {
    const py::gil_scoped_release no_gil;
    std::vector<gmpe::exact_sum> sums(in.n_sites * in.levels.size());
    gmpe::hazard_sums(*t.c, in, sums, n_threads);
    std::uint8_t* dst = out.mutable_data();
    for (const gmpe::exact_sum& s : sums) {
      const std::vector<std::uint8_t> b = s.to_bytes();
      std::memcpy(dst, b.data(), b.size());
      dst += b.size();
    }
  }
  return out;
}

using state_array = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;

// The exact sums of states (..., state_bytes) over their first axis: the
// merged states, or with values their values rounded once (float64).  Bytes
// that are no state raise gmpe.InputError.
py::array merge_states(const state_array& states, bool values) {
  constexpr auto bytes = static_cast<py::ssize_t>(gmpe::exact_sum::state_bytes);
  if (states.ndim() < 2 || states.shape(states.ndim() - 1) != bytes) {
    throw py::value_error("states: expected an array of exact-sum states, its last axis of " + std::to_string(bytes));
  }
  std::vector<py::ssize_t> shape(states.shape() + 1, states.shape() + states.ndim() - 1);
  const auto parts = static_cast<std::size_t>(states.shape(0));
  std::size_t n = 1;
  for (const py::ssize_t e : shape) n *= static_cast<std::size_t>(e);
  std::vector<gmpe::exact_sum> sums(n);
  try {
    const py::gil_scoped_release no_gil;
    const std::uint8_t* p = states.data();
    for (std::size_t k = 0; k < parts; ++k) {
      for (std::size_t i = 0; i < n; ++i, p += bytes) sums[i].add(gmpe::exact_sum::from_bytes({p, static_cast<std::size_t>(bytes)}));
    }
  } catch (const gmpe::run_stopped& e) {
    raise_stop(e);
  }
  if (values) {
    py::array_t<double> out(shape);
    double* v = out.mutable_data();
    for (std::size_t i = 0; i < n; ++i) v[i] = sums[i].value();
    return out;
  }
  shape.push_back(bytes);
  py::array_t<std::uint8_t> out(shape);
  std::uint8_t* dst = out.mutable_data();
  for (const gmpe::exact_sum& s : sums) {
    const std::vector<std::uint8_t> b = s.to_bytes();
    std::memcpy(dst, b.data(), b.size());
    dst += b.size();
  }
  return out;
}

// e^x - 1 of each element by the library's expm1_d (the same bits everywhere).
py::array_t<double> expm1_of(const f64_array& x) {
  py::array_t<double> out(std::vector<py::ssize_t>(x.shape(), x.shape() + x.ndim()));
  const double* in = x.data();
  double* y = out.mutable_data();
  const auto n = static_cast<std::size_t>(x.size());
  const py::gil_scoped_release no_gil;
  for (std::size_t i = 0; i < n; ++i) y[i] = gmpe::expm1_d(in[i]);
  return out;
}

}  // namespace

void bind_geo(py::module_& m);  // python/src/geo.cpp
void bind_disagg(py::module_& m);  // python/src/disagg.cpp

PYBIND11_MODULE(_gmpe, mod) {
  mod.doc() = "The library's prediction routines over numpy arrays (internal to gmpe).";
  bind_geo(mod);
  bind_disagg(mod);
  py::class_<table>(mod, "Table", "A loaded coefficient file (internal; see gmpe.Coefficients).")
      .def_property_readonly("periods", &periods)
      .def_property_readonly("state", &state);
  mod.def("load", &load, py::arg("path"), "Load a coefficient file (path as bytes); raises gmpe.InputError.");
  mod.def("from_state", &from_state, py::arg("state"),
          "A table from its pickled state, rebuilt from its rows; raises gmpe.InputError.");
  mod.def("mechanism_letters", &mechanism_letters, py::arg("mechanisms"),
          "The mechanism letter (U, S, N, R) of each element, a letter or a code of an array of letters, "
          "codes or objects, '?' for one that is none.");
  mod.def("predict", &predict, py::arg("table"), py::arg("period"), py::arg("magnitude"), py::arg("rjb"),
          py::arg("v30"), py::arg("mechanism"), py::arg("threads"), py::arg("outputs"), py::arg("out") = py::none(),
          "The outputs asked for (names) by name for inputs of one broadcast shape, and a summary of the "
          "failures; an output that out (a dict, or None) has is filled into its array.");
  // The outputs in order, with their units ("" for none), from the library's table.
  py::list names, units;
  for (const gmpe::output_field& f : output_fields) {
    names.append(py::str(std::string(f.name)));
    units.append(py::str(std::string(f.unit)));
  }
  mod.attr("OUTPUTS") = py::tuple(names);
  mod.attr("OUTPUT_UNITS") = py::dict(py::module_::import("builtins").attr("zip")(names, units));
  // The mechanisms: (letter, casetab's number, name), by the equation's index.
  py::list mechanisms;
  for (std::int32_t i = 1; i <= gmpe::n_mechanisms; ++i) {
    mechanisms.append(py::make_tuple(std::string(1, gmpe::mechanism_letter(i)), gmpe::mechanism_number(i),
                                     std::string(gmpe::mechanism_name(i))));
  }
  mod.attr("MECHANISMS") = py::tuple(mechanisms);
  // The layouts of the programs' result files, from the tables they write by:
  // casetab's columns (label, name, last column, form, width, decimals) and
  // its header line as the library writes it.
  py::list columns;
  for (const gmpe::casetab_layout::column& c : gmpe::casetab_layout::columns) {
    using gmpe::casetab_layout::field;
    const char* kind = c.kind == field::fixed ? "fixed" : c.kind == field::integer ? "int" : "sci";
    columns.append(py::make_tuple(std::string(c.label), std::string(c.name), c.last, kind, c.width, c.decimals));
  }
  mod.attr("CASETAB_COLUMNS") = py::tuple(columns);
  mod.attr("CASETAB_HEADER") = py::str(gmpe::casetab_layout::header());
  auto heading = [](const gmpe::sweep_heading& h) {
    py::list group;
    for (const gmpe::heading_column& c : h.group) {
      group.append(py::make_tuple(c.blanks, std::string(c.label), c.width, c.decimals));
    }
    return py::make_tuple(h.first_blanks, std::string(h.first_label), py::tuple(group));
  };
  py::dict headings;
  headings["magsweep"] = heading(gmpe::magsweep_heading);
  headings["distsweep"] = heading(gmpe::distsweep_heading);
  mod.attr("SWEEP_HEADINGS") = headings;
  mod.attr("SWEEP_FIELDS_PER_LINE") = gmpe::sweep_fields_per_line;
  mod.def("interpolate_log_period", &interpolate_log_period, py::arg("t"), py::arg("lo"), py::arg("hi"),
          py::arg("a"), py::arg("b"),
          "Values at periods t of quantities that are a at periods lo and b at hi, linear in log(period), "
          "and their exponentials (float32, the same bits on every platform).");
  mod.def("exceedance", &exceedance, py::arg("ln_y"), py::arg("sigma"), py::arg("levels"), py::arg("truncation"),
          py::arg("truncation_side"), py::arg("threads"),
          "P(Y > level) of each element and level (float64, one more axis), by the library (hazard.h).");
  mod.def("hazard", &hazard, py::arg("table"), py::arg("period"), py::arg("levels"), py::arg("magnitude"),
          py::arg("rate"), py::arg("rjb"), py::arg("v30"), py::arg("mechanism"), py::arg("truncation"),
          py::arg("truncation_side"), py::arg("threads"), py::arg("states") = false,
          "Hazard curves (sites, levels) by the library (hazard.h), or with states their exact sums as bytes.");
  mod.def("merge_states", &merge_states, py::arg("states"), py::arg("values") = false,
          "Exact sums of states over the first axis: merged states, or their values rounded once.");
  mod.def("expm1", &expm1_of, py::arg("x"), "e^x - 1 of each element by the library's expm1_d.");
  mod.attr("STATE_BYTES") = gmpe::exact_sum::state_bytes;
  mod.def(
      "simd_target", [] { return std::string(gmpe::lanes::target_name(lanes_in_use())); },
      "The lanes predict evaluates over: 'avx512', 'avx2', 'vector' or 'portable' (GMPE_SIMD forces one the processor "
      "has; a GMPE_SIMD that names no target raises RuntimeError, here and in predict).");
}
