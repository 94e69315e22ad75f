#pragma once
// The elementary functions over lanes: exp, log, log10 and pow for a block,
// each lane the bits of the scalar function (common/elementary.h).  The
// arithmetic is the fast path's element kernels (common/elementary_kernels.h)
// with the same error bound and rounding test: a lane that passes its test
// has the scalar fast path's value, which the scalar function would return
// too; a lane that fails (or whose argument is a special case, or may have an
// exact result) is redone by the scalar function after the loops.  Lane
// functions (common/lanes_base.h), instantiated per target in lanes.cpp.
//
// Each function is a few loops over the block, a stage each: the domain
// (each argument outside it replaced by one inside), the argument reduction,
// then the polynomials and the rounding test, the stages' results kept in
// arrays of the block.  A loop's chain of dependent operations is then short
// enough for the processor to overlap the chains of many lanes; and the
// compiler does not carry a replacement argument's constants into the next
// stage, where they would become selections of 64-bit integers by a mask,
// which the baseline x86-64 instructions lack (the loop would stay scalar
// code there).  Internal to the library: not installed.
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

// The columns as the kernels read them (common/elementary_kernels.h), the
// index widened to 64 bits, as the baseline x86-64 code's element-by-element
// gathers of doubles want it.
struct lane_columns {
  const elementary_tables& t;
  [[gnu::always_inline]] double exp2_hi(std::int32_t i) const { return t.exp2_hi[static_cast<std::int64_t>(i)]; }
  [[gnu::always_inline]] double log_c(std::int32_t i) const { return t.log_c[static_cast<std::int64_t>(i)]; }
  [[gnu::always_inline]] double log_ln_hi(std::int32_t i) const { return t.log_ln_hi[static_cast<std::int64_t>(i)]; }
  [[gnu::always_inline]] double log_l2_hi(std::int32_t i) const { return t.log_l2_hi[static_cast<std::int64_t>(i)]; }
  [[gnu::always_inline]] double log_l2_lo(std::int32_t i) const { return t.log_l2_lo[static_cast<std::int64_t>(i)]; }
};

// e^x: exp_f's fast path.
GMPE_LANE std::size_t exp_lanes(const elementary_tables& tb, const lanes_f& x, lanes_f& out) {
  const lane_columns col{tb};
  lanes_b fail;
  lanes_i k;
  lanes_d r;
  for (std::size_t i = 0; i < block; ++i) {
    const float xi = x[i];
    const bool dom = (xi > elem::exp_x_min) & (xi <= elem::exp_x_max);
    const elem::exp_f_reduced xr = elem::exp_f_reduce(dom ? static_cast<double>(xi) : 0.0);
    k[i] = xr.k;
    r[i] = xr.r;
    fail[i] = !dom;
  }
  for (std::size_t i = 0; i < block; ++i) {
    const elem::candidate c = elem::exp_fast_reduced(col, {k[i], r[i]});
    out[i] = c.lo;
    fail[i] |= c.lo != c.hi;
  }
  return redo_failed(fail, out, [&](std::size_t i) { return exp_f(x[i]); });
}

// The logarithms' arguments reduced, for a finite normal positive x.
struct log_lanes_reduced {
  lanes_i e, i;
  lanes_d r;
  [[gnu::always_inline]] elem::log_reduced operator()(std::size_t k) const { return {e[k], i[k], r[k]}; }
};
GMPE_LANE void log_reduce_lanes(const lane_columns& col, const lanes_f& x, log_lanes_reduced& lr) {
  for (std::size_t k = 0; k < block; ++k) {
    const elem::log_reduced v = elem::log_reduce<true>(col, x[k]);
    lr.e[k] = v.e;
    lr.i[k] = v.i;
    lr.r[k] = v.r;
  }
}

// The logarithms' domain: xs = x for a finite normal positive x, else 1 and
// the lane marked for the scalar function (subnormals too, which the lanes
// leave to it).
GMPE_LANE void log_domain_lanes(const lanes_f& x, lanes_f& xs, lanes_b& fail) {
  for (std::size_t i = 0; i < block; ++i) {
    const float xi = x[i];
    const bool dom = (xi >= 0x1p-126f) & (xi < inf_f);
    xs[i] = dom ? xi : 1.0f;
    fail[i] = !dom;
  }
}

// The natural logarithm (common = false: log_f's fast path, fast_log) or the
// common one (log10_f's fast path), the same steps but the last.
template <bool common>
GMPE_LANE std::size_t log_family_lanes(const elementary_tables& tb, const lanes_f& x, lanes_f& out) {
  const lane_columns col{tb};
  lanes_b fail;
  lanes_f xs;
  log_domain_lanes(x, xs, fail);
  log_lanes_reduced lr;
  log_reduce_lanes(col, xs, lr);
  for (std::size_t i = 0; i < block; ++i) {
    const elem::bounded ln = elem::log_fast(col, lr(i));
    const elem::candidate c = elem::round_test(common ? elem::log10_fast(ln) : ln);
    out[i] = c.lo;
    fail[i] |= c.lo != c.hi;
  }
  return redo_failed(fail, out, [&](std::size_t i) { return common ? log10_f(x[i]) : log_f(x[i]); });
}
GMPE_LANE std::size_t log_lanes(const elementary_tables& tb, const lanes_f& x, lanes_f& out) {
  return log_family_lanes<false>(tb, x, out);
}
GMPE_LANE std::size_t log10_lanes(const elementary_tables& tb, const lanes_f& x, lanes_f& out) {
  return log_family_lanes<true>(tb, x, out);
}

// x^y: 1 for y = 0 or x = 1, else pow_f's fast path for a normal positive x
// and a finite y; the arguments for which pow_f looks for an exact result (x
// a power of 2, or y one of pow_exact's exponents) and those whose result
// overflows or underflows go to pow_f.
GMPE_LANE std::size_t pow_lanes(const elementary_tables& tb, const lanes_f& x, const lanes_f& y, lanes_f& out) {
  const lane_columns col{tb};
  lanes_b fail, one;
  lanes_f xs, ys;
  for (std::size_t i = 0; i < block; ++i) {
    const float xi = x[i], yi = y[i];
    one[i] = (yi == 0.0f) | (xi == 1.0f);
    const bool power_of_2 = (bits_f(xi) & 0x7fffffu) == 0;
    const bool exact_range = elem::pow_exact_range(yi), exact_step = elem::pow_exact_step(yi);
    const bool dom = (!one[i]) & (xi >= 0x1p-126f) & (xi < inf_f) & (yi > -inf_f) & (yi < inf_f) & (!power_of_2) &
                     (!(exact_range & exact_step));
    xs[i] = dom ? xi : 1.5f;
    ys[i] = dom ? yi : 1.0f;
    fail[i] = (!one[i]) & (!dom);
  }
  log_lanes_reduced lr;
  log_reduce_lanes(col, xs, lr);  // (xs normal)
  lanes_d t, err;
  for (std::size_t i = 0; i < block; ++i) {
    const elem::pow_exponent pe = elem::pow_log2(col, lr(i), static_cast<double>(ys[i]));
    const bool in_range = (pe.t <= elem::pow_t_max) & (pe.t >= elem::pow_t_min);
    t[i] = in_range ? pe.t : 0.0;
    err[i] = pe.err;
    fail[i] |= (!one[i]) & (!in_range);
  }
  for (std::size_t i = 0; i < block; ++i) {
    const elem::candidate c = elem::pow_exp2(col, t[i], err[i]);
    out[i] = one[i] ? 1.0f : c.lo;
    fail[i] |= (!one[i]) & (c.lo != c.hi);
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
