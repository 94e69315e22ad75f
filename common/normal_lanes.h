#pragma once
// The standard normal distribution over lanes: Φc of the elements of one
// piece of normal_sf_d (common/normal_n.h), each with the bits of
// normal_sf_d.  Lane functions (common/lanes_base.h), instantiated per
// target in lanes.cpp.  Internal to the library: not installed.
#include <cstddef>
#include <cstdint>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"
#include "common/lanes_base.h"
#include "common/normal_n.h"

namespace gmpe::lanes {

namespace {  // (internal linkage, as the kernels')

using namespace elem;

// Φc of n <= 1024 elements x of one piece (Top its top) into out, in loops
// over arrays: Horner's rule a coefficient at a time over all the elements
// (so that the elements, not the steps of one, follow each other in the
// pipelines), the polynomial's leading terms and the reduction of the
// exponential, the table of the exponential looked up element by element,
// and the rest, each in vector code but the look-up.  Each element's
// operations are those of normal_sf_d, in its order.
constexpr std::int32_t normal_chunk = normal_sf_batch;
struct normal_scratch {
  double s[normal_chunk], q[normal_chunk], g_hi[normal_chunk], g_lo[normal_chunk], rh[normal_chunk],
      tail[normal_chunk], t_hi[normal_chunk], t_lo[normal_chunk];
  std::int32_t k[normal_chunk];
};

template <std::int32_t Top, bool Fma>
GMPE_LANE void piece_body(const sf_piece& p, const double* __restrict x, double* __restrict out,
                          normal_scratch& w, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double xi = x[i];
    w.s[i] = sf_centred(p, xi < 0.0 ? -xi : xi);
    w.q[i] = p.rest[Top];
  }
  for (std::int32_t j = Top - 1; j >= 0; --j) {
    for (std::int32_t i = 0; i < n; ++i) w.q[i] = eval_rest_step(p, j, w.q[i], w.s[i]);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const double xi = x[i];
    const sf_reduced r = sf_reduce_from_kernel<Fma>(xi < 0.0 ? -xi : xi, eval_lead_kernel<Fma>(p, w.s[i], w.q[i]));
    w.g_hi[i] = r.g.hi;
    w.g_lo[i] = r.g.lo;
    w.rh[i] = r.e.rh;
    w.tail[i] = r.e.tail;
    w.k[i] = r.e.k;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const dd t = exp128_table[w.k[i] & 127];
    w.t_hi[i] = t.hi;
    w.t_lo[i] = t.lo;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    const sf_reduced r{{w.g_hi[i], w.g_lo[i]}, {w.rh[i], w.tail[i], w.k[i]}};
    out[i] = sf_from_parts_kernel(x[i], sf_finish_kernel<Fma>(r, {w.t_hi[i], w.t_lo[i]}));
  }
}

template <std::int32_t Top, bool Fma>
GMPE_LANE void small_body(const sf_piece&, const double* __restrict x, double* __restrict out, normal_scratch&,
                          std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = sf_small_kernel<Top, Fma>(x[i]);
}

// Φc of the n <= normal_sf_batch elements x of class c (normal_sf_class)
// into out: a piece's loops for the piece's top; the exact products by a
// fused multiply-add where Fma (a target that has it).
template <bool Fma>
GMPE_LANE void normal_sf_piece_all(std::int32_t c, const double* x, double* out, std::int32_t n) {
  if (c == normal_sf_done_class) {
    for (std::int32_t i = 0; i < n; ++i) out[i] = normal_sf_d(x[i]);  // NaN, 0 or 1 at once
    return;
  }
  const bool small = c == normal_sf_small_class;
  const sf_piece& p = small ? sf_small : sf_pieces[c];
  normal_scratch w;
  switch (p.top) {
#define GMPE_NORMAL_TOP(T)                     \
  case T:                                      \
    if (small) {                               \
      small_body<T, Fma>(p, x, out, w, n);     \
    } else {                                   \
      piece_body<T, Fma>(p, x, out, w, n);     \
    }                                          \
    return;
    GMPE_NORMAL_TOP(0) GMPE_NORMAL_TOP(1) GMPE_NORMAL_TOP(2) GMPE_NORMAL_TOP(3) GMPE_NORMAL_TOP(4)
    GMPE_NORMAL_TOP(5) GMPE_NORMAL_TOP(6) GMPE_NORMAL_TOP(7) GMPE_NORMAL_TOP(8) GMPE_NORMAL_TOP(9)
    GMPE_NORMAL_TOP(10) GMPE_NORMAL_TOP(11) GMPE_NORMAL_TOP(12) GMPE_NORMAL_TOP(13) GMPE_NORMAL_TOP(14)
    GMPE_NORMAL_TOP(15) GMPE_NORMAL_TOP(16) GMPE_NORMAL_TOP(17) GMPE_NORMAL_TOP(18) GMPE_NORMAL_TOP(19)
    GMPE_NORMAL_TOP(20) GMPE_NORMAL_TOP(21)
#undef GMPE_NORMAL_TOP
    default:
      for (std::int32_t i = 0; i < n; ++i) out[i] = normal_sf_d(x[i]);
      return;
  }
}
static_assert(sf_max_rest == 22, "a case of normal_sf_piece_all for each top");

// normal_sf_d element by element (the portable target; Fma as the lanes
// take it, unused).
template <bool>
GMPE_LANE void normal_sf_piece_scalar(std::int32_t, const double* x, double* out, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = normal_sf_d(x[i]);
}

}  // namespace

}  // namespace gmpe::lanes
