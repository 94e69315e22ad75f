// gmpe._gmpe's disaggregation: the cells of magnitude, distance, eps and
// mechanism by the library (hazard_disagg.h), on its pool without the GIL,
// as values or as the exact sums that blocks of ruptures hand on.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/exact_sum.h"
#include "common/fatal.h"
#include "hazard.h"
#include "hazard_disagg.h"
#include "lanes.h"
#include "predict.h"
#include "binding.h"

namespace py = pybind11;

namespace {

using gmpe_binding::exceedance_of;
using gmpe_binding::f32_array;
using gmpe_binding::f64_array;
using gmpe_binding::thread_count;
using i64_array = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using u8_array = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>;

// Signed like numpy's extents and strides, so that it can be compared with shape(1) and added to
// pointers without mixed-sign arithmetic.
constexpr auto state_bytes = static_cast<py::ssize_t>(gmpe::exact_sum::state_bytes);

// Sets the Python error first and then throws error_already_set, which picks up the error just
// set. It therefore has to be called with the GIL held.
[[noreturn]] void raise_runtime(const gmpe::run_stopped& e) {
  PyErr_SetString(PyExc_RuntimeError, e.what());
  throw py::error_already_set();
}

// The coefficient table of a state (Table.state): rebuilt from its rows as
// an unpickled table is, and kept for the next calls with the same state.
std::shared_ptr<const gmpe::prepared_coeffs> table_of(const py::bytes& state) {
  // Shared by all calls in the process: the mutex guards the list, which is ordered from the
  // oldest insertion to the newest. A hit does not move its entry.
  static std::mutex mutex;
  static std::vector<std::pair<std::string, std::shared_ptr<const gmpe::prepared_coeffs>>> kept;
  constexpr std::size_t most_kept = 4;
  std::string s = state;
  {
    // Held for the search alone and released before the rebuild below, so the lock never covers
    // the slow step.
    const std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [k, c] : kept) {
      if (k == s) return c;
    }
  }
  auto c = std::make_shared<gmpe::prepared_coeffs>();
  try {
    // A state that is refused leaves by the exception, before the insertion, so only tables that
    // were rebuilt completely are kept.
    gmpe::coeffs_from_state(s, *c);
  } catch (const gmpe::run_stopped& e) {
    raise_runtime(e);
  }
  const std::lock_guard<std::mutex> lock(mutex);
  // With 4 tables kept, a fifth state drops the one inserted first. A call still using that table
  // is not disturbed, because it holds its own shared_ptr.
  if (kept.size() == most_kept) kept.erase(kept.begin());
  kept.emplace_back(std::move(s), c);
  return c;
}

// Borrows the array's memory, so the array must outlive the span. One pointer and a size are
// enough because f64_array is C-contiguous; what names the argument in the message.
std::span<const double> span_of(const f64_array& a, const char* what) {
  if (a.ndim() != 1) throw py::value_error(std::string(what) + ": expected a 1-d array");
  return {a.data(), static_cast<std::size_t>(a.size())};
}

// The sums as arrays: site and cell (int64, n) and the states (uint8, n x state_bytes).
py::tuple sums_arrays(const std::vector<gmpe::disagg_cell_sum>& sums) {
  // Creates numpy arrays, so the GIL must be held. No sums give arrays of length 0.
  const auto n = static_cast<py::ssize_t>(sums.size());
  py::array_t<std::int64_t> site(n), cell(n);
  py::array_t<std::uint8_t> states({n, state_bytes});
  std::int64_t* ps = site.mutable_data();
  std::int64_t* pc = cell.mutable_data();
  std::uint8_t* dst = states.mutable_data();
  for (const gmpe::disagg_cell_sum& x : sums) {
    *ps++ = static_cast<std::int64_t>(x.site);
    *pc++ = static_cast<std::int64_t>(x.cell);
    // Each state must be exactly state_bytes long: dst moves on by the length written, and that is
    // what keeps row i of the states in step with site i and cell i.
    const std::vector<std::uint8_t> b = x.sum.to_bytes();
    std::memcpy(dst, b.data(), b.size());
    dst += b.size();
  }
  return py::make_tuple(site, cell, states);
}

// Sums from such arrays; bytes that are no state raise RuntimeError.
std::vector<gmpe::disagg_cell_sum> sums_of(const i64_array& site, const i64_array& cell, const u8_array& states) {
  const py::ssize_t n = site.size();
  // The order of the tests matters: the extents of states are read only once it is known to have
  // two axes.
  if (site.ndim() != 1 || cell.ndim() != 1 || cell.size() != n || states.ndim() != 2 || states.shape(0) != n ||
      states.shape(1) != state_bytes) {
    throw py::value_error("sums: expected sites and cells (n) and states (n, " + std::to_string(state_bytes) + ")");
  }
  std::vector<gmpe::disagg_cell_sum> sums(static_cast<std::size_t>(n));
  const std::int64_t* ps = site.data();
  const std::int64_t* pc = cell.data();
  const std::uint8_t* p = states.data();
  for (py::ssize_t i = 0; i < n; ++i, p += state_bytes) {
    // Refused before the casts below, since -1 as a size_t would become a huge index.
    if (ps[i] < 0 || pc[i] < 0) throw py::value_error("sums: a site or cell below 0");
    auto& x = sums[static_cast<std::size_t>(i)];
    x.site = static_cast<std::size_t>(ps[i]);
    x.cell = static_cast<std::size_t>(pc[i]);
    try {
      x.sum = gmpe::exact_sum::from_bytes({p, static_cast<std::size_t>(state_bytes)});
    } catch (const gmpe::run_stopped& e) {
      raise_runtime(e);
    }
  }
  return sums;
}

// The mechanism axis goes last, so the mechanisms of one cell lie side by side. For 2 sites and 3
// x 4 x 5 bins the shape is (2, 3, 4, 5), 120 values; with 4 mechanisms it is (2, 3, 4, 5, 4), 480
// values.
std::vector<py::ssize_t> value_shape(std::size_t n_sites, const gmpe::disagg_shape& sh, bool mechanisms) {
  std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(n_sites), static_cast<py::ssize_t>(sh.magnitudes),
                                 static_cast<py::ssize_t>(sh.distances), static_cast<py::ssize_t>(sh.epsilons)};
  if (mechanisms) shape.push_back(static_cast<py::ssize_t>(gmpe::disagg_mechanisms));
  return shape;
}

// The disaggregation of sites (one level each) from ruptures: (total (S, M,
// D, E), by mechanism (S, M, D, E, K)) float64, or with states the exact
// sums of the cells that receive terms (sites_and_cells_and_states).  rjb is
// read in place (float32 or float64, any strides of whole elements).
py::tuple disaggregation(const py::bytes& coeffs_state, float period, const f64_array& levels,
                         const f64_array& magnitude, const f64_array& rate, const py::array& rjb,
                         const f32_array& v30, const py::bytes& mechanism, const f64_array& mag_edges,
                         const f64_array& dist_edges, const f64_array& eps_edges, const py::object& truncation,
                         const std::string& side, int threads, bool states) {
  try {
    gmpe::lanes::active_target();  // a GMPE_SIMD that names no target is refused before the work
  } catch (const gmpe::run_stopped& e) {
    raise_runtime(e);
  }
  const std::size_t n_threads = thread_count(threads);
  // Held until the return: while the GIL is released, another call may push this table out of the
  // kept ones.
  const std::shared_ptr<const gmpe::prepared_coeffs> c = table_of(coeffs_state);
  gmpe::disagg_input in;
  in.p = exceedance_of(truncation, side);
  // A copy that in.mechanism points into, so it has to live until the library is done.
  const std::string mech = mechanism;
  if (v30.ndim() != 1) throw py::value_error("v30: expected a 1-d array");
  if (rjb.ndim() != 2) throw py::value_error("rjb: expected a 2-d array");
  // rjb comes as a plain py::array so that pybind11 neither converts nor copies it, which leaves
  // the type to be checked here. The size test also turns away float16 and long double, whose kind
  // is 'f' too.
  const auto kind = rjb.dtype().kind();
  const py::ssize_t size = rjb.itemsize();
  if (kind != 'f' || (size != 4 && size != 8)) throw py::type_error("rjb: expected float32 or float64");
  if (!rjb.dtype().attr("isnative").cast<bool>()) throw py::type_error("rjb: not in the machine's byte order");
  // numpy counts strides in bytes, the library in elements. Every second float64 gives 16 / 8 = 2
  // and a reversed axis -8 / 8 = -1, but a float64 field in 12-byte records leaves a remainder of
  // 4 and is refused.
  if (rjb.strides(0) % size != 0 || rjb.strides(1) % size != 0) throw py::value_error("rjb: strides of part elements");
  in.n_ruptures = static_cast<std::size_t>(rjb.shape(0));
  in.n_sites = static_cast<std::size_t>(rjb.shape(1));
  in.period = period;
  // These spans borrow from the arguments, which stay alive for the whole call.
  in.levels = span_of(levels, "levels");
  in.magnitude = span_of(magnitude, "magnitude");
  in.rate = span_of(rate, "rate");
  in.v30 = {v30.data(), static_cast<std::size_t>(v30.size())};
  in.mechanism = {mech.data(), mech.size()};
  in.bins = {span_of(mag_edges, "mag_bins"), span_of(dist_edges, "dist_bins"), span_of(eps_edges, "eps_bins")};
  // For a C-ordered float32 array of 1000 ruptures and 50 sites the byte strides are 200 and 4, so
  // the element strides are 50 and 1.
  in.rjb.rupture_stride = rjb.strides(0) / size;
  in.rjb.site_stride = rjb.strides(1) / size;
  // Only the pointer of the matching type is set.
  if (size == 4) {
    in.rjb.f32 = static_cast<const float*>(rjb.data());
  } else {
    in.rjb.f64 = static_cast<const double*>(rjb.data());
  }
  const gmpe::disagg_shape sh = gmpe::disagg_shape_of(in.bins);
  if (states) {
    std::vector<gmpe::disagg_cell_sum> sums;
    {
      // The inner block ends before sums_arrays, which needs the GIL back to create its arrays.
      const py::gil_scoped_release no_gil;
      sums = gmpe::disaggregation_sums(*c, in, n_threads);
    }
    return sums_arrays(sums);
  }
  // Allocated while the GIL is still held; the library then writes straight into their memory.
  py::array_t<double> total(value_shape(in.n_sites, sh, false)), by_mechanism(value_shape(in.n_sites, sh, true));
  {
    const py::gil_scoped_release no_gil;
    // The library takes the values by mechanism first and the total second, the reverse of the
    // returned tuple.
    gmpe::disaggregation(*c, in, {by_mechanism.mutable_data(), static_cast<std::size_t>(by_mechanism.size())},
                         {total.mutable_data(), static_cast<std::size_t>(total.size())},
                         n_threads);
  }
  return py::make_tuple(total, by_mechanism);
}

// Sums of several blocks of ruptures merged exactly: each site and cell once, sorted.
py::tuple merge_sums(const i64_array& site, const i64_array& cell, const u8_array& states) {
  // sums_of copies everything out of the arrays, so the merge without the GIL touches no Python
  // memory.
  std::vector<gmpe::disagg_cell_sum> sums = sums_of(site, cell, states);
  {
    const py::gil_scoped_release no_gil;
    sums = gmpe::merge_cell_sums(std::move(sums));
  }
  return sums_arrays(sums);
}

// The values of sums (merged first) of n_sites sites and bins of the shape:
// (total, by mechanism) as disaggregation gives them.
py::tuple sum_values(const i64_array& site, const i64_array& cell, const u8_array& states, std::size_t n_sites,
                     std::size_t magnitudes, std::size_t distances, std::size_t epsilons) {
  std::vector<gmpe::disagg_cell_sum> sums = sums_of(site, cell, states);
  // Must be the shape of the bins the sums were made with: a cell is a bare number and does not
  // carry its bins.
  const gmpe::disagg_shape sh{magnitudes, distances, epsilons};
  py::array_t<double> total(value_shape(n_sites, sh, false)), by_mechanism(value_shape(n_sites, sh, true));
  {
    const py::gil_scoped_release no_gil;
    // Blocks may each hold a part of the same cell. The parts are added exactly before any value
    // is formed, so the result does not depend on how the ruptures were split.
    sums = gmpe::merge_cell_sums(std::move(sums));
    gmpe::disaggregation_values(sums, n_sites, sh, {by_mechanism.mutable_data(), static_cast<std::size_t>(by_mechanism.size())},
                                {total.mutable_data(), static_cast<std::size_t>(total.size())});
  }
  return py::make_tuple(total, by_mechanism);
}

}  // namespace

// Called once from the module's initialisation. With states, the arrays of several blocks can be
// joined end to end, reduced by disagg_merge and turned into values by disagg_values.
void bind_disagg(py::module_& m) {
  // The py::arg names match the C++ parameters by position alone, so both lists have to change
  // together.
  m.def("disaggregation", &disaggregation, py::arg("coeffs_state"), py::arg("period"), py::arg("levels"),
        py::arg("magnitude"), py::arg("rate"), py::arg("rjb"), py::arg("v30"), py::arg("mechanism"),
        py::arg("mag_edges"), py::arg("dist_edges"), py::arg("eps_edges"), py::arg("truncation"),
        py::arg("truncation_side"), py::arg("threads"), py::arg("states") = false,
        "The disaggregation of sites at one level each by the library (hazard_disagg.h): (total (S, M, D, E), "
        "by mechanism (S, M, D, E, 4)), or with states the exact sums of the cells that receive terms "
        "(site, cell, states).");
  m.def("disagg_merge", &merge_sums, py::arg("site"), py::arg("cell"), py::arg("states"),
        "Sums of cells merged exactly: (site, cell, states), each site and cell once, sorted.");
  m.def("disagg_values", &sum_values, py::arg("site"), py::arg("cell"), py::arg("states"), py::arg("n_sites"),
        py::arg("magnitudes"), py::arg("distances"), py::arg("epsilons"),
        "The values of sums of cells, merged first: (total, by mechanism), each rounded once.");
}
