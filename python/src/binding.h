// What the extension's source files share: the array types the binding
// takes, and the checks of the arguments that several functions have.
#pragma once
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "hazard.h"

namespace gmpe_binding {

namespace py = pybind11;

using f32_array = py::array_t<float, py::array::c_style | py::array::forcecast>;
using f64_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The distribution's cut: none (truncation None), or n standard deviations
// on both sides or above the median alone.  A bad one is a ValueError.
inline gmpe::exceedance exceedance_of(const py::object& truncation, const std::string& side) {
  gmpe::truncation_side s;
  if (side == "both") {
    s = gmpe::truncation_side::both;
  } else if (side == "upper") {
    s = gmpe::truncation_side::upper;
  } else {
    throw py::value_error("truncation_side must be \"both\" or \"upper\", got " + py::repr(py::str(side)).cast<std::string>());
  }
  const double n = truncation.is_none() ? std::numeric_limits<double>::infinity() : truncation.cast<double>();
  return gmpe::exceedance(n, s);
}

// A thread count of at least 1, else a ValueError.
inline std::size_t thread_count(int threads) {
  if (threads < 1) throw py::value_error("threads must be at least 1");
  return static_cast<std::size_t>(threads);
}

}  // namespace gmpe_binding
