/*
 * Computes the median motion of a magnitude, distance, mechanism and site velocity as the
 * exponential of a magnitude term, a distance term and a site term, each a natural logarithm. The
 * motion on reference rock comes first, because the nonlinear part of the site term depends on it.
 * Results pass between stages only in structs the caller holds, so a loop can build the period or
 * distance part once and reuse it. The period's constants must precede its terms, and those, the
 * reference motion and the distance terms must precede the final sum. The row functions at the end
 * run the same stages with coefficients from a table row.
 */
#include "kv_gm_sub4y.h"

#include <cmath>
#include <string>

#include "common/elementary.h"
#include "common/fatal.h"
#include "common/site_amp.h"
#include "common/text.h"
#include "coeffs/coeffs.h"
#include "coeffs/prepared.h"
#include "kv_gm_kernels.h"

namespace gmpe {

// Gives 0 for an empty, blank or unknown code, so callers must test for 0 before using the result
// as an index. Only trailing blanks are dropped: "s  " gives the strike-slip index, while " S" and
// "SS" give 0.
std::int32_t mechanism_index(std::span<const char> mech) {
  std::size_t n = mech.size();
  while (n > 0 && mech[n - 1] == ' ') --n;
  if (n != 1) return 0;
  switch (mech[0]) {
    case 'U': case 'u': return mech_unspecified;
    case 'S': case 's': return mech_strike_slip;
    case 'N': case 'n': return mech_normal;
    case 'R': case 'r': return mech_reverse;
    default: return 0;
  }
}

// mechindex must be 1 to 4; it is not checked here, so the 0 of mechanism_index must not reach
// this lookup.
char mechanism_letter(std::int32_t mechindex) {
  constexpr char letters[n_mechanisms] = {'U', 'S', 'N', 'R'};
  return letters[mechindex - 1];
}

// Same precondition as mechanism_letter. The view refers to a string literal, so it stays valid
// after the call.
std::string_view mechanism_name(std::int32_t mechindex) {
  constexpr std::string_view names[n_mechanisms] = {"unspecified", "strike-slip", "normal", "reverse"};
  return names[mechindex - 1];
}

// Shows only the first character of the code, or a blank when the span is empty, where mech[0]
// could not be read.
void stop_on_mechanism(std::span<const char> mech) {
  std::string msg = " mech = ";
  msg += mech.empty() ? ' ' : mech[0];
  msg += " not a valid value; QUITTING";
  stop_run(msg, exit_stop);
}

namespace {

// 1 to 4 for "U", "S", "N", "R" (trailing blanks ignored, upper-cased in
// place); stops on anything else.
std::int32_t decode_mech(std::span<char> mech) {
  // This writes to the caller's buffer, so mech cannot refer to a literal or to text shared
  // between threads.
  upstr(mech);
  const std::int32_t index = mechanism_index(mech);
  if (index == 0) stop_on_mechanism(mech);
  return index;
}

// Magnitude-and-mechanism term (kv_gm_kernels.h), for the reference set and the period set.
float magnitude_term(std::int32_t mechindex, const float& m, const e_coeffs& e, const float& amh) {
  // The first four entries of e belong to the mechanisms and the next four to the magnitude
  // polynomial. For 'N', mechindex 3 picks e[2].
  return kernels::magnitude_term(mechindex, m, e[static_cast<std::size_t>(mechindex - 1)], e[4], e[5], e[6], e[7],
                                 amh);
}

// The distance term from L = ln(r / rref) and dr = r - rref (kv_gm_kernels.h).
float distance_term(const float& l, const float& dr, const float& m, const c_coeffs& c,
                    const float& amref) {
  return kernels::distance_term(l, dr, m, c[0], c[1], c[2], c[3], amref);
}
// Forms L and dr on the spot for the reference set; the period's set gets them ready-made from
// kv_gm_distance through the overload above.
float distance_term(const float& r, const float& m, const c_coeffs& c, const float& amref,
                    const float& rref) {
  return distance_term(log_f(r / rref), r - rref, m, c, amref);
}

// The site term at the period for the reference-rock shaking pga4nl: the
// linear factor times the nonlinear factor (the 'Y' setting of the site term).
void site_term(const period_terms& pt, const float& pga4nl, float& bnl, float& amp_lin, float& amp_nl,
               float& amp_total, float& fs_gmpe) {
  amp_lin = pt.amp_lin;
  bnl = pt.nl.bnl;
  // The stored values hold for any shaking up to and including a1. With a1 = 0.03, a pga4nl of
  // 0.01 or 0.03 returns here, and 0.04 goes on to the full factor.
  if (pt.low_ready && pga4nl <= pt.a1) {
    amp_nl = pt.amp_nl_low;
    amp_total = pt.amp_total_low;
    fs_gmpe = pt.fs_low;
    return;
  }
  amp_nl = site_amp_nonlinear_factor(pt.nl, pga4nl, pt.a1, pt.pga_low, pt.a2);
  amp_total = amp_lin * amp_nl;
  fs_gmpe = log_f(amp_total);
}

}  // namespace

void kv_gm_period_constants(const float& per, const float& v30ref, const float& a1,
                            const float& pga_low, const float& a2, period_constants& pc) {
  pc.v30ref = v30ref;
  pc.a1 = a1;
  pc.pga_low = pga_low;
  pc.a2 = a2;
  pc.bv = linear_table_slope(per);  // linear model 2: the built-in table of slopes
  nonlin_b_row(per, pc.b1, pc.b2);
  // With a1 == a2 kv_gm_period_terms never reads these two, but the block code in kv_gm_lanes.h
  // loads them for every lane, so they need a defined value.
  pc.dx = pc.ln_a2_low = 0.0f;
  if (a1 != a2) {
    pc.dx = log_f(a2 / a1);
    pc.ln_a2_low = log_f(a2 / pga_low);
  }
}

void kv_gm_period_terms(const period_constants& pc, const float& v30, const float& sigt_gmpe,
                        period_terms& pt) {
  constexpr std::int32_t imodel_nl = 3;
  pt.a1 = pc.a1;
  pt.pga_low = pc.pga_low;
  pt.a2 = pc.a2;
  pt.amp_lin = linear_table_factor(v30, pc.v30ref, pc.bv);
  float bnl, v1_per, v2_per;
  // v1_per and v2_per are outputs the call requires; nothing here uses them afterwards.
  nonlin_b_slope(imodel_nl, v30, pc.b1, pc.b2, bnl, v1_per, v2_per);
  if (pc.a1 == pc.a2) {
    pt.nl = {bnl, 0.0f, 0.0f, 0.0f, 0.0f};  // no smoothing
  } else {
    site_amp_nonlinear_smoothing(bnl, pc.dx, pc.ln_a2_low, pt.nl);
  }
  pt.expsiglny = exp_f(sigt_gmpe);
  // Must be cleared on each call: a pt reused for another velocity would otherwise still offer
  // site_term the low-shaking values of the previous one.
  pt.low_ready = false;
  pt.amp_nl_low = pt.amp_total_low = pt.fs_low = 0.0f;
}

// Call it after kv_gm_period_terms, and again whenever pt is refilled, since it builds on amp_lin
// and the smoothing terms.
void kv_gm_period_low_shaking(period_terms& pt) {
  if (pt.a1 == pt.a2) return;  // no smoothing: the factor follows pga4nl down to pga_low
  // Evaluated at a1 itself: the factor is constant below that level, so one value serves the whole
  // range.
  pt.amp_nl_low = site_amp_nonlinear_factor(pt.nl, pt.a1, pt.a1, pt.pga_low, pt.a2);
  pt.amp_total_low = pt.amp_lin * pt.amp_nl_low;
  pt.fs_low = log_f(pt.amp_total_low);
  pt.low_ready = true;
}

void kv_gm_reference(const float& m, const float& rjb, std::span<char> mech, const e_coeffs& e_pga4nl,
                     const float& amh_pga4nl, const c_coeffs& c_pga4nl, const float& amref_pga4nl,
                     const float& rref_pga4nl, const float& h_pga4nl, reference_motion& rm) {
  // Reference rock, with the peak-acceleration set and no site term.
  rm.r = std::sqrt(rjb * rjb + h_pga4nl * h_pga4nl);
  // Decoding has to come before magnitude_term, which indexes the coefficients with mechindex - 1.
  const std::int32_t mechindex = decode_mech(mech);
  rm.mechindex = mechindex;
  rm.fm_pga4nl = magnitude_term(mechindex, m, e_pga4nl, amh_pga4nl);
  rm.fd_pga4nl = distance_term(rm.r, m, c_pga4nl, amref_pga4nl, rref_pga4nl);
  rm.fs_pga4nl = log_f(kernels::reference_amp_total);
  // Float addition depends on its order. The lanes sum fm, fd and fs in this same order, and a
  // regrouping here would break their bitwise agreement.
  const float alny = rm.fm_pga4nl + rm.fd_pga4nl + rm.fs_pga4nl;
  rm.pga4nl = exp_f(alny);
}

// For rjb = 3, h = 4 and rref = 1, r is 5, l is ln 5 (about 1.609) and dr is 4. At rjb = 0, r
// falls to the size of h, so a nonzero h keeps the logarithm finite.
void kv_gm_distance(const float& rjb, const float& rref_gmpe, const float& h_gmpe, distance_terms& dt) {
  dt.r = std::sqrt(rjb * rjb + h_gmpe * h_gmpe);
  dt.l = log_f(dt.r / rref_gmpe);
  dt.dr = dt.r - rref_gmpe;
}

// Reads only pga4nl and mechindex from rm, and only l and dr from dt. row_line_scalar relies on
// this: it fills just those fields and leaves the others zero, so using another one here would
// change its results.
void kv_gm_at_distance(const period_terms& pt, const reference_motion& rm, const distance_terms& dt,
                       const float& m, float& y, float& expsiglny, const e_coeffs& e_gmpe,
                       const float& amh_gmpe, const c_coeffs& c_gmpe, const float& amref_gmpe,
                       float& bnl, float& amp_lin, float& amp_nl, float& amp_total, float& fm_gmpe,
                       float& fd_gmpe, float& fs_gmpe) {
  // The requested period, with the site term driven by pga4nl.
  fm_gmpe = magnitude_term(rm.mechindex, m, e_gmpe, amh_gmpe);
  fd_gmpe = distance_term(dt.l, dt.dr, m, c_gmpe, amref_gmpe);
  site_term(pt, rm.pga4nl, bnl, amp_lin, amp_nl, amp_total, fs_gmpe);
  const float alny = fm_gmpe + fd_gmpe + fs_gmpe;
  y = exp_f(alny);
  expsiglny = pt.expsiglny;
}

void kv_gm_sub4y(const float& per, const float& m, const float& rjb, float& r,
                 std::span<char> mech, const float& v30, float& y, float& expsiglny,
                 const e_coeffs& e_gmpe, const float& amh_gmpe, const c_coeffs& c_gmpe,
                 const float& amref_gmpe, const float& rref_gmpe, const float& h_gmpe,
                 const float& v30ref, const float& a1, const float& pga_low, const float& a2,
                 const float& sigt_gmpe, const e_coeffs& e_pga4nl, const float& amh_pga4nl,
                 const c_coeffs& c_pga4nl, const float& amref_pga4nl, const float& rref_pga4nl,
                 const float& h_pga4nl, float& pga4nl, float& fm_pga4nl, float& fd_pga4nl,
                 float& fs_pga4nl, float& bnl, float& amp_lin, float& amp_nl, float& amp_total,
                 float& fm_gmpe, float& fd_gmpe, float& fs_gmpe) {
  // The stages, in order.
  period_constants pc;
  kv_gm_period_constants(per, v30ref, a1, pga_low, a2, pc);
  period_terms pt;
  // low_ready stays false on this path, so site_term works out the full factor at the scenario's
  // own shaking.
  kv_gm_period_terms(pc, v30, sigt_gmpe, pt);
  reference_motion rm;
  kv_gm_reference(m, rjb, mech, e_pga4nl, amh_pga4nl, c_pga4nl, amref_pga4nl, rref_pga4nl, h_pga4nl, rm);
  pga4nl = rm.pga4nl;
  fm_pga4nl = rm.fm_pga4nl;
  fd_pga4nl = rm.fd_pga4nl;
  fs_pga4nl = rm.fs_pga4nl;
  distance_terms dt;
  kv_gm_distance(rjb, rref_gmpe, h_gmpe, dt);
  r = dt.r;
  kv_gm_at_distance(pt, rm, dt, m, y, expsiglny, e_gmpe, amh_gmpe, c_gmpe, amref_gmpe, bnl, amp_lin, amp_nl,
                    amp_total, fm_gmpe, fd_gmpe, fs_gmpe);
}

// The equation for rows of the coefficient table (coeffs/prepared.h): each
// stage above with the coefficients of a row, beside the stages themselves.

namespace {

// What a row adds to the equation's outputs: ln y before its exponential, as
// kv_gm_at_distance sums it, and the standard deviations: sigt, the total
// one the equation took, and the row's between- and within-event ones.
void row_additions(const gmpe_coeffs& t, std::int32_t index_per, std::int32_t mechindex, const float& sigt,
                   gm_outputs& o) {
  // Repeats the sum of kv_gm_at_distance in the same order, so y is the exponential of exactly
  // this value. Terms of 1.0, -2.0 and 0.5 give ln_y = -0.5.
  o.ln_y = o.fm_gmpe + o.fd_gmpe + o.fs_gmpe;
  o.sigma = sigt;
  // The between-event deviation depends on whether the mechanism is specified; the within-event
  // one below is a single value per row.
  o.tau = row_sig2(t, index_per, mechindex);
  o.phi = t.sig1_gmpe[index_per];
}

}  // namespace

// per and sigt come from the caller and are not looked up. per selects only the site slopes while
// index_per selects everything else, so the two must describe the same period, and sigt must suit
// the mechanism.
void kv_gm_row(const gmpe_coeffs& t, std::int32_t index_per, const float& per, const float& m,
               const float& rjb, std::span<char> mech, const float& v30, const float& sigt,
               gm_outputs& o) {
  const std::int32_t i = index_per;
  kv_gm_sub4y(per, m, rjb, o.r, mech, v30, o.y, o.expsiglny, t.e_gmpe[i], t.amh_gmpe[i], t.c_gmpe[i],
              t.amref_gmpe[i], t.rref_gmpe[i], t.h_gmpe[i], t.vref[i], t.a1[i], t.pga_low[i], t.a2[i],
              sigt, t.e_pga4nl, t.amh_pga4nl, t.c_pga4nl, t.amref_pga4nl, t.rref_pga4nl, t.h_pga4nl,
              o.pga4nl, o.fm_pga4nl, o.fd_pga4nl, o.fs_pga4nl, o.bnl, o.amp_lin, o.amp_nl, o.amp_total,
              o.fm_gmpe, o.fd_gmpe, o.fs_gmpe);
  // mech has been through decode_mech by now, so decoding it again gives the same valid index.
  row_additions(t, i, mechanism_index(mech), sigt, o);
}

void kv_gm_row_constants(const gmpe_coeffs& t, std::int32_t index_per, period_constants& pc) {
  const std::int32_t i = index_per;
  kv_gm_period_constants(t.per_gmpe[i], t.vref[i], t.a1[i], t.pga_low[i], t.a2[i], pc);
}

// Takes no row index: the table holds one reference set, so the result can be shared by all
// periods.
void kv_gm_row_reference(const gmpe_coeffs& t, const float& m, const float& rjb, std::span<char> mech,
                         reference_motion& rm) {
  kv_gm_reference(m, rjb, mech, t.e_pga4nl, t.amh_pga4nl, t.c_pga4nl, t.amref_pga4nl, t.rref_pga4nl,
                  t.h_pga4nl, rm);
}

void kv_gm_row_distance(const gmpe_coeffs& t, std::int32_t index_per, const float& rjb, distance_terms& dt) {
  kv_gm_distance(rjb, t.rref_gmpe[index_per], t.h_gmpe[index_per], dt);
}

// pt and dt must have been built for this same row. sigma is looked up here from the decoded
// mechanism, whereas expsiglny was fixed when pt was made; they agree only if pt took the sigt of
// that mechanism, specified or unspecified.
void kv_gm_row_at_distance(const gmpe_coeffs& t, std::int32_t index_per, const period_terms& pt,
                           const reference_motion& rm, const distance_terms& dt, const float& m,
                           gm_outputs& o) {
  const std::int32_t i = index_per;
  o.r = dt.r;
  o.pga4nl = rm.pga4nl;
  o.fm_pga4nl = rm.fm_pga4nl;
  o.fd_pga4nl = rm.fd_pga4nl;
  o.fs_pga4nl = rm.fs_pga4nl;
  kv_gm_at_distance(pt, rm, dt, m, o.y, o.expsiglny, t.e_gmpe[i], t.amh_gmpe[i], t.c_gmpe[i],
                    t.amref_gmpe[i], o.bnl, o.amp_lin, o.amp_nl, o.amp_total, o.fm_gmpe, o.fd_gmpe,
                    o.fs_gmpe);
  row_additions(t, i, rm.mechindex, row_sigt(t, i, rm.mechindex), o);
}

// The caller prepares pt for the row and velocity, and may reuse it over many magnitudes and
// distances. mech needs a writable buffer, as evaluate_scalar provides with its one-letter array.
void kv_gm_row_scenario(const gmpe_coeffs& t, std::int32_t index_per, const period_terms& pt,
                        const float& m, const float& rjb, std::span<char> mech, gm_outputs& o) {
  reference_motion rm;
  kv_gm_row_reference(t, m, rjb, mech, rm);
  distance_terms dt;
  kv_gm_row_distance(t, index_per, rjb, dt);
  kv_gm_row_at_distance(t, index_per, pt, rm, dt, m, o);
}

}  // namespace gmpe
