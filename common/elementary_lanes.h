#pragma once
// The elementary functions over lanes: exp, log, log10 and pow for a block,
// each lane the bits of the scalar function (common/elementary.h).  The
// arithmetic is the fast path's element kernel (common/elementary_kernels.h)
// with the same error bound and rounding test: a lane that passes its test
// has the scalar fast path's value, which the scalar function would return
// too; a lane that fails (or whose argument is a special case, or may have an
// exact result) is redone by the scalar function after the loop.  Lane
// functions (common/lanes_base.h), instantiated per target in lanes.cpp.
// Internal to the library: not installed.
#include <cstddef>
#include <cstdint>

#include "common/elementary.h"
#include "common/elementary_impl.h"
#include "common/elementary_kernels.h"
#include "common/lanes_base.h"

namespace gmpe::lanes {

namespace {  // (internal linkage, as the kernels')

// The tables of the fast paths laid out one array per column, so that a
// look-up is a gather of doubles: the columns the kernels read (the
// polynomials and constants they read where they are defined).
struct elementary_tables {
  double exp2_hi[64];
  double log_c[128], log_ln_hi[128], log_l2_hi[128], log_l2_lo[128];
};
inline void fill_elementary_tables(elementary_tables& t) {
  for (std::size_t i = 0; i < 64; ++i) t.exp2_hi[i] = elem::exp2_table[i].hi;
  for (std::size_t i = 0; i < 128; ++i) {
    t.log_c[i] = elem::log_table[i].c;
    t.log_ln_hi[i] = elem::log_table[i].ln.hi;
    t.log_l2_hi[i] = elem::log_table[i].l2.hi;
    t.log_l2_lo[i] = elem::log_table[i].l2.lo;
  }
}

// The columns as the kernels read them (common/elementary_kernels.h).
struct lane_columns {
  const elementary_tables& t;
  [[gnu::always_inline]] double exp2_hi(std::int64_t i) const { return t.exp2_hi[i]; }
  [[gnu::always_inline]] double log_c(std::int64_t i) const { return t.log_c[i]; }
  [[gnu::always_inline]] double log_ln_hi(std::int64_t i) const { return t.log_ln_hi[i]; }
  [[gnu::always_inline]] double log_l2_hi(std::int64_t i) const { return t.log_l2_hi[i]; }
  [[gnu::always_inline]] double log_l2_lo(std::int64_t i) const { return t.log_l2_lo[i]; }
};

// e^x: exp_f's fast path.
GMPE_LANE std::size_t exp_lanes(const elementary_tables& tb, const lanes_f& x, lanes_f& out) {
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
GMPE_LANE std::size_t log_lanes(const elementary_tables& tb, const lanes_f& x, lanes_f& out) {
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
GMPE_LANE std::size_t log10_lanes(const elementary_tables& tb, const lanes_f& x, lanes_f& out) {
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
GMPE_LANE std::size_t pow_lanes(const elementary_tables& tb, const lanes_f& x, const lanes_f& y, lanes_f& out) {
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

// The elementary functions over whole blocks (lanes::elementary).
GMPE_LANE std::size_t elementary_all(const elementary_tables& tb, function f, const float* x, const float* y,
                                     float* out, std::size_t n) {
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

// The scalar functions, element by element (the portable target).
GMPE_LANE std::size_t elementary_scalar(const elementary_tables&, function f, const float* x, const float* y, float* out, std::size_t n) {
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
  return n;
}

}  // namespace

}  // namespace gmpe::lanes
