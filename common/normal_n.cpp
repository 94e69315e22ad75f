// Φc over arrays (common/normal_n.h).
#include "common/normal_n.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/hazard_math.h"
#include "common/hazard_math_impl.h"

namespace gmpe {

namespace {

using namespace elem;

// Φc of n <= 1024 elements x of one piece (Top its top) into out, in loops
// over arrays: Horner's rule a coefficient at a time over all the elements
// (so that the elements, not the steps of one, follow each other in the
// pipelines), the polynomial's leading terms and the reduction of the
// exponential, the table of the exponential looked up element by element,
// and the rest, each in vector code but the look-up.  Each element's
// operations are those of normal_sf_d, in its order.
constexpr std::int32_t chunk = 1024;
struct scratch {
  double s[chunk], q[chunk], g_hi[chunk], g_lo[chunk], rh[chunk], tail[chunk], t_hi[chunk], t_lo[chunk];
  std::int32_t k[chunk];
};
using piece_loop = void (*)(const sf_piece& p, const double* x, double* out, scratch& w, std::int32_t n);

template <std::int32_t Top>
GMPE_KERNEL void piece_body(const sf_piece& p, const double* __restrict x, double* __restrict out, scratch& w,
                            std::int32_t n) {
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
    const sf_reduced r = sf_reduce_from_kernel(xi < 0.0 ? -xi : xi, eval_lead_kernel(p, w.s[i], w.q[i]));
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
    out[i] = sf_from_parts_kernel(x[i], sf_finish_kernel(r, {w.t_hi[i], w.t_lo[i]}));
  }
}

template <std::int32_t Top>
GMPE_KERNEL void small_body(const sf_piece&, const double* __restrict x, double* __restrict out, scratch&,
                            std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) out[i] = sf_small_kernel<Top>(x[i]);
}

#define GMPE_NORMAL_LOOPS(suffix, ...)                                                               \
  template <std::int32_t Top>                                                                       \
  __VA_ARGS__ void piece_##suffix(const sf_piece& p, const double* x, double* out, scratch& w,     \
                                  std::int32_t n) {                                                 \
    piece_body<Top>(p, x, out, w, n);                                                               \
  }                                                                                                 \
  template <std::int32_t Top>                                                                       \
  __VA_ARGS__ void small_##suffix(const sf_piece& p, const double* x, double* out, scratch& w,     \
                                  std::int32_t n) {                                                 \
    small_body<Top>(p, x, out, w, n);                                                               \
  }                                                                                                 \
  template <std::size_t... I>                                                                       \
  constexpr loop_table table_##suffix(std::index_sequence<I...>) {                                  \
    return {{&piece_##suffix<static_cast<std::int32_t>(I)>...},                                     \
            {&small_##suffix<static_cast<std::int32_t>(I)>...}};                                    \
  }

// The loops of one target, by a piece's top.
struct loop_table {
  piece_loop piece[sf_max_rest];
  piece_loop small[sf_max_rest];
};

// Each loop is flattened: the pairs' operations (common/elementary_impl.h)
// are inlined into it, compiled for its target, as the kernels are.
GMPE_NORMAL_LOOPS(vector, [[gnu::flatten]])
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GMPE_NORMAL_X86 1
GMPE_NORMAL_LOOPS(avx2, [[gnu::flatten, gnu::target("avx2")]])
GMPE_NORMAL_LOOPS(avx512, [[gnu::flatten, gnu::target("avx512f,avx512dq,avx512vl,avx512bw")]])
#endif

constexpr auto tops = std::make_index_sequence<sf_max_rest>{};
constexpr loop_table loops_vector = table_vector(tops);
#ifdef GMPE_NORMAL_X86
constexpr loop_table loops_avx2 = table_avx2(tops);
constexpr loop_table loops_avx512 = table_avx512(tops);
#endif

struct choice {
  const loop_table* loops;  // none for portable: normal_sf_d element by element
  const char* name;
};

// The widest target the processor has (vector: the loops compiled for the
// build's baseline), or the one GMPE_SIMD names when it has it.
choice choose() {
  choice chosen{&loops_vector, "vector"};
  const char* v = std::getenv("GMPE_SIMD");
  const bool named = v != nullptr && *v != '\0';
#ifdef GMPE_NORMAL_X86
  __builtin_cpu_init();
  const bool has_avx2 = __builtin_cpu_supports("avx2");
  const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
  if (has_avx512) {
    chosen = {&loops_avx512, "avx512"};
  } else if (has_avx2) {
    chosen = {&loops_avx2, "avx2"};
  }
  if (named && std::strcmp(v, "avx2") == 0 && has_avx2) chosen = {&loops_avx2, "avx2"};
  if (named && std::strcmp(v, "avx512") == 0 && has_avx512) chosen = {&loops_avx512, "avx512"};
#endif
  if (named && std::strcmp(v, "vector") == 0) chosen = {&loops_vector, "vector"};
  if (named && std::strcmp(v, "portable") == 0) chosen = {nullptr, "portable"};
  return chosen;
}

const choice& in_use() {
  static const choice c = choose();
  return c;
}

constexpr std::int32_t small_class = 16, done_class = 17;
static_assert(normal_sf_classes == done_class + 1);

}  // namespace

const char* normal_n_target() { return in_use().name; }

void normal_sf_of_class(std::int32_t c, std::span<const double> x, std::span<double> out) {
  const auto n = static_cast<std::int32_t>(x.size());
  const loop_table* in = in_use().loops;
  if (c == done_class || in == nullptr) {
    for (std::int32_t i = 0; i < n; ++i) out[i] = normal_sf_d(x[i]);  // NaN, 0 or 1 at once; or portable
    return;
  }
  const loop_table& loops = *in;
  const sf_piece& p = c == small_class ? sf_small : sf_pieces[c];
  scratch w;
  (c == small_class ? loops.small : loops.piece)[p.top](p, x.data(), out.data(), w, n);
}

void normal_sf_n(std::span<const double> x, std::span<double> out) {
  if (x.size() != out.size()) throw std::invalid_argument("normal_sf_n: x and out of different sizes");
  std::int32_t cls[chunk], at[chunk];
  double xs[chunk], ys[chunk];
  for (std::size_t base = 0; base < x.size(); base += chunk) {
    const auto m = static_cast<std::int32_t>(std::min<std::size_t>(chunk, x.size() - base));
    for (std::int32_t i = 0; i < m; ++i) cls[i] = normal_sf_class(x[base + i]);
    // The elements by class, in four interleaved sequences (element i in
    // sequence i mod 4), so that consecutive elements of one class do not
    // wait for each other's count.
    std::int32_t tally[4][normal_sf_classes] = {};
    for (std::int32_t i = 0; i < m; ++i) ++tally[i & 3][cls[i]];
    std::int32_t start[normal_sf_classes + 1], next[4][normal_sf_classes];
    std::int32_t s = 0;
    for (std::int32_t c = 0; c < normal_sf_classes; ++c) {
      start[c] = s;
      for (std::int32_t q = 0; q < 4; ++q) {
        next[q][c] = s;
        s += tally[q][c];
      }
    }
    start[normal_sf_classes] = s;
    for (std::int32_t i = 0; i < m; ++i) {
      const std::int32_t j = next[i & 3][cls[i]]++;
      at[j] = i;
      xs[j] = x[base + i];
    }
    for (std::int32_t c = 0; c < normal_sf_classes; ++c) {
      const std::int32_t k = start[c], count = start[c + 1] - k;
      if (count > 0) normal_sf_of_class(c, {xs + k, static_cast<std::size_t>(count)}, {ys + k, static_cast<std::size_t>(count)});
    }
    for (std::int32_t j = 0; j < m; ++j) out[base + at[j]] = ys[j];
  }
}

}  // namespace gmpe
