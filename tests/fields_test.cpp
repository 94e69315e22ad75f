// Output number fields and the sweeps' headings.  The C library's correctly rounded
// printf conversion is the reference for the sampled values.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "coeffs/freeform.h"
#include "common/fields.h"
#include "common/text.h"
#include "common/u128.h"
#include "common/units.h"
#include "lanes.h"
#include "programs/sweep.h"
#include "test_util.h"

using namespace gmpe;

namespace {

std::string sci(float v) {
  // The field is ten characters without a terminating null, so the string below is built by
  // length.
  char out[10];
  put_sci(out, v);
  return std::string(out, 10);
}
std::string fixed(int w, int d, float v) {
  // The field starts as question marks, so a position that put_fixed leaves unwritten shows up in
  // the comparison.
  std::string out(static_cast<std::size_t>(w), '?');
  put_fixed(out.data(), w, d, v);
  return out;
}
std::string integer(int w, std::int32_t v) {
  std::string out(static_cast<std::size_t>(w), '?');
  put_int(out.data(), w, v);
  return out;
}

// What the scientific field must hold, from printf.
std::string sci_reference(float v) {
  if (v == 0.0f) return " 0.000E+00";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3E", static_cast<double>(std::fabs(v)));
  // The sign position is filled for positive values too: the sign, d.ddd, E and a signed two-digit
  // exponent make 10 characters. Float exponents run from -45 to 38 and need no third digit.
  return std::string(v < 0 ? "-" : " ") + buf;
}
std::string fixed_reference(int w, int d, float v) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v == 0.0f ? 0.0f : v));
  std::string t = buf;
  // When the text is one character too long, the zero before the point gives way: in width 4,
  // -0.50 becomes -.50. Text that is still too long, such as 10.00 in width 4, turns into
  // asterisks.
  if (t.size() == static_cast<std::size_t>(w) + 1 && t.rfind("0.", 0) == 0) t.erase(0, 1);
  if (t.size() == static_cast<std::size_t>(w) + 1 && t.rfind("-0.", 0) == 0) t.erase(1, 1);
  if (t.size() > static_cast<std::size_t>(w)) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - t.size(), ' ') + t;
}

// Powers of ten, the values around every four-digit rounding boundary of a
// few decades, subnormals, the extremes, and random bit patterns.
std::vector<float> sample_values() {
  std::vector<float> v;
  auto around = [&](float x) {
    v.push_back(x);
    v.push_back(std::nextafter(x, 0.0f));
    v.push_back(std::nextafter(x, std::numeric_limits<float>::infinity()));
  };
  // As a float, 1e-45 is the smallest subnormal, so its neighbour towards zero is 0 itself.
  for (int e = -45; e <= 38; ++e) around(static_cast<float>(std::pow(10.0, e)));
  for (int e = -3; e <= 4; ++e) {
    for (int m = 10000; m < 100000; m += 7) {  // d.ddd5 boundaries
      around(static_cast<float>((m + 0.5) * std::pow(10.0, e - 4)));
    }
  }
  for (float x : {0.125f, 0.375f, 9.9995f, 9.9996f, 0.5f, 5.5f, 981.0f, 1234.5f, 999.95f}) around(x);
  v.push_back(std::numeric_limits<float>::denorm_min());
  v.push_back(std::numeric_limits<float>::min());
  v.push_back(std::numeric_limits<float>::max());
  std::mt19937 rng(20261222);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint32_t bits = rng();
    float x;
    std::memcpy(&x, &bits, sizeof x);
    // Bit patterns of infinities and NaN are dropped because printf words them differently from
    // the fields; NonFiniteValues covers them.
    if (std::isfinite(x)) v.push_back(x);
  }
  // The length is taken before the loop, which lengthens v as it goes; a test against v.size()
  // would not end.
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

}  // namespace

TEST(Fields, ScientificHandCases) {
  // 1234.5 and 1235.5 are exact in binary, so they are true ties and round to 1.234 and 1.236.
  // 9.9996 rounds up to 10.000, which has to carry into the exponent, not widen the field.
  struct { float v; const char* text; } cases[] = {
      {0.5f, " 5.000E-01"},  {5.5f, " 5.500E+00"},  {0.0f, " 0.000E+00"}, {-0.0f, " 0.000E+00"},
      {981.0f, " 9.810E+02"}, {-1234.5f, "-1.234E+03"}, {1235.5f, " 1.236E+03"},  // ties to even
      {9.9996f, " 1.000E+01"}, {9.9994f, " 9.999E+00"}, {1e-45f, " 1.401E-45"},
      {3.4028235e38f, " 3.403E+38"}, {0.001f, " 1.000E-03"}, {-2.5e-7f, "-2.500E-07"}};
  for (auto c : cases) EXPECT_EQ(sci(c.v), c.text) << c.v;
}

TEST(Fields, FixedAndIntegerHandCases) {
  struct { int w, d; float v; const char* text; } cases[] = {
      {5, 2, 0.125f, " 0.12"}, {5, 2, 0.375f, " 0.38"}, {4, 2, -0.5f, "-.50"}, {3, 2, 0.5f, ".50"},
      {4, 2, 0.5f, "0.50"},   {6, 3, 0.0f, " 0.000"}, {6, 3, -0.0f, " 0.000"}, {6, 3, -1.0f, "-1.000"},
      {5, 1, 999.9f, "999.9"}, {5, 1, 1000.0f, "*****"}, {5, 1, 999.96f, "*****"},
      {4, 2, 10.0f, "****"}, {4, 2, 9.99f, "9.99"}, {6, 3, 10.0f, "10.000"}, {2, 2, 0.5f, "**"},
      {6, 2, -0.001f, " -0.00"}};
  for (auto c : cases) EXPECT_EQ(fixed(c.w, c.d, c.v), c.text) << c.v;
  EXPECT_EQ(integer(2, -1), "-1");
  EXPECT_EQ(integer(2, 7), " 7");
  EXPECT_EQ(integer(2, 100), "**");
  EXPECT_EQ(integer(5, 23), "   23");
  EXPECT_EQ(fixed_text(0.1f, 3), "0.100");
  EXPECT_EQ(fixed_text(123.4567f, 3), "123.457");
  // The exact digits, rounded half to even, as "%.*f".
  EXPECT_EQ(fixed_text(0.125f, 2), "0.12");
  EXPECT_EQ(fixed_text(0.375f, 2), "0.38");
  EXPECT_EQ(fixed_text(-0.0001f, 3), "-0.000");
  EXPECT_EQ(fixed_text(2.5f, 0), "2");
  EXPECT_EQ(fixed_text(1e10f, 1), "10000000000.0");
  EXPECT_EQ(fixed_text(0.1f, 12), "0.100000001490");
}

TEST(Fields, FreeRealIsTheShortestThatReadsBack) {
  EXPECT_EQ(free_real(1.0f), "1");
  EXPECT_EQ(free_real(-0.0f), "-0");
  EXPECT_EQ(free_real(0.001f), "0.001");
  EXPECT_EQ(free_real(1e-5f), "1e-05");
  EXPECT_EQ(free_real(1234567.5f), "1234567.5");
  EXPECT_EQ(free_real(123456792.0f), "123456792");  // an integer: its exact digits
  EXPECT_EQ(free_real(1e9f), "1e+09");
  EXPECT_EQ(free_real(9876543635456.0f), "9.876544e+12");
  EXPECT_EQ(free_real(std::numeric_limits<float>::max()), "3.4028235e+38");
  EXPECT_EQ(free_real(std::numeric_limits<float>::denorm_min()), "1e-45");
  EXPECT_EQ(free_real(std::numeric_limits<float>::min()), "1.1754944e-38");
  EXPECT_EQ(free_real(-1.5e-40f), "-1.5e-40");
}

TEST(Fields, NonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sci(std::nanf("")), "       NaN");
  EXPECT_EQ(sci(inf), "  Infinity");
  EXPECT_EQ(sci(-inf), " -Infinity");
  EXPECT_EQ(fixed(6, 3, inf), "   Inf");
  EXPECT_EQ(fixed(6, 3, -inf), "  -Inf");
  EXPECT_EQ(fixed(4, 2, std::nanf("")), " NaN");
  // Width 9 just holds the long word with its sign, width 6 gets the short one, and in width 3 not
  // even -Inf fits.
  EXPECT_EQ(fixed(9, 1, -inf), "-Infinity");
  EXPECT_EQ(fixed(3, 1, -inf), "***");
}

TEST(Fields, AgreeWithTheCLibraryOverALargeSample) {
  const auto values = sample_values();
  std::size_t bad = 0;
  for (float v : values) {
    // The count goes up on a mismatch alone, and the first nine are reported one by one. bad
    // carries on into the loop below.
    if (sci(v) != sci_reference(v) && ++bad < 10) ADD_FAILURE() << "sci " << v << ": " << sci(v);
  }
  // Five shares no factor with the groups of three that around adds, so the step lands on the
  // chosen values and on both their neighbours.
  for (std::size_t i = 0; i < values.size(); i += 5) {
    const float v = values[i];
    for (auto [w, d] : {std::pair{6, 3}, std::pair{4, 2}, std::pair{6, 1}, std::pair{5, 1}}) {
      if (fixed(w, d, v) != fixed_reference(w, d, v) && ++bad < 10) {
        ADD_FAILURE() << "fixed " << w << "." << d << " " << v << ": " << fixed(w, d, v);
      }
    }
  }
  EXPECT_EQ(bad, 0u) << "of " << values.size() << " values";
}

// The scientific fields of a column of values over the lanes of each target
// the processor has: the same sample (with the non-finite values, zeros and
// subnormals mixed in), written into records wider than the field so that a
// field that ran over its ten characters would show, and in lengths that end
// inside a block of lanes.
TEST(Fields, ScientificColumnAgreesWithTheCLibraryOnEveryTarget) {
  std::vector<float> values = sample_values();
  const float inf = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < values.size(); i += 997) {
    values[i] = i % 3 == 0 ? std::nanf("") : i % 3 == 1 ? -inf : 0.0f;
  }
  values.push_back(inf);
  values.push_back(-0.0f);
  values.push_back(std::numeric_limits<float>::denorm_min() * 3);
  constexpr std::size_t stride = 13;
  for (const lanes::target k : lanes::all_targets) {
    if (!lanes::target_supported(k)) continue;
    for (const std::size_t n : {values.size(), std::size_t{1}, std::size_t{63}, std::size_t{65}, std::size_t{0}}) {
      std::string recs(n * stride + 1, '#');
      lanes::sci_fields(k, values.data(), n, recs.data(), stride);
      std::size_t bad = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const float v = values[i];
        const std::string want = std::isnan(v)   ? "       NaN"
                                 : std::isinf(v) ? (v < 0 ? " -Infinity" : "  Infinity")
                                                 : sci_reference(v);
        const std::string got = recs.substr(i * stride, 10);
        if (got != want && ++bad < 10) ADD_FAILURE() << lanes::target_name(k) << " " << v << ": " << got;
        if (recs.substr(i * stride + 10, stride - 10) != std::string(stride - 10, '#') && ++bad < 10) {
          ADD_FAILURE() << lanes::target_name(k) << ": written past the field of " << v;
        }
      }
      EXPECT_EQ(recs.back(), '#');
      EXPECT_EQ(bad, 0u) << lanes::target_name(k) << ", " << n << " values";
    }
  }
}

// The fixed-point fields of a column in the same way, in every width and
// number of decimals that the lanes take, and in a wider field and with no
// decimals, which they leave to put_fixed.
TEST(Fields, FixedColumnAgreesWithTheCLibraryOnEveryTarget) {
  std::vector<float> values;
  const std::vector<float> sample = sample_values();
  for (std::size_t i = 0; i < sample.size(); i += 31) values.push_back(sample[i]);
  // Values that round across a change in the number of integer digits, or to
  // zero from below, in each number of decimals.
  for (int d = 0; d < 8; ++d) {
    for (double base : {0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0, 100000.0}) {
      const double half = 0.5 * std::pow(10.0, -d);
      for (double x : {base - half, base, base + half, half, 2 * half}) {
        const float f = static_cast<float>(x);
        for (float g : {f, std::nextafter(f, 0.0f), std::nextafter(f, 1e30f)}) {
          values.push_back(g);
          values.push_back(-g);
        }
      }
    }
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (float x : {0.0f, -0.0f, inf, -inf, std::nanf(""), -0.001f, 0.5f, -0.5f}) values.push_back(x);
  constexpr std::size_t stride = 11;
  for (const lanes::target k : lanes::all_targets) {
    if (!lanes::target_supported(k)) continue;
    for (int w = 1; w <= 9; ++w) {
      for (int d = 0; d < w; ++d) {
        const std::size_t n = values.size() - static_cast<std::size_t>(w + d);  // lengths that end inside a block
        std::string recs(n * stride + 1, '#');
        lanes::fixed_fields(k, w, d, values.data(), n, recs.data(), stride);
        std::size_t bad = 0;
        for (std::size_t i = 0; i < n; ++i) {
          const float v = values[i];
          const std::size_t wz = static_cast<std::size_t>(w);
          std::string want;
          if (std::isnan(v)) {
            want = "NaN";
          } else if (std::isinf(v)) {
            want = w >= 9 ? (v < 0 ? "-Infinity" : "Infinity") : (v < 0 ? "-Inf" : "Inf");
          }
          if (!want.empty()) {
            want = want.size() > wz ? std::string(wz, '*') : std::string(wz - want.size(), ' ') + want;
          } else if (d == 0) {
            want = fixed(w, d, v);
          } else if (std::fabs(v) >= 1e9f) {  // never fits w <= 9 with a point
            want = std::string(wz, '*');
          } else {
            want = fixed_reference(w, d, v);
          }
          const std::string got = recs.substr(i * stride, wz);
          if (got != want && ++bad < 10) {
            ADD_FAILURE() << lanes::target_name(k) << " " << w << "." << d << " " << v << ": '" << got << "'";
          }
          if (recs.substr(i * stride + wz, stride - wz) != std::string(stride - wz, '#') && ++bad < 10) {
            ADD_FAILURE() << lanes::target_name(k) << ": written past the field of " << v;
          }
        }
        EXPECT_EQ(recs.back(), '#');
        EXPECT_EQ(bad, 0u) << lanes::target_name(k) << ", " << w << "." << d;
      }
    }
  }
}

// Integer fields against the text of std::to_chars, right-aligned: every
// value near zero, around each power of ten, the extremes, and random ones,
// in widths 1 to 12.
TEST(Fields, IntegerFieldsAgreeWithToChars) {
  std::vector<std::int32_t> values;
  for (std::int32_t v = -20000; v <= 20000; ++v) values.push_back(v);
  for (std::int64_t p = 10; p <= 1000000000; p *= 10) {
    for (std::int64_t d = -2; d <= 2; ++d) {
      values.push_back(static_cast<std::int32_t>(p + d));
      values.push_back(static_cast<std::int32_t>(-p - d));
    }
  }
  for (std::int32_t v : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                         std::numeric_limits<std::int32_t>::min() + 1, -99999999, 99999999, -9999999}) {
    values.push_back(v);
  }
  std::mt19937 rng(20261231);
  for (int i = 0; i < 100000; ++i) values.push_back(static_cast<std::int32_t>(rng()));
  std::size_t bad = 0;
  for (const std::int32_t v : values) {
    const std::string t = std::to_string(v);
    for (std::size_t w = 1; w <= 12; ++w) {
      const std::string want = t.size() > w ? std::string(w, '*') : std::string(w - t.size(), ' ') + t;
      const std::string got = integer(static_cast<int>(w), v);
      if (got != want && ++bad < 10) ADD_FAILURE() << v << " in " << w << ": '" << got << "'";
    }
  }
  EXPECT_EQ(bad, 0u);
}

// With the locale of the environment set in the process (tests/e2e/locale.sh
// runs this with a decimal-comma locale; elsewhere it is skipped), the number
// fields and free-form reading are those of the C locale.
TEST(Locale, FieldsAndFreeFormReadingIgnoreTheLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "") == nullptr || std::string(std::localeconv()->decimal_point) != ",") {
    std::setlocale(LC_ALL, before.c_str());
    GTEST_SKIP() << "no decimal-comma locale in the environment";
  }
  EXPECT_EQ(sci(-1234.5f), "-1.234E+03");
  EXPECT_EQ(fixed(6, 3, 0.375f), " 0.375");
  EXPECT_EQ(free_real(0.1f), "0.1");
  testutil::temp_dir d;
  // 1.0e-50 is out of float range and rounds to 0 by the slower path.
  const std::string p = d.file("n.txt", "1.5 1.0e-50 2.5E+3\n");
  std::int32_t nu;
  get_lun(nu);
  unit_open_read(nu, p);
  float a = -1.0f, b = -1.0f, c = -1.0f;
  read_free(nu, std::array{ff(a), ff(b), ff(c)});
  unit_close(nu);
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(a, 1.5f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(c, 2500.0f);
}

TEST(Headings, SweepHeadingsAsColumns) {
  line_builder out;
  const float d[2] = {10.0f, 1234.5f};
  write_heading(out, magsweep_heading, d);
  EXPECT_EQ(out.view(), "          M     y 10.0 y/sig 10.0 y*sig 10.0     y***** y/sig***** y*sig*****\n");
  const float m[1] = {6.5f};
  write_heading(out, distsweep_heading, m);
  EXPECT_EQ(out.view(), "        rjb      y6.50  y/sig6.50  y*sig6.50\n");
  // No value: the first column alone; more than 20: the first 20.
  write_heading(out, distsweep_heading, {});
  EXPECT_EQ(out.view(), "        rjb\n");
  const std::vector<float> many(21, 5.0f);
  write_heading(out, distsweep_heading, many);
  EXPECT_EQ(out.view().size(), 11 + 20 * 33 + 1);
}

TEST(Fields, LineBuilderColumns) {
  line_builder l;
  l.text("ab");
  // Columns count from 1, so X lands in the fifth. sci11 then gives the ten-character field with
  // one more blank in front.
  l.to_column(5);
  l.text("X");
  l.sci11(0.5f);
  l.integer(3, 4);
  EXPECT_EQ(l.view(), "ab  X  5.000E-01  4");
}

// The two-word 128-bit integers that the exact paths of the fields use where
// the compiler has no such type: products known from exact arithmetic, then
// every operation against the built-in type where there is one.
TEST(Wide, PairProductsOfKnownValues) {
  struct row {
    std::uint64_t a, b, hi, lo;
  };
  const row rows[] = {
      {0xffffffffffffffffu, 0xffffffffffffffffu, 0xfffffffffffffffeu, 0x1u},
      {0xffffffffu, 0xffffffffu, 0x0u, 0xfffffffe00000001u},
      {0x123456789abcdef0u, 0x0fedcba987654321u, 0x0121fa00ad77d742u, 0x2236d88fe5618cf0u},
      {0u, 0xffffffffffffffffu, 0u, 0u},
  };
  for (const row& r : rows) {
    const wide::u64_product p = wide::mul_64x64(r.a, r.b);
    EXPECT_EQ(p.hi, r.hi) << std::hex << r.a << " * " << r.b;
    EXPECT_EQ(p.lo, r.lo) << std::hex << r.a << " * " << r.b;
  }
  // 5^38 by repeated products, as the fields' table forms it, and its largest
  // multiple there, (2^24 - 1) 5^38.
  wide::u128_pair p5 = 1;
  for (int i = 0; i < 38; ++i) p5 *= 5;
  EXPECT_EQ(p5, wide::u128_pair(0x12ced32u, 0xa16a1b11e8262889u));
  const wide::u128_pair top = wide::u128_pair(0xffffffu) * p5;
  EXPECT_EQ(top, wide::u128_pair(0x12ced31747ce8u, 0x707e0b16a0d9d777u));
  EXPECT_EQ(top >> 64, wide::u128_pair(0x12ced31747ce8u));
  EXPECT_EQ(static_cast<std::uint64_t>(top >> 100), 0x12ced31747ce8u >> 36);
  EXPECT_EQ(top - top, wide::u128_pair(0));
  EXPECT_FALSE(static_cast<bool>(top - top));
  EXPECT_EQ(wide::u128_pair(1, 0) - wide::u128_pair(1), wide::u128_pair(0, 0xffffffffffffffffu));
  EXPECT_EQ(wide::u128_pair(1) << 127, wide::u128_pair(0x8000000000000000u, 0));
  EXPECT_TRUE(wide::u128_pair(1, 0) > wide::u128_pair(0, 0xffffffffffffffffu));
  EXPECT_TRUE(wide::u128_pair(0, 2) < wide::u128_pair(1, 1));
}

#ifdef __SIZEOF_INT128__
TEST(Wide, PairAgreesWithBuiltIn) {
  using b128 = unsigned __int128;
  const auto pair_of = [](b128 v) {
    return wide::u128_pair(static_cast<std::uint64_t>(v >> 64), static_cast<std::uint64_t>(v));
  };
  const auto same = [](wide::u128_pair p, b128 v) {
    return p.hi == static_cast<std::uint64_t>(v >> 64) && p.lo == static_cast<std::uint64_t>(v);
  };
  std::vector<b128> values;
  for (const std::uint64_t w : {0ull, 1ull, 2ull, 0xffffffffull, 0x100000000ull, 0x8000000000000000ull,
                                0xffffffffffffffffull}) {
    values.push_back(w);
    values.push_back(static_cast<b128>(w) << 64);
    values.push_back(static_cast<b128>(w) << 64 | 0xffffffffffffffffull);
  }
  std::mt19937_64 gen(128);
  for (int i = 0; i < 200; ++i) values.push_back(static_cast<b128>(gen()) << 64 | gen());
  for (int i = 0; i < 50; ++i) values.push_back(gen() >> (gen() % 64));  // small values, as m and 5^s
  for (const b128 a : values) {
    const wide::u128_pair pa = pair_of(a);
    EXPECT_EQ(static_cast<std::uint64_t>(pa), static_cast<std::uint64_t>(a));
    EXPECT_EQ(static_cast<bool>(pa), a != 0);
    for (int n = 0; n < 128; ++n) {
      EXPECT_TRUE(same(pa << n, a << n)) << n;
      EXPECT_TRUE(same(pa >> n, a >> n)) << n;
    }
    for (const b128 b : values) {
      const wide::u128_pair pb = pair_of(b);
      ASSERT_TRUE(same(pa * pb, a * b));
      ASSERT_TRUE(same(pa - pb, a - b));
      ASSERT_EQ(pa == pb, a == b);
      ASSERT_EQ(pa < pb, a < b);
      ASSERT_EQ(pa > pb, a > b);
    }
    const wide::u64_product p = wide::mul_64x64(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(a >> 64));
    const b128 q = static_cast<b128>(static_cast<std::uint64_t>(a)) * static_cast<std::uint64_t>(a >> 64);
    EXPECT_EQ(p.hi, static_cast<std::uint64_t>(q >> 64));
    EXPECT_EQ(p.lo, static_cast<std::uint64_t>(q));
  }
}
#endif
