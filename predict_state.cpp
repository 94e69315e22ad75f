// The coefficient table as bytes: its rows alone, little-endian, and the
// table rebuilt from them with every derived part made anew.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/fatal.h"
#include "predict.h"

namespace gmpe {

namespace {

constexpr std::string_view tag = "gmpe_coeffs 2\n";
constexpr std::size_t ncolumns = 31;
constexpr std::string_view column_names[ncolumns] = {
    "per",  "e1",   "e2", "e3", "e4", "e5", "e6",      "e7", "e8",   "amh",    "c1",
    "c2",   "c3",   "c4", "amref", "rref", "h", "blin", "vref", "b1", "b2",   "v1",
    "v2",   "a1",   "pga_low", "a2", "sig1", "sig2_u", "sigt_u", "sig2_m", "sigt_m"};

// Column col (0-based, file order) of row 1..nper_max.
template <typename Table>
auto& column(Table& t, std::int32_t row, std::size_t col) {
  switch (col) {
    case 0: return t.per_gmpe[row];
    case 9: return t.amh_gmpe[row];
    case 14: return t.amref_gmpe[row];
    case 15: return t.rref_gmpe[row];
    case 16: return t.h_gmpe[row];
    case 17: return t.blin[row];
    case 18: return t.vref[row];
    case 19: return t.b1[row];
    case 20: return t.b2[row];
    case 21: return t.v1[row];
    case 22: return t.v2[row];
    case 23: return t.a1[row];
    case 24: return t.pga_low[row];
    case 25: return t.a2[row];
    case 26: return t.sig1_gmpe[row];
    case 27: return t.sig2_gmpe_u[row];
    case 28: return t.sigt_gmpe_u[row];
    case 29: return t.sig2_gmpe_m[row];
    case 30: return t.sigt_gmpe_m[row];
    default: return col < 9 ? t.e_gmpe[row][col - 1] : t.c_gmpe[row][col - 10];
  }
}

void put_u32(std::string& s, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xffu);
}

std::uint32_t get_u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= std::uint32_t{static_cast<unsigned char>(s[at + k])} << (8 * k);
  return v;
}

[[noreturn]] void refuse(const std::string& reason) {
  throw run_stopped(" input error: coefficient table state: " + reason, exit_input, {}, 0, reason);
}

}  // namespace

std::string coeffs_state(const prepared_coeffs& c) {
  const gmpe_coeffs& t = c.t;
  std::string s(tag);
  put_u32(s, static_cast<std::uint32_t>(t.nper_gmpe));
  for (std::int32_t row = 1; row <= t.nper_gmpe; ++row) {
    for (std::size_t col = 0; col < ncolumns; ++col) put_u32(s, std::bit_cast<std::uint32_t>(column(t, row, col)));
  }
  return s;
}

void coeffs_from_state(std::string_view state, prepared_coeffs& c) {
  c.t = gmpe_coeffs{};
  c.rows = {};
  if (state.substr(0, tag.size()) != tag) {
    refuse("not the state of a coefficient table of this version (it begins " +
           quote_input(state.substr(0, tag.size())) + ")");
  }
  if (state.size() < tag.size() + 4) refuse(std::to_string(state.size()) + " bytes: too short for the row count");
  const std::uint32_t nrows = get_u32(state, tag.size());
  if (nrows < 1 || nrows > static_cast<std::uint32_t>(nper_max)) {
    refuse(std::to_string(nrows) + " rows: a table has 1 to " + std::to_string(nper_max));
  }
  const std::size_t expected = tag.size() + 4 + std::size_t{nrows} * ncolumns * 4;
  if (state.size() != expected) {
    refuse(std::to_string(state.size()) + " bytes for " + std::to_string(nrows) + " rows, expected " +
           std::to_string(expected));
  }
  gmpe_coeffs t{};
  std::size_t at = tag.size() + 4;
  for (std::int32_t row = 1; row <= static_cast<std::int32_t>(nrows); ++row) {
    for (std::size_t col = 0; col < ncolumns; ++col, at += 4) {
      const float v = std::bit_cast<float>(get_u32(state, at));
      // The loader reads finite numbers only.
      if (!std::isfinite(v)) {
        refuse("row " + std::to_string(row) + ", column " + std::to_string(col + 1) + " (" +
               std::string(column_names[col]) + "): not a finite number");
      }
      column(t, row, col) = v;
    }
  }
  t.nper_gmpe = static_cast<std::int32_t>(nrows);
  // What the loader derives, from the rows alone: the index of the periods
  // and the reference set of the last row of period 0.
  if (!derive_from_rows(t)) {
    refuse("no row of period 0 (peak ground acceleration), which every prediction needs as its reference set");
  }
  t.per_pga4nl = t.per_gmpe[t.indx_pga];
  c.t = t;
  prepare_coeffs(c);
}

}  // namespace gmpe
