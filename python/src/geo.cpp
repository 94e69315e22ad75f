// gmpe._gmpe's distances: rjb of ruptures and sites by the library
// (geo/distance.h), on its pool without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>

#include "geo/distance.h"

namespace py = pybind11;

namespace {

using f64_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// rjb in km, float32 (R, S), from corners (R, 4, k >= 2: lon, lat, ...) and
// the sites' lon and lat (S each).  The library's refusals (a latitude
// outside [-90, 90], a value not finite, a quadrilateral that is not convex)
// raise ValueError with its message.
py::array_t<float> rjb(const f64_array& corners, const f64_array& lon, const f64_array& lat, int threads) {
  if (threads < 1) throw py::value_error("threads must be at least 1");
  if (corners.ndim() != 3 || corners.shape(1) != 4 || corners.shape(2) < 2) {
    throw py::value_error("corners: expected an array of shape (ruptures, 4, 3)");
  }
  if (lon.ndim() != 1 || lat.ndim() != 1 || lon.size() != lat.size()) {
    throw py::value_error("lon and lat: expected 1-d arrays of one length");
  }
  const py::ssize_t n_r = corners.shape(0), n_s = lon.size();
  py::array_t<float> out({n_r, n_s});
  const gmpe::rupture_corners r{{corners.data(), static_cast<std::size_t>(corners.size())},
                                static_cast<std::size_t>(corners.shape(2))};
  const gmpe::site_points s{{lon.data(), static_cast<std::size_t>(n_s)}, {lat.data(), static_cast<std::size_t>(n_s)}};
  {
    const py::gil_scoped_release no_gil;
    gmpe::rjb_distances(r, s, {out.mutable_data(), static_cast<std::size_t>(out.size())},
                        static_cast<std::size_t>(threads));
  }
  return out;
}

}  // namespace

void bind_geo(py::module_& m) {
  m.def("rjb", &rjb, py::arg("corners"), py::arg("lon"), py::arg("lat"), py::arg("threads"),
        "rjb in km (float32, ruptures x sites) from the corners (R, 4, 3) and the sites' lon and lat, by the "
        "library (geo/distance.h).");
  m.attr("EARTH_RADIUS_KM") = gmpe::earth_radius_km;
  m.def(
      "rjb_target", [] { return std::string(gmpe::rjb_target()); },
      "The vector target of the distances' loops: 'avx512', 'avx2' or 'portable'.");
}
