#pragma once
// The equation over lanes of scenarios (lanes.h): the stages of
// coeffs/prepared.h for a block of scenarios, and a sweep's line, lane by
// lane.  The arithmetic of each stage is the element kernel that the scalar
// function takes at width 1 (kv_gm_kernels.h: the magnitude and distance
// terms; common/site_amp_kernels.h: the nonlinear slope and factor;
// common/elementary_lanes.h: the elementary functions), the same operations
// in the same order, and the site terms' branches are computed for every lane
// and the lane's own selected by a mask: so every lane gives the bits of the
// scalar stages whatever the width the compiler picks.  Lane functions
// (common/lanes_base.h), instantiated per target in lanes.cpp.  Internal to
// the library: not installed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "coeffs/prepared.h"
#include "common/elementary_lanes.h"
#include "common/lanes_base.h"
#include "common/site_amp_kernels.h"
#include "kv_gm_kernels.h"
#include "lanes.h"
#include "outputs.h"

namespace gmpe::lanes {

namespace {  // (internal linkage, as the kernels')

// What the lanes of the equation read besides the rows: the elementary
// functions' tables, and the constants the scalar code computes on every
// call.
struct equation_tables {
  elementary_tables elem;
  kernels::slope_logs slope_logs;  // nonlin_b_slope's denominators
  float fs_pga4nl;                 // log_f(1): the reference motion's site term
};
inline void fill_equation_tables(equation_tables& t) {
  fill_elementary_tables(t.elem);
  t.slope_logs = kernels::slope_logs_of();
  t.fs_pga4nl = log_f(kernels::reference_amp_total);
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
    const prepared_coeffs::prepared_row& p = c.rows[row];
    const std::size_t u = mech == mech_unspecified;
    in.v30ref[i] = p.pc.v30ref;
    in.a1[i] = p.pc.a1;
    in.pga_low[i] = p.pc.pga_low;
    in.a2[i] = p.pc.a2;
    in.bv[i] = p.pc.bv;
    in.b1[i] = p.pc.b1;
    in.b2[i] = p.pc.b2;
    in.dx[i] = p.pc.dx;
    in.ln_a2_low[i] = p.pc.ln_a2_low;
    in.ln_low[i] = p.ln_low_ref;
    in.expsig[i] = p.expsiglny[u];
    const e_coeffs& e = t.e_gmpe[row];
    const c_coeffs& cc = t.c_gmpe[row];
    in.e_mech[i] = e[static_cast<std::size_t>(mech - 1)];
    in.e5[i] = e[4];
    in.e6[i] = e[5];
    in.e7[i] = e[6];
    in.e8[i] = e[7];
    in.amh[i] = t.amh_gmpe[row];
    in.c1[i] = cc[0];
    in.c2[i] = cc[1];
    in.c3[i] = cc[2];
    in.c4[i] = cc[3];
    in.amref[i] = t.amref_gmpe[row];
    in.rref[i] = t.rref_gmpe[row];
    in.h[i] = t.h_gmpe[row];
    // (row_sigt and row_sig2, written out: no function of another header is
    // called from a target's code.)
    in.sigma[i] = u != 0 ? t.sigt_gmpe_u[row] : t.sigt_gmpe_m[row];
    in.tau[i] = u != 0 ? t.sig2_gmpe_u[row] : t.sig2_gmpe_m[row];
    in.phi[i] = t.sig1_gmpe[row];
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
  [[gnu::always_inline]] nonlinear_lane operator()(std::size_t i) const {
    return {a1[i], pga_low[i], a2[i], bnl[i], ln_low_ref[i], c[i], d[i]};
  }
};
struct uniform_nonlinear {
  nonlinear_lane v;
  [[gnu::always_inline]] nonlinear_lane operator()(std::size_t) const { return v; }
};

// The nonlinear site factor of each lane at its shaking pga
// (site_amp_nonlinear_factor, the kernels of common/site_amp_kernels.h): a
// power of the shaking, or between a1 and a2 (a1 != a2) the exponential of
// the smoothed logarithm.
template <class Nonlinear>
GMPE_LANE void nonlinear_factor_lanes(const equation_tables& tb, const lanes_f& pga, const Nonlinear& nl,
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
  pow_lanes(tb.elem, a, b, amp_nl);
  log_lanes(tb.elem, w, a);  // l = ln(pga / a1)
  for (std::size_t i = 0; i < block; ++i) {
    const nonlinear_lane p = nl(i);
    w[i] = smooth[i] ? kernels::smoothed_ln(p.bnl, p.ln_low_ref, p.c, p.d, a[i]) : 0.0f;
  }
  exp_lanes(tb.elem, w, amp_smooth);
  for (std::size_t i = 0; i < block; ++i) amp_nl[i] = smooth[i] ? amp_smooth[i] : amp_nl[i];
}

// The stages for a block: kv_gm_period_terms, kv_gm_row_reference,
// kv_gm_row_distance and kv_gm_row_at_distance, lane by lane.
GMPE_LANE void evaluate_block(const prepared_coeffs& c, const equation_tables& tb, const block_inputs& in,
                              block_results& res) {
  const gmpe_coeffs& t = c.t;
  lanes_f a, b;

  // The period terms: the linear site factor, pow(10, log10(v30 / v30ref) bv).
  lanes_f& amp_lin = res.amp_lin;
  for (std::size_t i = 0; i < block; ++i) a[i] = kernels::linear_ratio(in.v30[i], in.v30ref[i]);
  log10_lanes(tb.elem, a, b);
  for (std::size_t i = 0; i < block; ++i) {
    a[i] = kernels::linear_base;
    b[i] = kernels::linear_exponent(b[i], in.bv[i]);
  }
  pow_lanes(tb.elem, a, b, amp_lin);

  // The nonlinear slope (nonlin_b_slope, model 3) and the smoothing
  // coefficients (site_amp_nonlinear_smoothing) where a1 != a2.
  lanes_f& bnl = res.bnl;
  lanes_f nl_c, nl_d;
  for (std::size_t i = 0; i < block; ++i) a[i] = in.v30[i] / kernels::slope_velocity(in.v30[i]);
  log_lanes(tb.elem, a, b);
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
  log_lanes(tb.elem, a, b);
  for (std::size_t i = 0; i < block; ++i) {
    fd_ref[i] = kernels::distance_term(b[i], r_ref[i] - rref, in.m[i], c1, c2, c3, c4, amref_ref);
    a[i] = fm_ref[i] + fd_ref[i] + fs_ref;
  }
  exp_lanes(tb.elem, a, pga4nl);

  // The distance terms at the row, and the magnitude and distance terms.
  lanes_f &r = res.r, &fm = res.fm_gmpe, &fd = res.fd_gmpe;
  for (std::size_t i = 0; i < block; ++i) {
    const float rjb = in.rjb[i], h = in.h[i];
    r[i] = __builtin_sqrtf(rjb * rjb + h * h);
    a[i] = r[i] / in.rref[i];
  }
  log_lanes(tb.elem, a, b);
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
  log_lanes(tb.elem, amp_total, fs);
  for (std::size_t i = 0; i < block; ++i) ln_y[i] = fm[i] + fd[i] + fs[i];
  exp_lanes(tb.elem, ln_y, y);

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
    if (in_a_row && count == block) {  // (a whole block: moves of whole vectors, not a copy of unknown length)
      float* const t = to + start;
      for (std::size_t i = 0; i < block; ++i) t[i] = v[i];
    } else if (in_a_row) {
      float* const t = to + start;
      for (std::size_t i = 0; i < count; ++i) t[i] = v[i];
    } else {
      for (std::size_t i = 0; i < count; ++i) to[at[i]] = v[i];
    }
  }
}

template <class Out>
GMPE_LANE void evaluate_all(const prepared_coeffs& c, const equation_tables& tb, const scenarios& s, const Out& out) {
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

// The scalar stages, scenario by scenario (casetab's
// evaluation of a line).
GMPE_LANE void evaluate_scalar(const prepared_coeffs& c, const equation_tables&, const scenarios& s, gm_outputs* o) {
  for (std::size_t i = 0; i < s.n; ++i) {
    const std::int32_t row = s.row[i], mech = s.mechindex[i];
    period_terms pt;
    kv_gm_period_terms(c.rows[row].pc, s.v30[i], row_sigt(c.t, row, mech), pt);
    char code[1] = {mechanism_letter(mech)};
    kv_gm_row_scenario(c.t, row, pt, s.m[i], s.rjb[i], code, o[i]);
  }
}
GMPE_LANE void evaluate_scalar(const prepared_coeffs& c, const equation_tables& tb, const scenarios& s,
                               const destinations& d) {
  for (std::size_t first = 0; first < s.n; first += block) {
    const std::size_t count = s.n - first < block ? s.n - first : block;
    gm_outputs o[block];
    const scenarios part{s.row + first, s.mechindex + first, s.m + first, s.rjb + first, s.v30 + first, count};
    evaluate_scalar(c, tb, part, o);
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
GMPE_LANE void row_line_all(const equation_tables& tb, const row_line& s, float* y_out) {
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
    log_lanes(tb.elem, amp_total, fs);
    for (std::size_t i = 0; i < block; ++i) ln_y[i] = fm[i] + fd[i] + fs[i];
    exp_lanes(tb.elem, ln_y, y);
    for (std::size_t i = 0; i < count; ++i) y_out[first + i] = y[i];
  }
}

GMPE_LANE void row_line_scalar(const equation_tables&, const row_line& s, float* y) {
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

}  // namespace

}  // namespace gmpe::lanes
