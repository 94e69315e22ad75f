// The equation over lanes of scenarios: many scenarios evaluated side by
// side in vector registers, each lane giving exactly the bits of evaluating
// its scenario alone with the stages of coeffs/prepared.h.
//
// Why the bits are the same:
// - the float arithmetic of the lanes is the scalar code's, operation by
//   operation and in its order (IEEE single precision, each operation rounded
//   once, no contraction into fused multiply-adds, no reassociation);
// - the site terms' branches (the nonlinear slope's velocity classes, the
//   nonlinear factor's a1 == a2, below a1, between a1 and a2, above a2) are
//   computed for every lane and the lane's own branch selected by a mask;
// - exp, log, log10 and pow take the fast path of the scalar functions
//   (common/elementary.h) in double lanes, with the same error bound and
//   rounding test.  The functions are exactly rounded: a lane whose test
//   passes holds the one correctly rounded float, which is what the scalar
//   function returns; a lane whose test fails (or whose argument is a special
//   case, or may have an exact result) is given to the scalar function.
// What does not vary from scenario to scenario is prepared once, with the
// same functions on the same floats: the row constants, exp(sigma) and
// log(pga_low / 0.1) of each row (coeffs/prepared.h), the mechanism decoded
// by classify_scenario.
//
// The target is chosen once, at the first use, from the environment variable
// GMPE_SIMD: unset or empty, the widest the processor has; portable, vector,
// avx2 or avx512 (exactly so: lower case, no blanks), that target when the
// processor has it, else the widest it has.  Any other value is refused:
// active_target then stops (its callers ask it before they evaluate), while
// the functions below, which never stop, run on the widest target.  Every
// processor has the portable target (the scalar stages, scenario by
// scenario) and the vector one (the lanes in the build's baseline
// instructions); x86-64 processors may have AVX2 and AVX-512 too (each with
// FMA, which their lanes take for the exact products of doubles of Φc: the
// same pairs as Dekker's, common/elementary_impl.h).
// Internal to the library and its programs: not installed.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "coeffs/prepared.h"
#include "common/lanes_base.h"
#include "kv_gm_sub4y.h"
#include "outputs.h"

namespace gmpe::geo {
struct prepared_rupture;
}
namespace gmpe {
class exceedance;
}

namespace gmpe::lanes {

// The targets, narrowest first (lanes.cpp): the scalar code; the lane code
// for the build's baseline instruction set; x86-64's AVX2 and AVX-512.
enum class target : std::uint8_t { portable = 0, vector = 1, avx2 = 2, avx512 = 3 };
inline constexpr target all_targets[] = {target::portable, target::vector, target::avx2, target::avx512};

// "portable", "vector", "avx2", "avx512".
std::string_view target_name(target k);
// This build has the target and the processor runs it (portable: always).
bool target_supported(target k);
// The target in use.  A GMPE_SIMD that names no target is a stop
// (run_stopped, exit_input: " error: GMPE_SIMD=\"AVX2\" is not a target
// (avx512, avx2, vector, portable)") at every call, until set_target chooses
// one.
target active_target();
// Use target k from now on, in every thread (the tests force each target the
// machine has); false, and no change, when k is not supported.
bool set_target(target k);

// Scenarios that classify_scenario found ok: the row of each (1..nper_gmpe),
// its mechanism index (1..4), magnitude, distance rjb and site velocity.
struct scenarios {
  const std::int32_t* row;
  const std::int32_t* mechindex;
  const float *m, *rjb, *v30;
  std::size_t n;
};

// What kv_gm_row_constants, kv_gm_period_terms (with the row's standard
// deviation for the mechanism, row_sigt) and kv_gm_row_scenario give for each
// scenario, into o[0..s.n).  Never stops, writes or allocates.
void evaluate(const prepared_coeffs& c, const scenarios& s, gm_outputs* o);

// The same, each output stored straight into an array of its own: for each
// entry k of output_fields (outputs.h), to[k] is the array of that output, or
// nullptr for one not asked for; scenario j of s goes to element at[j] (to
// element j when at is nullptr).
struct destinations {
  std::array<float*, n_outputs> to;
  const std::size_t* at = nullptr;
};
void evaluate(const prepared_coeffs& c, const scenarios& s, const destinations& d);

// A line of a sweep: the scenarios of one row, one site velocity and one
// mechanism, with the stages the sweep shares already made (coeffs/prepared.h:
// the period terms pt, the reference motion's pga4nl of each scenario, the
// distance part l and dr of each).  ln_low_ref is log_f(pga_low / 0.1) of the
// row (prepared_coeffs::ln_low_ref); mechindex is 1..4 when n > 0.
struct row_line {
  const gmpe_coeffs* t;
  std::int32_t row, mechindex;
  const period_terms* pt;
  float ln_low_ref;
  const float *pga4nl, *m, *l, *dr;
  std::size_t n;
};
// The median motion y of kv_gm_at_distance for each scenario of the line,
// into y[0..s.n).  Never stops, writes or allocates.
void at_distance(const row_line& s, float* y);

// The elementary functions as the lanes of target k evaluate them (portable:
// the scalar functions): out[i] = f(x[i]), or pow(x[i], y[i]), each the bits
// of the scalar function (casetab's e^fm, e^fd and e^fs; the tests).
// Returns how many of the n arguments were given to the scalar function (a
// special case, or a rounding test that failed); n for the portable target.
std::size_t elementary(target k, function f, const float* x, const float* y, float* out, std::size_t n);

// The scientific fields of v[0..n) (common/fields.h, put_sci), field i at
// out + i * stride: the bytes put_sci writes for each value, the common case
// formed over lanes of target k (or the active target) and the rest by
// put_sci's exact path.  Never stops, writes elsewhere or allocates.
void sci_fields(target k, const float* v, std::size_t n, char* out, std::size_t stride);
void sci_fields(const float* v, std::size_t n, char* out, std::size_t stride);
// The fixed-point fields of v[0..n) (put_fixed with width and decimals) in the
// same way: over lanes for fields of at most 8 characters with at least one
// decimal and fewer decimals than characters, by put_fixed alone for the
// others.
void fixed_fields(target k, int width, int decimals, const float* v, std::size_t n, char* out, std::size_t stride);
void fixed_fields(int width, int decimals, const float* v, std::size_t n, char* out, std::size_t stride);

// Φc (normal_sf_d) of the n <= normal_sf_batch elements x of one class c
// (common/normal_n.h, normal_sf_class) into out, over the lanes of the target
// in use, each the bits of normal_sf_d (x and out may be the same array).
// Never stops, writes elsewhere or allocates.
void normal_sf_piece(std::int32_t c, const double* x, double* out, std::size_t n);

// The terms rate[i] P(eps[i]) of a hazard curve (hazard_lanes.h) for the
// n <= normal_sf_batch deviates eps of one class c of Φc's argument
// (normal_sf_class of p.sf_argument), P as p.of_eps gives it, over the lanes
// of the target in use (out may not be eps or rate).  Never stops, writes
// elsewhere or allocates.
void hazard_terms(std::int32_t c, const exceedance& p, const double* eps, const double* rate, double* out,
                  std::size_t n);

// rjb (geo/distance.h) of one tile, the nq <= geo::tile_ruptures ruptures q
// (inside[j]: whether rupture j has an inside) against the n <=
// geo::tile_sites sites of unit vectors x, y, z, rupture j's row at out + j
// stride, over the lanes of the target in use.  Never stops, writes elsewhere
// or allocates.
void rjb_tile(const geo::prepared_rupture* q, const std::uint8_t* inside, std::size_t nq, const double* x,
              const double* y, const double* z, std::size_t n, float* out, std::size_t stride);
void rjb_tile(const geo::prepared_rupture* q, const std::uint8_t* inside, std::size_t nq, const double* x,
              const double* y, const double* z, std::size_t n, double* out, std::size_t stride);

}  // namespace gmpe::lanes
