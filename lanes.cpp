// The targets of the lanes, and the one table of their entry points
// (lanes.h).
//
// Each module keeps its lane functions beside it: common/elementary_lanes.h
// (exp, log, log10, pow), common/fields_lanes.h (the number fields),
// common/normal_lanes.h (the normal distribution of the hazard curves),
// hazard_lanes.h (their terms), geo/distance_lanes.h (the distances from
// ruptures to sites) and kv_gm_lanes.h (the equation and a sweep's line).
// They are kernels (common/lanes_base.h): here each target inlines them into
// a set of entry points compiled for it (GMPE_LANE_TARGET, with the
// compiler's target attributes), and target_table holds each set, chosen
// once through the target in use.  Every lane gives the bits of the scalar
// code because the lane functions are the scalar code's element kernels, the
// same operations in the same order, whatever the width the compiler picks.
//
// The targets:
//   portable  the scalar code, element by element (scenario by scenario);
//   vector    the lane code for the build's baseline instruction set, which
//             the compiler turns into vector code where the baseline has
//             vector instructions (SSE2 on x86-64 and i686, Advanced SIMD on
//             aarch64); on every processor;
//   avx2, avx512   x86-64's wider sets, where the processor has them.
// A new target is one GMPE_LANE_TARGET line and one row of target_table.
//
// Nothing compiled for a wider target is shared with baseline code: the lane
// functions are static and always inlined, and the only calls out of a
// target's entry points are to the scalar functions (compiled for the
// baseline) for the lanes the fast paths leave.
#include "lanes.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>

#include "common/elementary_lanes.h"
#include "common/fatal.h"
#include "common/fields_lanes.h"
#include "common/normal_lanes.h"
#include "geo/distance_lanes.h"
#include "hazard_lanes.h"
#include "kv_gm_lanes.h"

// The targets of the lanes wider than the baseline are x86-64's.
#if defined(__x86_64__)
#define GMPE_HAVE_X86_LANES 1
#endif

namespace gmpe::lanes {

namespace {

// The tables every target reads, made once.
struct lane_tables {
  equation_tables eq;
  field_tables fields;
};
const lane_tables& tables() {
  static const lane_tables tb = [] {
    lane_tables t{};
    fill_equation_tables(t.eq);
    fill_field_tables(t.fields);
    return t;
  }();
  return tb;
}

// A target's entry points (the functions of lanes.h, with the tables), and
// whether the processor runs it.
struct target_entries {
  bool (*processor_has)();
  void (*evaluate)(const prepared_coeffs&, const lane_tables&, const scenarios&, gm_outputs*);
  void (*evaluate_to)(const prepared_coeffs&, const lane_tables&, const scenarios&, const destinations&);
  void (*at_distance)(const lane_tables&, const row_line&, float*);
  std::size_t (*elementary)(const lane_tables&, function, const float*, const float*, float*, std::size_t);
  void (*sci_fields)(const lane_tables&, const float*, std::size_t, char*, std::size_t);
  void (*fixed_fields)(const lane_tables&, int, int, const float*, std::size_t, char*, std::size_t);
  void (*normal_sf_piece)(std::int32_t, const double*, double*, std::int32_t);
  void (*hazard_terms)(std::int32_t, const exceedance&, const double*, const double*, double*, std::int32_t);
  void (*rjb_tile_f32)(const geo::prepared_rupture*, const std::uint8_t*, std::size_t, const double*, const double*,
                       const double*, std::size_t, float*, std::size_t);
  void (*rjb_tile_f64)(const geo::prepared_rupture*, const std::uint8_t*, std::size_t, const double*, const double*,
                       const double*, std::size_t, double*, std::size_t);
};

// The entry points of target `name`, compiled with `attributes`, from the
// lane functions whose names end in `kind` (_all: the lanes; _scalar: the
// scalar code); has() says whether the processor runs it; fma, whether the
// lanes' exact products of doubles take its fused multiply-add (the same
// pairs, common/elementary_impl.h).
#define GMPE_LANE_TARGET(name, attributes, kind, has, fma)                                                      \
  attributes void evaluate_##name(const prepared_coeffs& c, const lane_tables& tb, const scenarios& s,          \
                                  gm_outputs* o) {                                                             \
    evaluate_##kind(c, tb.eq, s, o);                                                                           \
  }                                                                                                            \
  attributes void evaluate_to_##name(const prepared_coeffs& c, const lane_tables& tb, const scenarios& s,       \
                                     const destinations& d) {                                                  \
    evaluate_##kind(c, tb.eq, s, d);                                                                           \
  }                                                                                                            \
  attributes void at_distance_##name(const lane_tables& tb, const row_line& s, float* y) {                      \
    row_line_##kind(tb.eq, s, y);                                                                              \
  }                                                                                                            \
  attributes std::size_t elementary_##name(const lane_tables& tb, function f, const float* x, const float* y,   \
                                           float* out, std::size_t n) {                                        \
    return elementary_##kind(tb.eq.elem, f, x, y, out, n);                                                     \
  }                                                                                                            \
  attributes void sci_fields_##name(const lane_tables& tb, const float* v, std::size_t n, char* out,            \
                                    std::size_t stride) {                                                      \
    sci_fields_##kind(tb.fields, v, n, out, stride);                                                           \
  }                                                                                                            \
  attributes void fixed_fields_##name(const lane_tables& tb, int w, int d, const float* v, std::size_t n,       \
                                      char* out, std::size_t stride) {                                         \
    fixed_fields_##kind(tb.fields, w, d, v, n, out, stride);                                                   \
  }                                                                                                            \
  /* (flatten: the pairs of doubles' operations inlined too, compiled for the target) */                      \
  attributes [[gnu::flatten]] void normal_sf_piece_##name(std::int32_t c, const double* x, double* out,         \
                                                          std::int32_t n) {                                    \
    normal_sf_piece_##kind<fma>(c, x, out, n);                                                                 \
  }                                                                                                            \
  /* (Φc through the target's own entry point) */                                                              \
  attributes void hazard_terms_##name(std::int32_t c, const exceedance& p, const double* eps, const double* rate, \
                                      double* out, std::int32_t n) {                                            \
    hazard_terms_of(c, p, eps, rate, out, n, &normal_sf_piece_##name);                                         \
  }                                                                                                            \
  attributes [[gnu::flatten]] void rjb_tile_f32_##name(const geo::prepared_rupture* q, const std::uint8_t* in,  \
                                                       std::size_t nq, const double* x, const double* y,      \
                                                       const double* z, std::size_t n, float* out,            \
                                                       std::size_t stride) {                                  \
    rjb_tile_##kind<float>(q, in, nq, x, y, z, n, out, stride);                                                \
  }                                                                                                            \
  attributes [[gnu::flatten]] void rjb_tile_f64_##name(const geo::prepared_rupture* q, const std::uint8_t* in,  \
                                                       std::size_t nq, const double* x, const double* y,      \
                                                       const double* z, std::size_t n, double* out,           \
                                                       std::size_t stride) {                                  \
    rjb_tile_##kind<double>(q, in, nq, x, y, z, n, out, stride);                                               \
  }                                                                                                            \
  constexpr target_entries entries_##name{has,                    &evaluate_##name,      &evaluate_to_##name,   \
                                          &at_distance_##name,    &elementary_##name,    &sci_fields_##name,    \
                                          &fixed_fields_##name,   &normal_sf_piece_##name, &hazard_terms_##name, \
                                          &rjb_tile_f32_##name,   &rjb_tile_f64_##name};

bool always() { return true; }

// (gnu::noipa: each target's entry points stay functions of their own, which
// no interprocedural pass merges with or specialises into another's.)
#if defined(__clang__)
#define GMPE_BASELINE
#else
#define GMPE_BASELINE [[gnu::noipa]]
#endif

GMPE_LANE_TARGET(portable, GMPE_BASELINE, scalar, &always, false)
GMPE_LANE_TARGET(vector, GMPE_BASELINE, all, &always, false)

#ifdef GMPE_HAVE_X86_LANES
#if defined(__clang__)
#define GMPE_AVX2 [[gnu::target("avx2,fma")]]
#define GMPE_AVX512 [[gnu::target("avx512f,avx512dq,avx512vl,avx512bw,fma")]]
#else
#define GMPE_AVX2 [[gnu::target("avx2,fma"), gnu::noipa]]
#define GMPE_AVX512 [[gnu::target("avx512f,avx512dq,avx512vl,avx512bw,fma"), gnu::noipa]]
#endif

// The processor's features as the compiler's run-time checks see them (they
// include the operating system's saving of the vector registers).
bool has_avx2() {
  __builtin_cpu_init();  // a no-op once the C runtime's constructors have run; needed before them
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("fma");
}

GMPE_LANE_TARGET(avx2, GMPE_AVX2, all, &has_avx2, true)
GMPE_LANE_TARGET(avx512, GMPE_AVX512, all, &has_avx512, true)
#endif

// The entry points of each target (in the order of enum target), or nullptr
// where this build has no such target.
constexpr std::array<const target_entries*, std::size(all_targets)> target_table = {
    &entries_portable,
    &entries_vector,
#ifdef GMPE_HAVE_X86_LANES
    &entries_avx2,
    &entries_avx512,
#else
    nullptr,
    nullptr,
#endif
};

const target_entries* entries_of(target k) { return target_table[static_cast<std::size_t>(k)]; }

bool processor_has(target k) {
  const target_entries* e = entries_of(k);
  return e != nullptr && e->processor_has();
}

// The widest target the processor has.
target widest_target() {
  for (std::size_t i = std::size(all_targets); i-- > 0;) {
    if (processor_has(all_targets[i])) return all_targets[i];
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

// The entry points of the target in use.
const target_entries& in_use() { return *entries_of(choice().k.load(std::memory_order_relaxed)); }
// Those of target k, or the portable target's when the processor lacks k.
const target_entries& entries_or_portable(target k) { return *entries_of(processor_has(k) ? k : target::portable); }

}  // namespace

std::string_view target_name(target k) {
  switch (k) {
    case target::portable:
      return "portable";
    case target::vector:
      return "vector";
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
    stop_run(" error: GMPE_SIMD=" + quote_input(c.setting) + " is not a target (avx512, avx2, vector, portable)",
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

void evaluate(const prepared_coeffs& c, const scenarios& s, gm_outputs* o) { in_use().evaluate(c, tables(), s, o); }

void evaluate(const prepared_coeffs& c, const scenarios& s, const destinations& d) {
  in_use().evaluate_to(c, tables(), s, d);
}

void at_distance(const row_line& s, float* y) { in_use().at_distance(tables(), s, y); }

std::size_t elementary(target k, function f, const float* x, const float* y, float* out, std::size_t n) {
  return entries_or_portable(k).elementary(tables(), f, x, y, out, n);
}

void sci_fields(target k, const float* v, std::size_t n, char* out, std::size_t stride) {
  entries_or_portable(k).sci_fields(tables(), v, n, out, stride);
}

void sci_fields(const float* v, std::size_t n, char* out, std::size_t stride) {
  in_use().sci_fields(tables(), v, n, out, stride);
}

void fixed_fields(target k, int width, int decimals, const float* v, std::size_t n, char* out, std::size_t stride) {
  // Fields the lanes do not form are put_fixed's alone.
  if (width > max_fixed_width || decimals < 1 || decimals >= width) k = target::portable;
  entries_or_portable(k).fixed_fields(tables(), width, decimals, v, n, out, stride);
}

void fixed_fields(int width, int decimals, const float* v, std::size_t n, char* out, std::size_t stride) {
  fixed_fields(choice().k.load(std::memory_order_relaxed), width, decimals, v, n, out, stride);
}

void normal_sf_piece(std::int32_t c, const double* x, double* out, std::size_t n) {
  in_use().normal_sf_piece(c, x, out, static_cast<std::int32_t>(n));
}

void hazard_terms(std::int32_t c, const exceedance& p, const double* eps, const double* rate, double* out,
                  std::size_t n) {
  in_use().hazard_terms(c, p, eps, rate, out, static_cast<std::int32_t>(n));
}

void rjb_tile(const geo::prepared_rupture* q, const std::uint8_t* inside, std::size_t nq, const double* x,
              const double* y, const double* z, std::size_t n, float* out, std::size_t stride) {
  in_use().rjb_tile_f32(q, inside, nq, x, y, z, n, out, stride);
}
void rjb_tile(const geo::prepared_rupture* q, const std::uint8_t* inside, std::size_t nq, const double* x,
              const double* y, const double* z, std::size_t n, double* out, std::size_t stride) {
  in_use().rjb_tile_f64(q, inside, nq, x, y, z, n, out, stride);
}

}  // namespace gmpe::lanes
