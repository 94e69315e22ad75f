#pragma once
// The number fields over lanes: put_sci's and put_fixed's common paths
// (common/fields_kernels.h) for a block of values, each field the bytes the
// scalar routine writes; the values the common path does not take go to the
// scalar routine.  Lane functions (common/lanes_base.h), instantiated per
// target in lanes.cpp.  Internal to the library: not installed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/fields.h"
#include "common/fields_kernels.h"
#include "common/lanes_base.h"

namespace gmpe::lanes {

namespace {  // (internal linkage, as the kernels')

inline constexpr int max_fixed_width = field_kernels::fixed_width_max;  // the fixed-point fields formed over lanes

// The scalings of the fields, as tables indexed by 64-bit integers.
struct field_tables {
  // The scientific field's scaling by the biased binary exponent E of a
  // normal float: 10^(3 - sci_decade(E)); 1 for E = 0 and 255, which the
  // field's exact path takes.
  double sci_p10_k[256];
  double p10_fixed[max_fixed_width];  // 10^d, d < max_fixed_width: the fixed-point field's scalings
};
inline void fill_field_tables(field_tables& t) {
  t.sci_p10_k[0] = t.sci_p10_k[255] = 1.0;
  for (int e = 1; e <= 254; ++e) t.sci_p10_k[e] = pow10_double(3 - field_kernels::sci_decade(e));
  for (int d = 0; d < max_fixed_width; ++d) t.p10_fixed[d] = pow10_double(d);
}

// The scalings as the scientific field's kernel reads them
// (common/fields_kernels.h).
struct field_columns {
  const field_tables& t;
  [[gnu::always_inline]] double sci_scale(std::int64_t e) const { return t.sci_p10_k[e]; }
};

// Scientific fields (put_sci): the kernel of put_sci's common path, lane by
// lane, for a block of values.  A lane gets the field's first eight
// characters in head (first character in the lowest byte) and the last two in
// tail, or slow = 1 when put_sci would take its exact path.  (The values come
// as their bits, and the scalings are indexed by 64-bit integers, so that the
// compiler finds vector types for the loads.)
GMPE_LANE void sci_block(const field_tables& tb, const std::uint32_t* v, std::uint64_t* head, std::uint16_t* tail,
                         std::int32_t* slow) {
  const field_columns col{tb};
  for (std::size_t i = 0; i < block; ++i) {
    const field_kernels::sci_text t = field_kernels::sci_common(col, v[i]);
    head[i] = t.head;
    tail[i] = t.tail;
    slow[i] = t.slow;
  }
}

// The values of a block of fields, v[0..count), as floats and as their
// bits; the lanes past count hold 1, which takes every field's common path.
GMPE_LANE void field_values(const float* v, std::size_t count, float* x, std::uint32_t* bits) {
  for (std::size_t i = 0; i < block; ++i) x[i] = i < count ? v[i] : 1.0f;
  std::memcpy(bits, x, block * sizeof(float));
}

// The fields of v[0..n), field i at out + i * stride.
GMPE_LANE void sci_fields_all(const field_tables& tb, const float* v, std::size_t n, char* out, std::size_t stride) {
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
      field_kernels::store_text(at, head[i]);
      field_kernels::store_text(at + 8, tail[i]);
    }
  }
}

// Fixed-point fields (put_fixed) of width w <= max_fixed_width and 1 <= d < w
// decimals: the kernel of put_fixed's common path, lane by lane, for a block
// of values.  A lane gets the field's text in word (first character in the
// lowest byte, w characters), or slow = 1 when put_fixed would go another
// way.  The width is a constant of the code, so that the compiler folds the
// placing of the characters (fixed_fields_all chooses the function).
template <int w>
GMPE_LANE void fixed_block(const field_tables& tb, int d, const std::uint32_t* v, std::uint64_t* word,
                           std::int32_t* slow) {
  static_assert(2 <= w && w <= max_fixed_width);
  const field_kernels::fixed_layout lay =
      field_kernels::fixed_layout_of(tb.p10_fixed[d], static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(d));
  for (std::size_t i = 0; i < block; ++i) {
    const field_kernels::fixed_text t = field_kernels::fixed_common(lay, v[i]);
    word[i] = t.word;
    slow[i] = t.slow;
  }
}

// The fields of v[0..n), field i at out + i * stride.
template <int w>
GMPE_LANE void fixed_fields_w(const field_tables& tb, int d, const float* v, std::size_t n, char* out,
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
        const std::uint64_t text = field_kernels::text_in_memory_order(word[i]);
        const char* t = reinterpret_cast<const char*>(&text);
        std::memcpy(at, t, 4);
        std::memcpy(at + width - 4, t + width - 4, 4);
      } else {
        const std::uint64_t text = field_kernels::text_in_memory_order(word[i]);
        const char* t = reinterpret_cast<const char*>(&text);
        for (std::size_t k = 0; k < width; ++k) at[k] = t[k];
      }
    }
  }
}

// fixed_fields_w for width w and d decimals, 1 <= d < w <= max_fixed_width.
GMPE_LANE void fixed_fields_all(const field_tables& tb, int w, int d, const float* v, std::size_t n, char* out,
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

// The scalar routines, field by field (the portable target).
GMPE_LANE void sci_fields_scalar(const field_tables&, const float* v, std::size_t n, char* out, std::size_t stride) {
  for (std::size_t i = 0; i < n; ++i) put_sci(out + i * stride, v[i]);
}
GMPE_LANE void fixed_fields_scalar(const field_tables&, int w, int d, const float* v, std::size_t n, char* out, std::size_t stride) {
  for (std::size_t i = 0; i < n; ++i) put_fixed(out + i * stride, w, d, v[i]);
}

}  // namespace

}  // namespace gmpe::lanes
