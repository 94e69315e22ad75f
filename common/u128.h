#pragma once
// Unsigned 128-bit integers for the exact paths of the number fields
// (common/fields.cpp): the compiler's own type where it has one (64-bit
// targets), else u128_pair, two 64-bit words with the operations those paths
// use, modulo 2^128 as the built-in type.  Internal to the library.

#include <cstdint>

namespace gmpe::wide {

// The full product of two 64-bit words, from four products of 32-bit halves.
struct u64_product {
  std::uint64_t hi, lo;
};
constexpr u64_product mul_64x64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // The middle column: at most 3 (2^32 - 1) < 2^34, no carry out.
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}

struct u128_pair {
  std::uint64_t hi = 0, lo = 0;

  constexpr u128_pair() = default;
  constexpr u128_pair(std::uint64_t v) : lo(v) {}  // implicit, as the built-in type converts
  constexpr u128_pair(std::uint64_t h, std::uint64_t l) : hi(h), lo(l) {}

  explicit constexpr operator std::uint64_t() const { return lo; }
  explicit constexpr operator bool() const { return (hi | lo) != 0; }

  friend constexpr u128_pair operator*(u128_pair a, u128_pair b) {
    const u64_product p = mul_64x64(a.lo, b.lo);
    return {p.hi + a.lo * b.hi + a.hi * b.lo, p.lo};
  }
  constexpr u128_pair& operator*=(u128_pair b) { return *this = *this * b; }
  friend constexpr u128_pair operator-(u128_pair a, u128_pair b) {
    return {a.hi - b.hi - (a.lo < b.lo), a.lo - b.lo};
  }
  // Shifts by 0 to 127 bits.
  friend constexpr u128_pair operator<<(u128_pair a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {a.lo << (n - 64), 0};
    return {(a.hi << n) | (a.lo >> (64 - n)), a.lo << n};
  }
  friend constexpr u128_pair operator>>(u128_pair a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {0, a.hi >> (n - 64)};
    return {a.hi >> n, (a.lo >> n) | (a.hi << (64 - n))};
  }
  friend constexpr bool operator==(u128_pair a, u128_pair b) { return a.hi == b.hi && a.lo == b.lo; }
  friend constexpr bool operator<(u128_pair a, u128_pair b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
  friend constexpr bool operator>(u128_pair a, u128_pair b) { return b < a; }
};

#ifdef __SIZEOF_INT128__
using u128 = unsigned __int128;
#else
using u128 = u128_pair;
#endif

}  // namespace gmpe::wide
