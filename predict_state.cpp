// The coefficient table as bytes: its rows alone, little-endian, and the
// table rebuilt from them with every derived part made anew.
#include <cmath>
#include <cstdint>
#include <string>

#include "common/bit_cast.h"
#include "common/fatal.h"
#include "predict.h"

namespace gmpe {

namespace {

// The tag is 14 bytes with its newline, so the row count fills bytes 14 to 17 and the first
// coefficient starts at byte 18.
constexpr std::string_view tag = "gmpe_coeffs 2\n";

void put_u32(std::string& s, std::uint32_t v) {
  // Shifting, not copying memory, fixes the byte order on every host: 0x01020304 is stored as 04
  // 03 02 01.
  for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xffu);
}

std::uint32_t get_u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  // Going through unsigned char makes a byte of 0xff count as 255 even where char is signed.
  // Nothing here checks the range: the caller ensures that at + 4 is within s.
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
    for (std::int32_t col = 0; col < ncoeff_columns; ++col) {
      // The bit pattern is stored, not a decimal text, so each float comes back exactly. Rows
      // count from 1, columns from 0.
      put_u32(s, bit_cast<std::uint32_t>(coeff_at(t, row, col)));
    }
  }
  return s;
}

void coeffs_from_state(std::string_view state, prepared_coeffs& c) {
  // Cleared before the first check, so that every refusal below leaves no rows behind; the new
  // table grows in the local t until it has passed.
  c.t = gmpe_coeffs{};
  c.rows = {};
  // substr shortens itself to a state smaller than the tag, which then compares unequal and is
  // refused.
  if (state.substr(0, tag.size()) != tag) {
    refuse("not the state of a coefficient table of this version (it begins " +
           quote_input(state.substr(0, tag.size())) + ")");
  }
  if (state.size() < tag.size() + 4) refuse(std::to_string(state.size()) + " bytes: too short for the row count");
  const std::uint32_t nrows = get_u32(state, tag.size());
  if (nrows < 1 || nrows > static_cast<std::uint32_t>(nper_max)) {
    refuse(std::to_string(nrows) + " rows: a table has 1 to " + std::to_string(nper_max));
  }
  // An exact match refuses trailing bytes as well as missing ones, and keeps every get_u32 of the
  // loop below inside state. With 2 rows it is 18 + 8 * ncoeff_columns.
  const std::size_t expected = tag.size() + 4 + std::size_t{nrows} * ncoeff_columns * 4;
  if (state.size() != expected) {
    refuse(std::to_string(state.size()) + " bytes for " + std::to_string(nrows) + " rows, expected " +
           std::to_string(expected));
  }
  gmpe_coeffs t{};
  std::size_t at = tag.size() + 4;
  for (std::int32_t row = 1; row <= static_cast<std::int32_t>(nrows); ++row) {
    for (std::int32_t col = 0; col < ncoeff_columns; ++col, at += 4) {
      const float v = bit_cast<float>(get_u32(state, at));
      // The loader reads finite numbers only.
      if (!std::isfinite(v)) {
        refuse("row " + std::to_string(row) + ", column " + std::to_string(col + 1) + " (" +
               std::string(coeff_columns[static_cast<std::size_t>(col)].name) + "): not a finite number");
      }
      coeff_at(t, row, col) = v;
    }
  }
  t.nper_gmpe = static_cast<std::int32_t>(nrows);
  // What the loader derives, from the rows alone: the index of the periods
  // and the reference set of the last row of period 0.
  if (!derive_from_rows(t)) {
    refuse("no row of period 0 (peak ground acceleration), which every prediction needs as its reference set");
  }
  // Read only once derive_from_rows has succeeded, since indx_pga is among what is derived.
  t.per_pga4nl = t.per_gmpe[t.indx_pga];
  c.t = t;
  prepare_coeffs(c);
}

}  // namespace gmpe
