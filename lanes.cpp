// The equation over lanes of scenarios (lanes.h).
//
// A block of lanes is a set of arrays, one per quantity, and each stage a
// loop over the block that the compiler turns into vector instructions of the
// target the loop is compiled for: the same source is inlined into one
// function per target (compiler target attributes), chosen at run time.  The
// loops hold nothing but arithmetic, comparisons, selections and table
// look-ups, so that every lane gives the bits of the scalar stages whatever
// the width the compiler picks: the arithmetic of each stage is the element
// kernel that the scalar function takes at width 1 (kv_gm_kernels.h: the
// magnitude and distance terms; common/site_amp_kernels.h: the nonlinear
// slope and factor; common/elementary_kernels.h), the same operations in the
// same order.  The elementary functions are the fast paths of
// common/*_f.cpp, with the same error bounds and rounding tests: a lane that
// passes its test has the scalar fast path's value, which the scalar
// function would return too; a lane that fails (or whose argument is a
// special case, or may have an exact result) is redone by the scalar
// function after the loop.
//
// Everything the vector code calls is defined here, in an anonymous
// namespace, or is a kernel of those headers (static, common/kernel.h), and
// is always inlined, so that no code compiled for a wider target is shared
// with, or mistaken for, the baseline copies of inline functions of other
// headers; the only calls out of a target function are to the scalar
// elementary functions, compiled for the baseline.
#include "lanes.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "common/elementary.h"
#include "common/elementary_impl.h"
#include "common/elementary_kernels.h"
#include "common/fatal.h"
#include "common/fields.h"
#include "common/site_amp_kernels.h"
#include "kv_gm_kernels.h"

// The targets of the lanes other than the portable one are x86-64's; on
// another processor only the portable code is built.
#if defined(__x86_64__)
#define GMPE_HAVE_X86_LANES 1
#endif

namespace gmpe::lanes {

namespace {

constexpr std::size_t block = 64;  // lanes of a block

// The tables of the fast paths, laid out one array per column so that a
// look-up is a gather of doubles (the columns the kernels read, lane_columns;
// the polynomials and constants they read where they are defined); and the
// constants of the equation that the scalar code computes on every call.
constexpr int max_fixed_width = 8;  // the fixed-point fields formed over lanes: one 64-bit word of text

struct lane_tables {
  double exp2_hi[64];
  double log_c[128], log_ln_hi[128], log_l2_hi[128], log_l2_lo[128];
  kernels::slope_logs slope_logs;  // nonlin_b_slope's denominators
  float fs_pga4nl;                 // log_f(1): the reference motion's site term
  // The scientific field's scaling by the biased binary exponent E of a
  // normal float (common/fields.cpp, put_sci): 10^(3 - k(E)); 1 for E = 0
  // and 255, which the field's exact path takes.
  double sci_p10_k[256];
  double p10_fixed[max_fixed_width];  // 10^d, d < max_fixed_width: the fixed-point field's scalings
};

// floor((E - 127) log10 2) for the biased binary exponent E, as put_sci
// estimates the decade of a value: 78913 / 2^18 is log10(2) to enough digits.
constexpr std::int32_t sci_decade(std::int32_t e) { return ((e - 127) * 78913) >> 18; }

#ifdef GMPE_HAVE_X86_LANES
const lane_tables& tables() {
  static const lane_tables tb = [] {
    lane_tables t{};
    for (std::size_t i = 0; i < 64; ++i) t.exp2_hi[i] = elem::exp2_table[i].hi;
    for (std::size_t i = 0; i < 128; ++i) {
      t.log_c[i] = elem::log_table[i].c;
      t.log_ln_hi[i] = elem::log_table[i].ln.hi;
      t.log_l2_hi[i] = elem::log_table[i].l2.hi;
      t.log_l2_lo[i] = elem::log_table[i].l2.lo;
    }
    t.slope_logs = kernels::slope_logs_of();
    t.fs_pga4nl = log_f(kernels::reference_amp_total);
    t.sci_p10_k[0] = t.sci_p10_k[255] = 1.0;
    for (int e = 1; e <= 254; ++e) {
      const int k = sci_decade(e);
      t.sci_p10_k[e] = pow10_double(3 - k);
    }
    for (int d = 0; d < max_fixed_width; ++d) t.p10_fixed[d] = pow10_double(d);
    return t;
  }();
  return tb;
}
#endif

#define GMPE_LANE [[gnu::always_inline]] inline

GMPE_LANE std::uint32_t bits_f(float v) { return __builtin_bit_cast(std::uint32_t, v); }
GMPE_LANE float float_of(std::uint32_t b) { return __builtin_bit_cast(float, b); }
GMPE_LANE double abs_of(double v) { return v < 0.0 ? -v : v; }

constexpr float inf_f = std::numeric_limits<float>::infinity();

// The arrays of a block.
using lanes_f = float[block];
using lanes_i = std::int32_t[block];
using lanes_b = std::int32_t[block];  // 0 or 1: a mask of the width of a float lane

// The lanes whose rounding test failed (or whose argument the fast path does
// not take) given to the scalar function instead: out[i] = scalar(i); how many.
template <class Scalar>
GMPE_LANE std::size_t redo_failed(const lanes_b& fail, lanes_f& out, Scalar&& scalar) {
  std::int32_t any = 0;
  for (std::size_t i = 0; i < block; ++i) any |= fail[i];
  std::size_t redone = 0;
  for (std::size_t i = 0; any != 0 && i < block; ++i) {
    if (fail[i]) {
      out[i] = scalar(i);
      ++redone;
    }
  }
  return redone;
}

// The columns of lane_tables as the kernels read the tables
// (common/elementary_kernels.h).
struct lane_columns {
  const lane_tables& t;
  GMPE_LANE double exp2_hi(std::int64_t i) const { return t.exp2_hi[i]; }
  GMPE_LANE double log_c(std::int64_t i) const { return t.log_c[i]; }
  GMPE_LANE double log_ln_hi(std::int64_t i) const { return t.log_ln_hi[i]; }
  GMPE_LANE double log_l2_hi(std::int64_t i) const { return t.log_l2_hi[i]; }
  GMPE_LANE double log_l2_lo(std::int64_t i) const { return t.log_l2_lo[i]; }
};

// e^x: exp_f's fast path.
GMPE_LANE std::size_t exp_lanes(const lane_tables& tb, const lanes_f& x, lanes_f& out) {
  const lane_columns col{tb};
  lanes_b fail;
  for (std::size_t i = 0; i < block; ++i) {
    const float xi = x[i];
    const bool dom = (xi > elem::exp_x_min) & (xi <= elem::exp_x_max);
    const elem::candidate c = elem::exp_fast(col, dom ? static_cast<double>(xi) : 0.0);
    out[i] = c.lo;
    fail[i] = (!dom) | (c.lo != c.hi);
  }
  return redo_failed(fail, out, [&](std::size_t i) { return exp_f(x[i]); });
}

// log x in double and its error bound: log_f's fast path (fast_log), for a
// finite positive x.
GMPE_LANE elem::bounded log_lane(const lane_columns& col, float x) {
  return elem::log_fast(col, elem::log_reduce(col, x));
}

// Natural logarithm: log_f's fast path.
GMPE_LANE std::size_t log_lanes(const lane_tables& tb, const lanes_f& x, lanes_f& out) {
  const lane_columns col{tb};
  lanes_b fail;
  for (std::size_t i = 0; i < block; ++i) {
    const float xi = x[i];
    const bool dom = (xi > 0.0f) & (xi < inf_f);
    const elem::candidate c = elem::round_test(log_lane(col, dom ? xi : 1.0f));
    out[i] = c.lo;
    fail[i] = (!dom) | (c.lo != c.hi);
  }
  return redo_failed(fail, out, [&](std::size_t i) { return log_f(x[i]); });
}

// Common logarithm: log10_f's fast path.
GMPE_LANE std::size_t log10_lanes(const lane_tables& tb, const lanes_f& x, lanes_f& out) {
  const lane_columns col{tb};
  lanes_b fail;
  for (std::size_t i = 0; i < block; ++i) {
    const float xi = x[i];
    const bool dom = (xi > 0.0f) & (xi < inf_f);
    const elem::candidate c = elem::round_test(elem::log10_fast(log_lane(col, dom ? xi : 1.0f)));
    out[i] = c.lo;
    fail[i] = (!dom) | (c.lo != c.hi);
  }
  return redo_failed(fail, out, [&](std::size_t i) { return log10_f(x[i]); });
}

// x^y: 1 for y = 0 or x = 1, else pow_f's fast path for a normal positive x
// and a finite y; the arguments for which pow_f looks for an exact result (x
// a power of 2, or y one of pow_exact's exponents) and those whose result
// overflows or underflows go to pow_f.
GMPE_LANE std::size_t pow_lanes(const lane_tables& tb, const lanes_f& x, const lanes_f& y, lanes_f& out) {
  const lane_columns col{tb};
  lanes_b fail;
  for (std::size_t i = 0; i < block; ++i) {
    const float xi = x[i], yi = y[i];
    const bool one = (yi == 0.0f) | (xi == 1.0f);
    const bool power_of_2 = (bits_f(xi) & 0x7fffffu) == 0;
    const bool exact_range = elem::pow_exact_range(yi), exact_step = elem::pow_exact_step(yi);
    const bool dom = (!one) & (xi >= 0x1p-126f) & (xi < inf_f) & (yi > -inf_f) & (yi < inf_f) & (!power_of_2) &
                     (!(exact_range & exact_step));
    const float xv = dom ? xi : 1.5f;
    const double yd = dom ? static_cast<double>(yi) : 1.0;
    const elem::pow_exponent pe = elem::pow_log2(col, elem::log_reduce<true>(col, xv), yd);  // xv normal
    const bool in_range = (pe.t <= elem::pow_t_max) & (pe.t >= elem::pow_t_min);
    const elem::candidate c = elem::pow_exp2(col, in_range ? pe.t : 0.0, pe.err);
    out[i] = one ? 1.0f : c.lo;
    fail[i] = (!one) & ((!dom) | (!in_range) | (c.lo != c.hi));
  }
  return redo_failed(fail, out, [&](std::size_t i) { return pow_f(x[i], y[i]); });
}

// The outputs of a block, one array per member of gm_outputs.
struct block_results {
  lanes_f r, y, expsiglny, pga4nl, fm_pga4nl, fd_pga4nl, fs_pga4nl, bnl, amp_lin, amp_nl, amp_total, fm_gmpe,
      fd_gmpe, fs_gmpe, ln_y, sigma, tau, phi;
};
// The members of gm_outputs and the arrays of block_results, side by side.
struct result_member {
  float gm_outputs::*one;
  lanes_f block_results::*lanes;
};
constexpr result_member result_members[] = {
    {&gm_outputs::r, &block_results::r},
    {&gm_outputs::y, &block_results::y},
    {&gm_outputs::expsiglny, &block_results::expsiglny},
    {&gm_outputs::pga4nl, &block_results::pga4nl},
    {&gm_outputs::fm_pga4nl, &block_results::fm_pga4nl},
    {&gm_outputs::fd_pga4nl, &block_results::fd_pga4nl},
    {&gm_outputs::fs_pga4nl, &block_results::fs_pga4nl},
    {&gm_outputs::bnl, &block_results::bnl},
    {&gm_outputs::amp_lin, &block_results::amp_lin},
    {&gm_outputs::amp_nl, &block_results::amp_nl},
    {&gm_outputs::amp_total, &block_results::amp_total},
    {&gm_outputs::fm_gmpe, &block_results::fm_gmpe},
    {&gm_outputs::fd_gmpe, &block_results::fd_gmpe},
    {&gm_outputs::fs_gmpe, &block_results::fs_gmpe},
    {&gm_outputs::ln_y, &block_results::ln_y},
    {&gm_outputs::sigma, &block_results::sigma},
    {&gm_outputs::tau, &block_results::tau},
    {&gm_outputs::phi, &block_results::phi},
};
static_assert(std::size(result_members) * sizeof(float) == sizeof(gm_outputs), "every member of gm_outputs");

// The array of block_results of each entry of output_fields.
constexpr std::array<lanes_f block_results::*, n_outputs> output_lanes = [] {
  std::array<lanes_f block_results::*, n_outputs> a{};
  for (std::size_t k = 0; k < n_outputs; ++k) {
    for (const result_member& m : result_members) {
      if (m.one == output_fields[k].member) a[k] = m.lanes;
    }
  }
  return a;
}();
static_assert(
    [] {
      for (const auto member : output_lanes) {
        if (member == nullptr) return false;
      }
      return true;
    }(),
    "every output of output_fields among the block's results");

// The scenarios of a block, and the row's numbers each needs.
struct block_inputs {
  lanes_i mech;
  lanes_f m, rjb, v30;
  // period_constants of the row
  lanes_f v30ref, a1, pga_low, a2, bv, b1, b2, dx, ln_a2_low;
  lanes_f ln_low;  // log_f(pga_low / 0.1), prepared with the file
  // the row's magnitude, mechanism and distance coefficients
  lanes_f e_mech, e5, e6, e7, e8, amh, c1, c2, c3, c4, amref, rref, h;
  // the row's deviations for the mechanism: exp(sigt) (prepared with the
  // file), sigt, sig2 and sig1
  lanes_f expsig, sigma, tau, phi;
  lanes_f e_mech_ref;  // the reference set's mechanism term
};

// Lanes first .. first + count of s into in; the lanes past count repeat the
// first scenario.
GMPE_LANE void gather(const prepared_coeffs& c, const scenarios& s, std::size_t first, std::size_t count,
                      block_inputs& in) {
  const gmpe_coeffs& t = c.t;
  for (std::size_t i = 0; i < block; ++i) {
    const std::size_t j = first + (i < count ? i : 0);
    const auto row = static_cast<std::size_t>(s.row[j]);
    const std::int32_t mech = s.mechindex[j];
    in.mech[i] = mech;
    in.m[i] = s.m[j];
    in.rjb[i] = s.rjb[j];
    in.v30[i] = s.v30[j];
    const prepared_coeffs::row_numbers& r = c.numbers[row];
    const std::size_t u = mech == mech_unspecified;
    in.v30ref[i] = r.v30ref;
    in.a1[i] = r.a1;
    in.pga_low[i] = r.pga_low;
    in.a2[i] = r.a2;
    in.bv[i] = r.bv;
    in.b1[i] = r.b1;
    in.b2[i] = r.b2;
    in.dx[i] = r.dx;
    in.ln_a2_low[i] = r.ln_a2_low;
    in.ln_low[i] = r.ln_low_ref;
    in.e_mech[i] = r.e_mech[static_cast<std::size_t>(mech - 1)];
    in.e5[i] = r.e5;
    in.e6[i] = r.e6;
    in.e7[i] = r.e7;
    in.e8[i] = r.e8;
    in.amh[i] = r.amh;
    in.c1[i] = r.c1;
    in.c2[i] = r.c2;
    in.c3[i] = r.c3;
    in.c4[i] = r.c4;
    in.amref[i] = r.amref;
    in.rref[i] = r.rref;
    in.h[i] = r.h;
    in.expsig[i] = r.expsig[u];
    in.sigma[i] = r.sigt[u];
    in.tau[i] = r.sig2[u];
    in.phi[i] = r.sig1;
    in.e_mech_ref[i] = t.e_pga4nl[static_cast<std::size_t>(mech - 1)];
  }
}

// What the nonlinear site factor of a lane takes besides its shaking: the
// levels a1, pga_low and a2, the slope, ln(pga_low / pga_ref) and the
// smoothing coefficients c and d; per lane (block_nonlinear) or the same
// for every lane (uniform_nonlinear, a sweep's line).
struct nonlinear_lane {
  float a1, pga_low, a2, bnl, ln_low_ref, c, d;
};
struct block_nonlinear {
  const lanes_f &a1, &pga_low, &a2, &bnl, &ln_low_ref, &c, &d;
  GMPE_LANE nonlinear_lane operator()(std::size_t i) const {
    return {a1[i], pga_low[i], a2[i], bnl[i], ln_low_ref[i], c[i], d[i]};
  }
};
struct uniform_nonlinear {
  nonlinear_lane v;
  GMPE_LANE nonlinear_lane operator()(std::size_t) const { return v; }
};

// The nonlinear site factor of each lane at its shaking pga
// (site_amp_nonlinear_factor, the kernels of common/site_amp_kernels.h): a
// power of the shaking, or between a1 and a2 (a1 != a2) the exponential of
// the smoothed logarithm.
template <class Nonlinear>
GMPE_LANE void nonlinear_factor_lanes(const lane_tables& tb, const lanes_f& pga, const Nonlinear& nl,
                                      lanes_f& amp_nl) {
  lanes_b smooth;
  lanes_f a, b, w, amp_smooth;
  for (std::size_t i = 0; i < block; ++i) {
    const nonlinear_lane p = nl(i);
    smooth[i] = kernels::factor_smooth(pga[i], p.a1, p.a2);
    a[i] = smooth[i] ? 1.0f : kernels::factor_base(pga[i], p.a1, p.pga_low, p.a2);
    b[i] = smooth[i] ? 0.0f : p.bnl;
    w[i] = smooth[i] ? pga[i] / p.a1 : 1.0f;
  }
  pow_lanes(tb, a, b, amp_nl);
  log_lanes(tb, w, a);  // l = ln(pga / a1)
  for (std::size_t i = 0; i < block; ++i) {
    const nonlinear_lane p = nl(i);
    w[i] = smooth[i] ? kernels::smoothed_ln(p.bnl, p.ln_low_ref, p.c, p.d, a[i]) : 0.0f;
  }
  exp_lanes(tb, w, amp_smooth);
  for (std::size_t i = 0; i < block; ++i) amp_nl[i] = smooth[i] ? amp_smooth[i] : amp_nl[i];
}

// The stages for a block: kv_gm_period_terms, kv_gm_row_reference,
// kv_gm_row_distance and kv_gm_row_at_distance, lane by lane.
GMPE_LANE void evaluate_block(const prepared_coeffs& c, const lane_tables& tb, const block_inputs& in,
                              block_results& res) {
  const gmpe_coeffs& t = c.t;
  lanes_f a, b;

  // The period terms: the linear site factor, pow(10, log10(v30 / v30ref) bv).
  lanes_f& amp_lin = res.amp_lin;
  for (std::size_t i = 0; i < block; ++i) a[i] = in.v30[i] / in.v30ref[i];
  log10_lanes(tb, a, b);
  for (std::size_t i = 0; i < block; ++i) {
    a[i] = 10.0f;
    b[i] = b[i] * in.bv[i];
  }
  pow_lanes(tb, a, b, amp_lin);

  // The nonlinear slope (nonlin_b_slope, model 3) and the smoothing
  // coefficients (site_amp_nonlinear_smoothing) where a1 != a2.
  lanes_f& bnl = res.bnl;
  lanes_f nl_c, nl_d;
  for (std::size_t i = 0; i < block; ++i) a[i] = in.v30[i] / kernels::slope_velocity(in.v30[i]);
  log_lanes(tb, a, b);
  for (std::size_t i = 0; i < block; ++i) {
    bnl[i] = kernels::slope_model3(in.v30[i], in.b1[i], in.b2[i], b[i], tb.slope_logs);
    const kernels::smoothing sm = kernels::smoothing_of(bnl[i], in.dx[i], in.ln_a2_low[i]);
    nl_c[i] = sm.c;
    nl_d[i] = sm.d;
  }

  // The reference motion: pga4nl.
  lanes_f r_ref;
  lanes_f &fm_ref = res.fm_pga4nl, &fd_ref = res.fd_pga4nl, &pga4nl = res.pga4nl;
  // (The reference set's coefficients as values of their own, which the
  // stores into the lanes cannot change: the loops become vector code.)
  const float h_ref = t.h_pga4nl, rref = t.rref_pga4nl, amh_ref = t.amh_pga4nl, amref_ref = t.amref_pga4nl;
  const float e5 = t.e_pga4nl[4], e6 = t.e_pga4nl[5], e7 = t.e_pga4nl[6], e8 = t.e_pga4nl[7];
  const float c1 = t.c_pga4nl[0], c2 = t.c_pga4nl[1], c3 = t.c_pga4nl[2], c4 = t.c_pga4nl[3];
  const float fs_ref = tb.fs_pga4nl;
  for (std::size_t i = 0; i < block; ++i) {
    const float rjb = in.rjb[i];
    r_ref[i] = __builtin_sqrtf(rjb * rjb + h_ref * h_ref);
    fm_ref[i] = kernels::magnitude_term(in.mech[i], in.m[i], in.e_mech_ref[i], e5, e6, e7, e8, amh_ref);
    a[i] = r_ref[i] / rref;
  }
  log_lanes(tb, a, b);
  for (std::size_t i = 0; i < block; ++i) {
    fd_ref[i] = kernels::distance_term(b[i], r_ref[i] - rref, in.m[i], c1, c2, c3, c4, amref_ref);
    a[i] = fm_ref[i] + fd_ref[i] + fs_ref;
  }
  exp_lanes(tb, a, pga4nl);

  // The distance terms at the row, and the magnitude and distance terms.
  lanes_f &r = res.r, &fm = res.fm_gmpe, &fd = res.fd_gmpe;
  for (std::size_t i = 0; i < block; ++i) {
    const float rjb = in.rjb[i], h = in.h[i];
    r[i] = __builtin_sqrtf(rjb * rjb + h * h);
    a[i] = r[i] / in.rref[i];
  }
  log_lanes(tb, a, b);
  for (std::size_t i = 0; i < block; ++i) {
    fm[i] = kernels::magnitude_term(in.mech[i], in.m[i], in.e_mech[i], in.e5[i], in.e6[i], in.e7[i], in.e8[i],
                                    in.amh[i]);
    fd[i] = kernels::distance_term(b[i], r[i] - in.rref[i], in.m[i], in.c1[i], in.c2[i], in.c3[i], in.c4[i],
                                   in.amref[i]);
  }

  // The site term.
  lanes_f& amp_nl = res.amp_nl;
  nonlinear_factor_lanes(tb, pga4nl, block_nonlinear{in.a1, in.pga_low, in.a2, bnl, in.ln_low, nl_c, nl_d}, amp_nl);
  lanes_f &amp_total = res.amp_total, &fs = res.fs_gmpe, &ln_y = res.ln_y, &y = res.y;
  for (std::size_t i = 0; i < block; ++i) amp_total[i] = amp_lin[i] * amp_nl[i];
  log_lanes(tb, amp_total, fs);
  for (std::size_t i = 0; i < block; ++i) ln_y[i] = fm[i] + fd[i] + fs[i];
  exp_lanes(tb, ln_y, y);

  for (std::size_t i = 0; i < block; ++i) {
    res.expsiglny[i] = in.expsig[i];
    res.fs_pga4nl[i] = tb.fs_pga4nl;
    res.sigma[i] = in.sigma[i];
    res.tau[i] = in.tau[i];
    res.phi[i] = in.phi[i];
  }
}

// The results of lanes 0 .. count of a block into o[0 .. count).
GMPE_LANE void store_block(const block_results& res, std::size_t count, gm_outputs* o) {
  for (const result_member& m : result_members) {
    const lanes_f& v = res.*m.lanes;
    for (std::size_t i = 0; i < count; ++i) o[i].*m.one = v[i];
  }
}
// The results of lanes 0 .. count of a block, scenarios first .. first +
// count of s, into their elements of the destinations asked for.
GMPE_LANE void store_block(const block_results& res, std::size_t first, std::size_t count,
                           const destinations& d) {
  const std::size_t* at = d.at != nullptr ? d.at + first : nullptr;
  // The lanes' elements follow each other: from element `start` on.
  bool in_a_row = true;
  if (at != nullptr) {
    for (std::size_t i = 1; i < count; ++i) in_a_row = in_a_row && at[i] == at[i - 1] + 1;
  }
  const std::size_t start = at == nullptr ? first : at[0];
  for (std::size_t k = 0; k < n_outputs; ++k) {
    float* const to = d.to[k];
    if (to == nullptr) continue;
    const lanes_f& v = res.*output_lanes[k];
    if (in_a_row) {
      float* const t = to + start;
      for (std::size_t i = 0; i < count; ++i) t[i] = v[i];
    } else {
      for (std::size_t i = 0; i < count; ++i) to[at[i]] = v[i];
    }
  }
}

template <class Out>
GMPE_LANE void evaluate_all(const prepared_coeffs& c, const lane_tables& tb, const scenarios& s, const Out& out) {
  block_inputs in;
  block_results res;
  for (std::size_t first = 0; first < s.n; first += block) {
    const std::size_t count = s.n - first < block ? s.n - first : block;
    gather(c, s, first, count, in);
    evaluate_block(c, tb, in, res);
    if constexpr (std::is_same_v<Out, destinations>) {
      store_block(res, first, count, out);
    } else {
      store_block(res, count, out + first);
    }
  }
}

// The portable target: the scalar stages, scenario by scenario (casetab's
// evaluation of a line).
void evaluate_portable(const prepared_coeffs& c, const scenarios& s, gm_outputs* o) {
  for (std::size_t i = 0; i < s.n; ++i) {
    const std::int32_t row = s.row[i], mech = s.mechindex[i];
    period_terms pt;
    kv_gm_period_terms(c.rows[row], s.v30[i], row_sigt(c.t, row, mech), pt);
    char code[1] = {mechanism_letter(mech)};
    kv_gm_row_scenario(c.t, row, pt, s.m[i], s.rjb[i], code, o[i]);
  }
}
void evaluate_portable(const prepared_coeffs& c, const scenarios& s, const destinations& d) {
  for (std::size_t first = 0; first < s.n; first += block) {
    const std::size_t count = s.n - first < block ? s.n - first : block;
    gm_outputs o[block];
    const scenarios part{s.row + first, s.mechindex + first, s.m + first, s.rjb + first, s.v30 + first, count};
    evaluate_portable(c, part, o);
    for (std::size_t k = 0; k < n_outputs; ++k) {
      float* const to = d.to[k];
      if (to == nullptr) continue;
      const float gm_outputs::*const member = output_fields[k].member;
      for (std::size_t i = 0; i < count; ++i) to[d.at != nullptr ? d.at[first + i] : first + i] = o[i].*member;
    }
  }
}

// A sweep's line (lanes.h, row_line): kv_gm_at_distance's median motion for
// each scenario, lane by lane, from the stages the sweep shares.
GMPE_LANE void row_line_all(const lane_tables& tb, const row_line& s, float* y_out) {
  if (s.n == 0) return;  // (a sweep with no scenario may have no valid mechanism either)
  const gmpe_coeffs& t = *s.t;
  const period_terms& pt = *s.pt;
  const std::size_t row = static_cast<std::size_t>(s.row);
  const e_coeffs& e = t.e_gmpe[row];
  const c_coeffs& cc = t.c_gmpe[row];
  const float e_mech = e[static_cast<std::size_t>(s.mechindex - 1)], amh = t.amh_gmpe[row];
  const float amref = t.amref_gmpe[row];
  const float amp_lin = pt.amp_lin;
  const uniform_nonlinear nl{pt.a1, pt.pga_low, pt.a2, pt.nl.bnl, s.ln_low_ref, pt.nl.c, pt.nl.d};
  lanes_f fm, fd, pga, amp_nl, amp_total, fs, ln_y, y;
  for (std::size_t first = 0; first < s.n; first += block) {
    const std::size_t count = s.n - first < block ? s.n - first : block;
    for (std::size_t i = 0; i < block; ++i) {
      const std::size_t j = first + (i < count ? i : 0);
      const float m = s.m[j];
      fm[i] = kernels::magnitude_term(s.mechindex, m, e_mech, e[4], e[5], e[6], e[7], amh);
      fd[i] = kernels::distance_term(s.l[j], s.dr[j], m, cc[0], cc[1], cc[2], cc[3], amref);
      pga[i] = s.pga4nl[j];
    }
    nonlinear_factor_lanes(tb, pga, nl, amp_nl);
    for (std::size_t i = 0; i < block; ++i) amp_total[i] = amp_lin * amp_nl[i];
    log_lanes(tb, amp_total, fs);
    for (std::size_t i = 0; i < block; ++i) ln_y[i] = fm[i] + fd[i] + fs[i];
    exp_lanes(tb, ln_y, y);
    for (std::size_t i = 0; i < count; ++i) y_out[first + i] = y[i];
  }
}

void row_line_portable(const row_line& s, float* y) {
  const gmpe_coeffs& t = *s.t;
  const std::size_t row = static_cast<std::size_t>(s.row);
  for (std::size_t i = 0; i < s.n; ++i) {
    reference_motion rm{};
    rm.pga4nl = s.pga4nl[i];
    rm.mechindex = s.mechindex;
    distance_terms dt{};
    dt.l = s.l[i];
    dt.dr = s.dr[i];
    float expsiglny, bnl, amp_lin, amp_nl, amp_total, fm, fd, fs;
    kv_gm_at_distance(*s.pt, rm, dt, s.m[i], y[i], expsiglny, t.e_gmpe[row], t.amh_gmpe[row], t.c_gmpe[row],
                      t.amref_gmpe[row], bnl, amp_lin, amp_nl, amp_total, fm, fd, fs);
  }
}

// The elementary functions over whole blocks, for lanes::elementary.
GMPE_LANE std::size_t elementary_all(const lane_tables& tb, function f, const float* x, const float* y, float* out,
                                     std::size_t n) {
  lanes_f a, b, r;
  std::size_t redone = 0;
  for (std::size_t first = 0; first < n; first += block) {
    const std::size_t count = n - first < block ? n - first : block;
    for (std::size_t i = 0; i < block; ++i) a[i] = i < count ? x[first + i] : 1.0f;
    if (f == function::pow) {
      for (std::size_t i = 0; i < block; ++i) b[i] = i < count && y != nullptr ? y[first + i] : 1.0f;
    }
    switch (f) {
      case function::exp:
        redone += exp_lanes(tb, a, r);
        break;
      case function::log:
        redone += log_lanes(tb, a, r);
        break;
      case function::log10:
        redone += log10_lanes(tb, a, r);
        break;
      case function::pow:
        redone += pow_lanes(tb, a, b, r);
        break;
    }
    for (std::size_t i = 0; i < count; ++i) out[first + i] = r[i];
  }
  return redone;
}

// The four decimal digits of x < 10000, lowest first, as divisions by
// constants (multiplications and shifts, exact for x < 10000), in the
// integer width of the caller's lanes.
template <class U>
GMPE_LANE void four_digits(U x, U& d0, U& d1, U& d2, U& d3) {
  d3 = (x * 8389u) >> 23;  // x / 1000
  const U r3 = x - d3 * 1000u;
  d2 = (r3 * 5243u) >> 19;  // r3 / 100
  const U r2 = r3 - d2 * 100u;
  d1 = (r2 * 103u) >> 10;  // r2 / 10
  d0 = r2 - d1 * 10u;
}

// Scientific fields (put_sci): the common path of put_sci, lane by lane, for
// a block of values.  A lane gets the field's first eight characters in
// head (first character in the lowest byte) and the last two in tail, or
// slow = 1 when put_sci would take its exact path: zero, a subnormal, NaN, an
// infinity, a product within 1e-6 of a tie, or one that rounds up to 10000.
// The digits are divisions by constants as multiplications and shifts, exact
// in the ranges they are used in (n < 10000, exponents below 100).
// (The values come as their bits, and the tables are indexed by 64-bit
// integers, so that the compiler finds vector types for the loads.)
GMPE_LANE void sci_block(const lane_tables& tb, const std::uint32_t* v, std::uint64_t* head, std::uint16_t* tail,
                         std::int32_t* slow) {
  for (std::size_t i = 0; i < block; ++i) {
    const std::uint32_t bits = v[i];
    const std::uint32_t e = (bits >> 23) & 0xffu;
    const bool special = e - 1 >= 254;
    const std::int32_t k = sci_decade(static_cast<std::int32_t>(e));
    const double a = special ? 1000.0 : static_cast<double>(float_of(bits & 0x7fffffffu));
    const double y_k = a * tb.sci_p10_k[static_cast<std::int64_t>(e)];
    // a * 10^(2 - k) to a few units in the last place of the double (one
    // table load less): the test for a tie below has a far wider margin.
    const double y_k1 = y_k * 0.1;
    const bool up = y_k >= 10000.0;
    const double y = up ? y_k1 : y_k;  // 1000 <= y < 10000, to the double's precision
    const std::int32_t nf = static_cast<std::int32_t>(y);
    const double frac = y - static_cast<double>(nf);
    const std::uint32_t n = static_cast<std::uint32_t>(nf) + (frac > 0.5);
    slow[i] = special | (abs_of(frac - 0.5) < 1e-6) | (n == 10000);
    std::uint32_t d0, d1, d2, d3;  // the thousands first
    four_digits(n, d3, d2, d1, d0);
    const std::int32_t kk = k + up;
    const std::uint32_t ak = static_cast<std::uint32_t>(kk < 0 ? -kk : kk);
    const std::uint32_t e1 = (ak * 205u) >> 11;  // ak / 10
    const std::uint32_t e2 = ak - e1 * 10u;
    const std::uint64_t sign = (bits >> 31) != 0 ? '-' : ' ';
    const std::uint64_t exponent_sign = kk < 0 ? '-' : '+';
    head[i] = sign | std::uint64_t{'0' + d0} << 8 | std::uint64_t{'.'} << 16 | std::uint64_t{'0' + d1} << 24 |
              std::uint64_t{'0' + d2} << 32 | std::uint64_t{'0' + d3} << 40 | std::uint64_t{'E'} << 48 |
              exponent_sign << 56;
    tail[i] = static_cast<std::uint16_t>(('0' + e1) | ('0' + e2) << 8);
  }
}

// The values of a block of fields, v[0..count), as floats and as their
// bits; the lanes past count hold 1, which takes every field's common path.
GMPE_LANE void field_values(const float* v, std::size_t count, float* x, std::uint32_t* bits) {
  for (std::size_t i = 0; i < block; ++i) x[i] = i < count ? v[i] : 1.0f;
  std::memcpy(bits, x, block * sizeof(float));
}

// The fields of v[0..n), field i at out + i * stride.
GMPE_LANE void sci_fields_all(const lane_tables& tb, const float* v, std::size_t n, char* out, std::size_t stride) {
  for (std::size_t first = 0; first < n; first += block) {
    const std::size_t count = n - first < block ? n - first : block;
    float x[block];
    std::uint32_t bits[block];
    field_values(v + first, count, x, bits);
    std::uint64_t head[block];
    std::uint16_t tail[block];
    std::int32_t slow[block];
    sci_block(tb, bits, head, tail, slow);
    char* at = out + first * stride;
    for (std::size_t i = 0; i < count; ++i, at += stride) {
      if (slow[i] != 0) {
        put_sci_exact(at, x[i]);
        continue;
      }
      std::memcpy(at, &head[i], 8);
      std::memcpy(at + 8, &tail[i], 2);
    }
  }
}

// x shifted left by k < 8 bytes, as shifts by constants under masks of the
// bits of k (the compiler makes no vector shifts by amounts that vary from
// lane to lane of these, nor of selections on the bits).
GMPE_LANE std::uint64_t shifted_bytes(std::uint64_t x, std::uint64_t k) {
  std::uint64_t m = 0 - (k & 1);
  x = ((x << 8) & m) | (x & ~m);
  m = 0 - ((k >> 1) & 1);
  x = ((x << 16) & m) | (x & ~m);
  m = 0 - ((k >> 2) & 1);
  return ((x << 32) & m) | (x & ~m);
}

// Fixed-point fields (put_fixed) of width w <= max_fixed_width and 1 <= d < w
// decimals: put_fixed's common path, lane by lane, for a block of values.  A
// lane gets the field's text in word (first character in the lowest byte,
// w characters), or slow = 1 when put_fixed would go another way: NaN, an
// infinity, a product |v| * 10^d of 10^9 or more, or one within 1e-6 of a tie.
// The field holds N = |v| * 10^d rounded to an integer as
// [-] [integer digits] . [d digits], right-aligned, the leading 0 of a value
// below 1 dropped when only it does not fit, asterisks when the rest does not.
// The width is a constant of the code, so that the compiler folds the placing
// of the characters (fixed_fields_all chooses the function).
template <int w>
GMPE_LANE void fixed_block(const lane_tables& tb, int d, const std::uint32_t* v, std::uint64_t* word,
                           std::int32_t* slow) {
  static_assert(2 <= w && w <= max_fixed_width);
  const double scale = tb.p10_fixed[d];
  constexpr std::uint64_t uw = static_cast<std::uint64_t>(w);
  const std::uint64_t ud = static_cast<std::uint64_t>(d);
  // The characters of N with its point, position p from the right end of the
  // field going to byte w - 1 - p of the word: digit p of N for p < d, the
  // point at d, digit p - 1 beyond; as masks (all ones or zero) and shifts
  // that are the same for every lane.
  std::uint64_t on[max_fixed_width], frac_digit[max_fixed_width], point[max_fixed_width], int_digit[max_fixed_width],
      shift[max_fixed_width];
  for (std::uint64_t p = 0; p < max_fixed_width; ++p) {
    on[p] = 0 - std::uint64_t{p < uw};
    frac_digit[p] = 0 - std::uint64_t{p < ud};
    point[p] = 0 - std::uint64_t{p == ud};
    int_digit[p] = 0 - std::uint64_t{p > ud};
    shift[p] = p < uw ? 8 * (uw - 1 - p) : 0;
  }
  constexpr std::uint64_t blanks = 0x2020202020202020u, asterisks = 0x2a2a2a2a2a2a2a2au,
                          minuses = 0x2d2d2d2d2d2d2d2du;
  for (std::size_t i = 0; i < block; ++i) {
    const std::uint32_t bits = v[i];
    const bool special = ((bits >> 23) & 0xffu) == 0xffu;
    const double a = special ? 0.0 : static_cast<double>(float_of(bits & 0x7fffffffu));
    const double y = a * scale;
    const bool in_range = y < 1e9;
    const std::int32_t ni = static_cast<std::int32_t>(in_range ? y : 0.0);
    const double frac = y - static_cast<double>(ni);
    slow[i] = special | !in_range | (abs_of(frac - 0.5) < 1e-6);
    const std::uint64_t n = static_cast<std::uint64_t>(ni) + (frac > 0.5);  // below 10^9 + 1
    // Its digits at positions 0 to 7 from the right, and how many it has.
    const std::uint64_t hi = (n * 3518437209u) >> 45;  // n / 10000
    const std::uint64_t top = (hi * 3518437209u) >> 45;
    std::uint64_t g0, g1, g2, g3, g4, g5, g6, g7;
    four_digits(n - hi * 10000u, g0, g1, g2, g3);
    four_digits(hi - top * 10000u, g4, g5, g6, g7);
    const std::uint64_t digits = 1 + (n >= 10u) + (n >= 100u) + (n >= 1000u) + (n >= 10000u) + (n >= 100000u) +
                                 (n >= 1000000u) + (n >= 10000000u) + (n >= 100000000u) + (n >= 1000000000u);
    const bool below_one = digits <= ud;  // the integer part is 0
    const std::uint64_t int_digits = below_one ? 1 : digits - ud;
    const std::uint64_t minus = bits > 0x80000000u;  // negative and not -0
    std::uint64_t len = minus + int_digits + 1 + ud;
    const bool lead_zero = !(len == uw + 1 && below_one);
    len -= !lead_zero;
    const bool stars = len > uw;
    const std::uint64_t kept = ud + (lead_zero ? int_digits : 0) + 1;  // characters of N kept, from the right
    const std::uint64_t gd[max_fixed_width + 1] = {0, g0, g1, g2, g3, g4, g5, g6, g7};  // gd[p + 1]: digit p
    std::uint64_t text = 0;
    for (std::size_t p = 0; p < max_fixed_width; ++p) {
      const std::uint64_t ch = (frac_digit[p] & ('0' + gd[p + 1])) | (point[p] & '.') | (int_digit[p] & ('0' + gd[p]));
      text |= (on[p] & ch) << shift[p];
    }
    // The kept characters are bytes w - kept to w - 1: blanks before them,
    // and the minus sign just before them.
    const std::uint64_t first = (uw - kept) & (max_fixed_width - 1);  // in range when the field fits
    const std::uint64_t keep = shifted_bytes(~std::uint64_t{0}, first);
    text = (text & keep) | (blanks & ~keep);
    const std::uint64_t sign = first == 0 ? 0 : shifted_bytes(0xff, first - 1);
    text = minus != 0 ? (text & ~sign) | (minuses & sign) : text;
    word[i] = stars ? asterisks : text;
  }
}

// The fields of v[0..n), field i at out + i * stride.
template <int w>
GMPE_LANE void fixed_fields_w(const lane_tables& tb, int d, const float* v, std::size_t n, char* out,
                              std::size_t stride) {
  constexpr std::size_t width = static_cast<std::size_t>(w);
  for (std::size_t first = 0; first < n; first += block) {
    const std::size_t count = n - first < block ? n - first : block;
    float x[block];
    std::uint32_t bits[block];
    field_values(v + first, count, x, bits);
    std::uint64_t word[block];
    std::int32_t slow[block];
    fixed_block<w>(tb, d, bits, word, slow);
    char* at = out + first * stride;
    for (std::size_t i = 0; i < count; ++i, at += stride) {
      if (slow[i] != 0) {
        put_fixed(at, w, d, x[i]);
      } else if (width >= 4) {  // two moves of four characters, which may overlap
        const char* t = reinterpret_cast<const char*>(&word[i]);
        std::memcpy(at, t, 4);
        std::memcpy(at + width - 4, t + width - 4, 4);
      } else {
        const char* t = reinterpret_cast<const char*>(&word[i]);
        for (std::size_t k = 0; k < width; ++k) at[k] = t[k];
      }
    }
  }
}

// fixed_fields_w for width w and d decimals, 1 <= d < w <= max_fixed_width.
GMPE_LANE void fixed_fields_all(const lane_tables& tb, int w, int d, const float* v, std::size_t n, char* out,
                                std::size_t stride) {
  static_assert(max_fixed_width == 8);
  switch (w) {
    case 2: return fixed_fields_w<2>(tb, d, v, n, out, stride);
    case 3: return fixed_fields_w<3>(tb, d, v, n, out, stride);
    case 4: return fixed_fields_w<4>(tb, d, v, n, out, stride);
    case 5: return fixed_fields_w<5>(tb, d, v, n, out, stride);
    case 6: return fixed_fields_w<6>(tb, d, v, n, out, stride);
    case 7: return fixed_fields_w<7>(tb, d, v, n, out, stride);
    case 8: return fixed_fields_w<8>(tb, d, v, n, out, stride);
    default:
      for (std::size_t i = 0; i < n; ++i) put_fixed(out + i * stride, w, d, v[i]);  // not a width the lanes take
  }
}

void elementary_portable(function f, const float* x, const float* y, float* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    switch (f) {
      case function::exp:
        out[i] = exp_f(x[i]);
        break;
      case function::log:
        out[i] = log_f(x[i]);
        break;
      case function::log10:
        out[i] = log10_f(x[i]);
        break;
      case function::pow:
        out[i] = pow_f(x[i], y[i]);
        break;
    }
  }
}

#ifdef GMPE_HAVE_X86_LANES

// The entry points of the targets are compiled as they stand, whatever the
// callers pass them (GCC's link-time optimisation would otherwise make copies
// for constant arguments, which its vectorizer may then leave scalar).
#if defined(__clang__)
#define GMPE_AVX2 [[gnu::target("avx2")]]
#define GMPE_AVX512 [[gnu::target("avx512f,avx512dq,avx512vl,avx512bw")]]
#else
#define GMPE_AVX2 [[gnu::target("avx2"), gnu::noipa]]
#define GMPE_AVX512 [[gnu::target("avx512f,avx512dq,avx512vl,avx512bw"), gnu::noipa]]
#endif

GMPE_AVX2 std::size_t elementary_avx2(const lane_tables& tb, function f, const float* x, const float* y, float* out,
                                      std::size_t n) {
  return elementary_all(tb, f, x, y, out, n);
}
GMPE_AVX512 std::size_t elementary_avx512(const lane_tables& tb, function f, const float* x, const float* y,
                                          float* out, std::size_t n) {
  return elementary_all(tb, f, x, y, out, n);
}

GMPE_AVX2 void evaluate_avx2(const prepared_coeffs& c, const lane_tables& tb, const scenarios& s, gm_outputs* o) {
  evaluate_all(c, tb, s, o);
}
GMPE_AVX2 void evaluate_avx2(const prepared_coeffs& c, const lane_tables& tb, const scenarios& s,
                             const destinations& d) {
  evaluate_all(c, tb, s, d);
}
GMPE_AVX512 void evaluate_avx512(const prepared_coeffs& c, const lane_tables& tb, const scenarios& s,
                                 gm_outputs* o) {
  evaluate_all(c, tb, s, o);
}
GMPE_AVX512 void evaluate_avx512(const prepared_coeffs& c, const lane_tables& tb, const scenarios& s,
                                 const destinations& d) {
  evaluate_all(c, tb, s, d);
}

GMPE_AVX2 void sci_fields_avx2(const lane_tables& tb, const float* v, std::size_t n, char* out, std::size_t stride) {
  sci_fields_all(tb, v, n, out, stride);
}
GMPE_AVX512 void sci_fields_avx512(const lane_tables& tb, const float* v, std::size_t n, char* out,
                                   std::size_t stride) {
  sci_fields_all(tb, v, n, out, stride);
}

GMPE_AVX2 void fixed_fields_avx2(const lane_tables& tb, int w, int d, const float* v, std::size_t n, char* out,
                                 std::size_t stride) {
  fixed_fields_all(tb, w, d, v, n, out, stride);
}
GMPE_AVX512 void fixed_fields_avx512(const lane_tables& tb, int w, int d, const float* v, std::size_t n, char* out,
                                     std::size_t stride) {
  fixed_fields_all(tb, w, d, v, n, out, stride);
}

GMPE_AVX2 void row_line_avx2(const lane_tables& tb, const row_line& s, float* y) { row_line_all(tb, s, y); }
GMPE_AVX512 void row_line_avx512(const lane_tables& tb, const row_line& s, float* y) { row_line_all(tb, s, y); }
#endif

// The processor's features as the compiler's run-time checks see them (they
// include the operating system's saving of the vector registers).
bool processor_has(target k) {
#ifdef GMPE_HAVE_X86_LANES
  __builtin_cpu_init();  // a no-op once the C runtime's constructors have run; needed before them
#endif
  switch (k) {
    case target::portable:
      return true;
#ifdef GMPE_HAVE_X86_LANES
    case target::avx2:
      return __builtin_cpu_supports("avx2");
    case target::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#else
    case target::avx2:
    case target::avx512:
      return false;
#endif
  }
  return false;
}

// The widest target the processor has.
target widest_target() {
  for (const target k : {target::avx512, target::avx2}) {
    if (processor_has(k)) return k;
  }
  return target::portable;
}

// The target in use, from GMPE_SIMD at the first use: unset or empty, the
// widest the processor has; a target's name, exactly, that one when the
// processor has it, else the widest it has; anything else is refused (the
// lanes' own functions then run on the widest, and active_target stops).
struct target_choice {
  std::atomic<target> k{target::portable};
  std::atomic<bool> refused{false};  // GMPE_SIMD names no target, and set_target has chosen none since
  std::string setting;               // GMPE_SIMD, when refused
  target_choice() {
    target chosen = widest_target();
    const char* v = std::getenv("GMPE_SIMD");
    if (v != nullptr && *v != '\0') {
      bool named = false;
      for (const target t : all_targets) {
        if (target_name(t) != v) continue;
        named = true;
        if (processor_has(t)) chosen = t;
      }
      if (!named) {
        setting = v;
        refused = true;
      }
    }
    k = chosen;
  }
};

target_choice& choice() {
  static target_choice c;
  return c;
}

// The target the lanes' functions run on.
target current() { return choice().k.load(std::memory_order_relaxed); }

}  // namespace

std::string_view target_name(target k) {
  switch (k) {
    case target::portable:
      return "portable";
    case target::avx2:
      return "avx2";
    case target::avx512:
      return "avx512";
  }
  return "portable";
}

bool target_supported(target k) { return processor_has(k); }

target active_target() {
  target_choice& c = choice();
  if (c.refused.load(std::memory_order_relaxed)) [[unlikely]] {
    stop_run(" error: GMPE_SIMD=" + quote_input(c.setting) + " is not a target: use avx512, avx2 or portable",
             exit_input);
  }
  return c.k.load(std::memory_order_relaxed);
}

bool set_target(target k) {
  if (!processor_has(k)) return false;
  target_choice& c = choice();
  c.k.store(k, std::memory_order_relaxed);
  c.refused.store(false, std::memory_order_relaxed);
  return true;
}

namespace {

template <class Out>
void evaluate_on(const prepared_coeffs& c, const scenarios& s, const Out& out) {
  switch (current()) {
#ifdef GMPE_HAVE_X86_LANES
    case target::avx512:
      evaluate_avx512(c, tables(), s, out);
      return;
    case target::avx2:
      evaluate_avx2(c, tables(), s, out);
      return;
#endif
    default:
      evaluate_portable(c, s, out);
      return;
  }
}

}  // namespace

void evaluate(const prepared_coeffs& c, const scenarios& s, gm_outputs* o) { evaluate_on(c, s, o); }

void evaluate(const prepared_coeffs& c, const scenarios& s, const destinations& d) { evaluate_on(c, s, d); }

void at_distance(const row_line& s, float* y) {
  switch (current()) {
#ifdef GMPE_HAVE_X86_LANES
    case target::avx512:
      row_line_avx512(tables(), s, y);
      return;
    case target::avx2:
      row_line_avx2(tables(), s, y);
      return;
#endif
    default:
      row_line_portable(s, y);
      return;
  }
}

std::size_t elementary(target k, function f, const float* x, const float* y, float* out, std::size_t n) {
  if (!processor_has(k)) k = target::portable;
  switch (k) {
#ifdef GMPE_HAVE_X86_LANES
    case target::avx512:
      return elementary_avx512(tables(), f, x, y, out, n);
    case target::avx2:
      return elementary_avx2(tables(), f, x, y, out, n);
#endif
    default:
      elementary_portable(f, x, y, out, n);
      return n;
  }
}

void sci_fields(target k, const float* v, std::size_t n, char* out, std::size_t stride) {
  if (!processor_has(k)) k = target::portable;
  switch (k) {
#ifdef GMPE_HAVE_X86_LANES
    case target::avx512:
      sci_fields_avx512(tables(), v, n, out, stride);
      return;
    case target::avx2:
      sci_fields_avx2(tables(), v, n, out, stride);
      return;
#endif
    default:
      for (std::size_t i = 0; i < n; ++i) put_sci(out + i * stride, v[i]);
      return;
  }
}

void sci_fields(const float* v, std::size_t n, char* out, std::size_t stride) {
  sci_fields(current(), v, n, out, stride);
}

void fixed_fields(target k, int width, int decimals, const float* v, std::size_t n, char* out, std::size_t stride) {
  if (!processor_has(k) || width > max_fixed_width || decimals < 1 || decimals >= width) k = target::portable;
  switch (k) {
#ifdef GMPE_HAVE_X86_LANES
    case target::avx512:
      fixed_fields_avx512(tables(), width, decimals, v, n, out, stride);
      return;
    case target::avx2:
      fixed_fields_avx2(tables(), width, decimals, v, n, out, stride);
      return;
#endif
    default:
      for (std::size_t i = 0; i < n; ++i) put_fixed(out + i * stride, width, decimals, v[i]);
      return;
  }
}

void fixed_fields(int width, int decimals, const float* v, std::size_t n, char* out, std::size_t stride) {
  fixed_fields(current(), width, decimals, v, n, out, stride);
}

}  // namespace gmpe::lanes
